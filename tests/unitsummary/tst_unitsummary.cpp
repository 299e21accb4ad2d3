// A student's year as a table of texts, from plain stored rows and sheets: which activities, in
// which order, which codes, what each cell, the latest level and the count say.
#include "common/failure.h"
#include "db/yearsummary.h"
#include "sheetfile/sheetdocument.h"

#include <QtTest>

namespace {

// A skill row of an activity's sheet and what the student's row stores for it.
struct Skill {
    // 1-based sheet row. It is stored at index row - 1 in both the snapshot and the student's c.
    int row;
    QString code;
    // Level or mark text as it is kept in the student's row for this skill.
    QString stored;
    bool active = true;
};

// Kept attaches the snapshot. Missing leaves the sheet unset with no problem text. Damaged leaves
// it unset and sets a problem text.
enum class Sheet { Kept, Missing, Damaged };

// Builds one activity's source for a student named Dupont. Each skill fills its sheet row (active
// flag, code, description "compétence " + code) and the student's stored value at the same index.
SummarySource source(const QString& activity, const QString& note, const QList<Skill>& skills,
                     Sheet kept = Sheet::Kept, const QString& firstName = QStringLiteral("Jean")) {
    SummarySource source;
    source.activity = activity;
    source.student.nom = QStringLiteral("Dupont");
    source.student.prenom = firstName;
    source.student.note = note;
    SheetSnapshot sheet;
    for (const Skill& skill : skills) {
        sheet.active[skill.row - 1] = skill.active;
        sheet.codes[skill.row - 1] = skill.code;
        sheet.descriptions[skill.row - 1] = QStringLiteral("compétence ") + skill.code;
        source.student.c[skill.row - 1] = skill.stored;
    }
    // Only Kept assigns the sheet. For Damaged, the sheet stays unset even though skills were
    // given.
    if (kept == Sheet::Kept)
        source.sheet = sheet;
    if (kept == Sheet::Damaged)
        source.sheetProblem = QStringLiteral("le fichier n'est pas un document XML bien formé");
    return source;
}

using Sources = QList<SummarySource>;
using Rows = QList<QStringList>;

} // namespace

class TestUnitSummary : public QObject {
    Q_OBJECT

private slots:
    // A French default locale makes grades appear with a decimal comma, e.g. "12,50".
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    void table_data() {
        QTest::addColumn<Sources>("sources");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QStringList>("unknown");
        QTest::addColumn<QString>("firstName");

        const QString last = QStringLiteral("Dernier niveau");
        const QString count = QStringLiteral("Évaluations");
        const QString grades = QStringLiteral("Note finale");

        // Activities by name with numbers as numbers; codes in the competence list's order, where
        // C310 comes after C39 and before C40.
        QTest::newRow("some activities, in the year's order")
            << Sources{source(QStringLiteral("tpn10"), QStringLiteral("15.25"),
                              {{1, QStringLiteral("C40"), "TA"}}),
                       source(QStringLiteral("tpn2"), QStringLiteral("8"),
                              {{1, QStringLiteral("C310"), "PA"}, {2, QStringLiteral("C39"), "NA"}}),
                       source(QStringLiteral("tpn1"), QStringLiteral("12,5"),
                              {{3, QStringLiteral("C12"), "TA"}})}
            << QStringList{"Compétence", "tpn1", "tpn2", "tpn10", last, count}
            << Rows{{"C12", "TA", "", "", "TA", "1"},
                    {"C39", "", "NA", "", "NA", "1"},
                    {"C310", "", "PA", "", "PA", "1"},
                    {"C40", "", "", "TA", "TA", "1"},
                    {grades, "12,50", "8,00", "15,25", "", ""}}
            << QStringList{} << "Jean";

        // The latest is that of the last activity in the year's order, whatever order the rows came
        // in; two rows of one activity bearing the code are both counted, the later one last.
        QTest::newRow("same code in several activities")
            << Sources{source(QStringLiteral("tp3"), QStringLiteral("10"),
                              {{2, QStringLiteral("C21"), "PA"}, {5, QStringLiteral("C21"), "TA"}}),
                       source(QStringLiteral("tp1"), QStringLiteral("9"), {{1, QStringLiteral("C21"), "NA"}}),
                       source(QStringLiteral("tp2"), QStringLiteral("11"),
                              {{1, QStringLiteral("C21"), "TA"}, {2, QStringLiteral("C33"), "PA"}})}
            << QStringList{"Compétence", "tp1", "tp2", "tp3", last, count}
            << Rows{{"C21", "NA", "TA", "PA, TA", "TA", "4"},
                    {"C33", "", "PA", "", "PA", "1"},
                    {grades, "9,00", "11,00", "10,00", "", ""}}
            << QStringList{} << "Jean";

        // The sheetless activity keeps its column and its grade "11,00", but its C21 value is not
        // used. The count stays 1, and the unknown list names tpn3.
        QTest::newRow("a sheet missing")
            << Sources{source(QStringLiteral("tpn3"), QStringLiteral("11"),
                              {{1, QStringLiteral("C21"), "TA"}}, Sheet::Missing),
                       source(QStringLiteral("tpn1"), QStringLiteral("14"),
                              {{1, QStringLiteral("C21"), "PA"}})}
            << QStringList{"Compétence", "tpn1", "tpn3", last, count}
            << Rows{{"C21", "PA", "", "PA", "1"}, {grades, "14,00", "11,00", "", ""}}
            << QStringList{"Compétences inconnues : aucune fiche d'activité gardée pour tpn3"} << "Jean";

        // With an empty note, the grade cell shows "–". The sheet's problem text is appended in
        // parentheses to the unknown message, and no competence row appears.
        QTest::newRow("a kept sheet that cannot be read")
            << Sources{source(QStringLiteral("tpn4"), QString(), {{1, QStringLiteral("C21"), "TA"}},
                              Sheet::Damaged)}
            << QStringList{"Compétence", "tpn4", last, count} << Rows{{grades, "–", "", ""}}
            << QStringList{"Compétences inconnues : la fiche d'activité gardée pour tpn4 ne peut pas être "
                           "lue (le "
                           "fichier n'est pas un document XML bien formé)"}
            << "Jean";

        // Rows without a code ("NC", a box left without a selection) and inactive rows say nothing
        // of a competence; a row-16 mark reads out of 20; a mark never given is not an assessment.
        // Levels read as loading shows them: anything but TA and PA is NA.
        QTest::newRow("rows left out, marks and levels as loading reads them")
            << Sources{source(QStringLiteral("tp"), QStringLiteral("13.5"),
                              {{1, QStringLiteral("NC"), "TA"},
                               {2, QString(), "TA"},
                               {3, QStringLiteral("C50"), "TA", false},
                               {4, QStringLiteral("C51"), "ta"},
                               {16, QStringLiteral("C52"), "14"},
                               {17, QStringLiteral("C53"), ""}},
                              Sheet::Kept, QString()),
                       source(QStringLiteral("tq"), QStringLiteral("7"), {}, Sheet::Kept,
                              QStringLiteral("Jeanne"))}
            << QStringList{"Compétence", "tp", "tq", last, count}
            << Rows{{"C51", "NA", "", "NA", "1"},
                    {"C52", "14 / 20", "", "14 / 20", "1"},
                    {grades, "13,50", "7,00", "", ""}}
            << QStringList{} << "Jeanne";

        // With no sources, only the fixed columns and an empty grades row remain, and the first
        // name is empty.
        QTest::newRow("none") << Sources{} << QStringList{"Compétence", last, count} << Rows{{grades, "", ""}}
                              << QStringList{} << "";
    }
    void table() {
        QFETCH(Sources, sources);
        QFETCH(QStringList, header);
        QFETCH(Rows, rows);
        QFETCH(QStringList, unknown);
        QFETCH(QString, firstName);
        // In the "rows left out" case, the expected first name is "Jeanne" from tq, while tp's
        // first name is empty.
        const YearSummary summary = yearsummary(QStringLiteral("Dupont"), sources);
        QCOMPARE(summaryheader(summary), header);
        QCOMPARE(summaryrows(summary), rows);
        QCOMPARE(summary.unknown, unknown);
        QCOMPARE(summary.name, QStringLiteral("Dupont"));
        QCOMPARE(summary.firstName, firstName);
    }

    // The skill rows of a sheet document read as loading fills the sheet.
    void skillsOfASheet_data() {
        QTest::addColumn<int>("child");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("failure");
        // The root's child 4 is the fifth competence row, read into index 4. Child 3 is its compet
        // number, which maps to a code in the competence list: 31 gives C310 and 32 gives C40.
        QTest::newRow("code 31 is C310") << 3 << "31"
                                         << "C310" << true << "";
        QTest::newRow("code 32 is C40") << 3 << "32"
                                        << "C40" << true << "";
        // A number outside the list gives an empty code, not a failure.
        QTest::newRow("code outside the list") << 3 << "92"
                                               << "" << true << "";
        // Child 2 is validation. Only the exact text "true" activates, so "True" deactivates the
        // row. The template's compet value of 0 reads as "NC".
        QTest::newRow("only true activates") << 2 << "True"
                                             << "NC" << false << "";
        // A compet that is not an integer makes sheetskills throw a Failure instead of returning a
        // code.
        QTest::newRow("a code that is no integer")
            << 3 << "C21"
            << "" << false << "« C21 » n'est pas un nombre entier valide";
    }
    void skillsOfASheet() {
        QFETCH(int, child);
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(bool, active);
        QFETCH(QString, failure);
        QDomDocument document = sheettemplatedocument();
        const QDomElement root = sheetroot(document);
        // Child 0, titre, becomes the row's description.
        setsheettext(sheetchild(root.childNodes().at(4), 0), QStringLiteral("Câbler le montage"));
        setsheettext(sheetchild(root.childNodes().at(4), child), text);
        try {
            const SheetSnapshot sheet = sheetskills(document);
            // Returning normally fails the test when a failure was expected.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(sheet.codes[4], code);
            QCOMPARE(sheet.active[4], active);
            QCOMPARE(sheet.descriptions[4], QStringLiteral("Câbler le montage"));
            // The template's other rows: active except 7, 8, 11, 12, 15, 16; code "NC".
            QCOMPARE(sheet.active[6], false);
            QCOMPARE(sheet.active[0], true);
            QCOMPARE(sheet.codes[0], QStringLiteral("NC"));
        } catch (const Failure& thrown) {
            QVERIFY2(!failure.isEmpty(), qPrintable(thrown.message()));
            // Only the start of the message is compared, since the thrown text may go on after it.
            QVERIFY2(thrown.message().startsWith(failure), qPrintable(thrown.message()));
        }
    }

    void aSheetMissingAPosition() {
        QDomDocument document = sheettemplatedocument();
        QDomElement root = sheetroot(document);
        // Removing the last child until 10 remain leaves only competence rows 1–10. Reading the
        // skills must then throw a Failure.
        while (root.childNodes().size() > 10)
            root.removeChild(root.lastChild());
        QVERIFY_THROWS_EXCEPTION(Failure, sheetskills(document));
    }
};

QTEST_MAIN(TestUnitSummary)
#include "tst_unitsummary.moc"
