// The students' sheets exported as one PDF, against a real MariaDB server started for the test run:
// the PDF's text is read back with pdftotext, its pages counted with pdfinfo and rendered with
// pdftoppm.
#include "app/tform2.h"
#include "db/report.h"
#include "db/statements.h"
#include "expectedtexts.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using Columns = QMap<QString, QString>; // table column -> text

// Exercises the export of every student's evaluation sheet into one PDF. The pure functions come
// first: those that turn a sheet and one student's stored values into report rows, and the name
// sort. Then the export runs end to end from the window's menu against a live MariaDB server. Each
// end-to-end test builds the activity table with admin SQL, fills the window's sheet, queues the
// save dialog's answer and triggers the menu action. The written file is then inspected with
// poppler's command-line tools. init drops the table and builds a fresh window for each test, and
// the export reads the table named in the window's activity field.
Q_DECLARE_METATYPE(ReportSkill)
Q_DECLARE_METATYPE(ReportQuestion)

namespace {

// Runs a poppler tool and returns its standard output; fails the current test when it fails.
QByteArray poppler(const QString& tool, const QStringList& args) {
    // Starts the tool by name, so it must be found on PATH; initTestCase checks this for pdftotext
    // only.
    QProcess process;
    process.start(tool, args);
    // Allows the tool one minute. If it cannot start, times out, crashes or exits non-zero, its
    // standard error is logged and an empty array is returned, so the caller's next comparison
    // fails on missing text.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << tool << args << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// The text of every page, as pdftotext lays it out.
QStringList pageTexts(const QString& pdf) {
    QString text = QString::fromUtf8(
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    // pdftotext ends every page with a form feed, so splitting yields one extra piece after the
    // last page: "a\fb\f" gives a, b and an empty string, and dropping that empty tail makes the
    // count equal the page count.
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// What pdfinfo says of the file: "Pages" and "Page size" among others.
QString info(const QString& pdf, const QString& field) {
    const QString text = QString::fromUtf8(poppler(QStringLiteral("pdfinfo"), {pdf}));
    // Builds ^field:\s*(.*)$ with the field escaped, and MultilineOption lets ^ and $ match at
    // each line of pdfinfo's output: a line "Pages:          3" yields "3". A field that is not
    // there captures nothing and gives an empty string.
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(field) +
                                      QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

// Where the texts are missing from `page` or out of order: empty when each comes after the one
// before it.
QString outOfOrder(const QString& page, const QStringList& texts) {
    // Each search starts where the previous text ended, so the texts must appear in the given
    // order without overlapping. With Durand then Paul on "Paul Durand", Durand is found at 5, the
    // search for Paul starts at 11 and fails.
    qsizetype at = 0;
    for (const QString& text : texts) {
        const qsizetype found = page.indexOf(text, at);
        if (found < 0)
            return QStringLiteral("« %1 » not found after position %2 in:\n%3").arg(text).arg(at).arg(page);
        at = found + text.size();
    }
    return QString();
}

// The rows of one table of `page`, whitespace simplified: the non-empty lines after the line that
// reads `header` and before the first line that starts with `end`.
QStringList tableRows(const QString& page, const QString& header, const QString& end) {
    QStringList rows;
    bool inside = false;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        const QString text = line.simplified();
        // The end test comes before the row test, so the closing line is never kept as a row. The
        // header test comes after both, so the header line itself is not kept either.
        if (inside && text.startsWith(end))
            return rows;
        if (inside && !text.isEmpty())
            rows << text;
        if (text == header)
            inside = true;
    }
    // A header never found gives a one-line message instead of an empty list, so a QCOMPARE
    // against the expected rows prints what was not there. A header found with no end line gives
    // every non-empty line up to the page's end.
    return inside ? rows : QStringList{QStringLiteral("no line « %1 »").arg(header)};
}

// A pixel counts as white when each channel is above 240, so the near-white grey of anti-aliased
// edges is not taken as ink.
bool white(QRgb pixel) {
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

} // namespace

// Test fixture: one server connection for the whole run, with the window, the scripted prompts and
// the table rebuilt around each test by init and cleanup.
class TestReports : public QObject {
    Q_OBJECT

    TestServer server;
    // Answers the window's dialogs from queued values and records what was shown; init replaces it
    // before each window is built from it.
    ScriptedPrompts prompts;
    // Built by init and destroyed by cleanup, so no window state carries from one test to the
    // next.
    std::unique_ptr<TForm2> form;
    // Holds every PDF and rendered image the tests write; the folder goes away with the fixture.
    QTemporaryDir folder;

    // Sends one statement on the admin connection and fails the test with the statement and the
    // server's error text. Any result set is stored and freed so the connection is ready for the
    // next statement.
    void run(const QString& statement) {
        const QByteArray text = statement.toUtf8();
        if (mysql_real_query(server.admin, text.constData(), static_cast<unsigned long>(text.size())) != 0)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2").arg(statement, QString::fromUtf8(mysql_error(server.admin)))));
        if (MYSQL_RES* res = mysql_store_result(server.admin))
            mysql_free_result(res);
    }
    void createTable(const QString& table = QStringLiteral("tpfiche")) {
        // Dropping first gives a fresh table even if an earlier test left rows in it.
        run(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        QString statement = creationstatement(table);
        statement.chop(1);
        run(statement);
    }
    // Inserts one row with Nom and the given columns, each value put between single quotes as
    // written. Names and values are appended in the same loop, in the map's key order, so they
    // stay paired: addStudent("Durand", {{"note", "12"}}) sends INSERT INTO tpfiche (Nom,note)
    // VALUES ('Durand','12').
    void addStudent(const QString& name, const Columns& columns = {}) {
        QStringList names{QStringLiteral("Nom")};
        QStringList values{QLatin1Char('\'') + name + QLatin1Char('\'')};
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names << it.key();
            values << QLatin1Char('\'') + it.value() + QLatin1Char('\'');
        }
        run(QStringLiteral("INSERT INTO tpfiche (%1) VALUES (%2)")
                .arg(names.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    }

    // Skill row k active, with its description and competence code.
    void skill(int k, const QString& description, const QString& code) {
        // k counts from 1 and the window's lists from 0, so row k uses index k - 1.
        form->rowChecks[k - 1]->setChecked(true);
        TForm2::setCellText(form->StringGrid1, k - 1, 0, description);
        const int index = form->compBoxes[k - 1]->findText(code);
        // A code absent from the row's combo box fails the test and names the code, rather than
        // leaving the box on its previous choice.
        QVERIFY2(index >= 0, qPrintable(code));
        form->compBoxes[k - 1]->setCurrentIndex(index);
    }
    // Writes question n's label and scale into the grid cells that questionplace gives for it.
    void question(int n, const QString& label, const QString& scale) {
        QTableWidget* grid = form->questionGrid(n);
        TForm2::setCellText(grid, questionplace(n).row, labelColumn, label);
        TForm2::setCellText(grid, questionplace(n).row, scaleColumn, scale);
    }
    // Chooses the export from the menu, the save dialog answered with `file` ("" cancels).
    void exportTo(const QString& file) {
        // The file is queued before the action is triggered because the save dialog is answered
        // during the trigger; an empty name cancels that dialog.
        prompts.files.enqueue(file);
        form->exportfiches->trigger();
    }
    QString path(const QString& name) const { return folder.filePath(name); }

private slots:
    void initTestCase() {
        // open returns an empty string on success and otherwise the reason, which becomes the
        // failure message.
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The French locale makes the expected texts use a decimal comma and French month names,
        // as in 3 juin 2024.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "poppler-utils is needed (scripts/deps.sh test)");
    }
    void cleanupTestCase() {
        run(QStringLiteral("DROP TABLE IF EXISTS tpfiche"));
        server.disconnect();
        // mysql_library_end comes last, once the connection it served is closed.
        mysql_library_end();
    }
    void init() {
        // Each test starts with no tpfiche table; the tests that export create it themselves
        // through createTable.
        run(QStringLiteral("DROP TABLE IF EXISTS tpfiche"));
        // Fresh prompts for every test, so the queued answers and recorded messages of one test
        // never reach the next.
        prompts = ScriptedPrompts();
        form = std::make_unique<TForm2>(prompts);
        // The activity field names the table the export reads. The date set here is the one every
        // expected text shows as 3 juin 2024.
        form->Edit1->setText(QStringLiteral("tpfiche"));
        form->DateTimePicker1->setDate(QDate(2024, 6, 3));
    }
    // The window is destroyed before init builds the next one.
    void cleanup() { form.reset(); }

    // --- the sheet of one student, as plain values --------------------------------------------

    void skillsOfTheSheet_data() {
        // Each row gives a sheet row, the value stored for the student and the text the report
        // must show. In this data rows 1 to 15 carry a level and rows 16 and 17 a mark out of 20.
        // 7.4 written with a point shows as 7,4 / 20, and an empty mark shows as a dash.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("level TA") << 1 << "TA"
                                  << "TA";
        QTest::newRow("level PA") << 15 << "PA"
                                  << "PA";
        QTest::newRow("level NA") << 3 << "NA"
                                  << "NA";
        // Loading shows anything but TA and PA as NA: the sheet says the same.
        QTest::newRow("empty level") << 2 << ""
                                     << "NA";
        // The level match is case-sensitive: ta is not TA and shows as NA.
        QTest::newRow("level in lower case") << 2 << "ta"
                                             << "NA";
        QTest::newRow("row 16 mark") << 16 << "12,5"
                                     << "12,5 / 20";
        QTest::newRow("row 17 mark with a point") << 17 << "7.4"
                                                  << "7,4 / 20";
        QTest::newRow("row 17 whole mark") << 17 << "20"
                                           << "20 / 20";
        QTest::newRow("row 16 without mark") << 16 << ""
                                             << "–";
    }
    // Only the tested row is active. A neighbour (row 2 for row 1, otherwise the row before) holds
    // a description and a TA level. The report must still list just the active row, its
    // description trimmed of the surrounding spaces.
    void skillsOfTheSheet() {
        QFETCH(int, row);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        SheetSnapshot sheet;
        sheet.active[row - 1] = true;
        sheet.descriptions[row - 1] = QStringLiteral("  Mesurer une tension  ");
        sheet.codes[row - 1] = QStringLiteral("C21");
        // A neighbour left inactive never shows, whatever is stored for it.
        const int other = row == 1 ? 2 : row - 1;
        sheet.descriptions[other - 1] = QStringLiteral("inactive");
        StudentValues student;
        student.nom = QStringLiteral("Durand");
        student.c[row - 1] = stored;
        student.c[other - 1] = QStringLiteral("TA");
        student.note = QStringLiteral("11");
        // The class average of 10.0 plays no part here; only the skills are compared.
        const StudentReport report =
            studentreport(sheet, student, QStringLiteral("tp1"), QDate(2024, 6, 3), 10.0);
        QCOMPARE(report.skills, (QList<ReportSkill>{{row, QStringLiteral("Mesurer une tension"),
                                                     QStringLiteral("C21"), shown}}));
    }

    // Each row gives question 7's label, scale and stored grade, whether the question must appear,
    // and the grade it shows. In these cases a question stays hidden while its label is empty or
    // its own number and its scale is empty or zero, 0.0 included. It appears once either differs,
    // and a scale that is no number counts as set. An ungraded question that is shown gets a dash.
    void questionsOfTheSheet_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("shownGrade");
        QTest::newRow("fresh question") << "7"
                                        << "0"
                                        << "" << false << "";
        QTest::newRow("empty cells") << ""
                                     << ""
                                     << "" << false << "";
        QTest::newRow("scale given") << "7"
                                     << "2,5"
                                     << "" << true << "–";
        QTest::newRow("own label") << "Schéma"
                                   << "0"
                                   << "" << true << "–";
        QTest::newRow("grade given") << "7"
                                     << "0"
                                     << "1,5" << true << "1,5";
        QTest::newRow("scale zero with a point") << "7"
                                                 << "0.0"
                                                 << "" << false << "";
        QTest::newRow("scale that is no number") << "7"
                                                 << "x"
                                                 << "" << true << "–";
    }
    void questionsOfTheSheet() {
        QFETCH(QString, label);
        QFETCH(QString, scale);
        QFETCH(QString, grade);
        QFETCH(bool, shown);
        QFETCH(QString, shownGrade);
        SheetSnapshot sheet;
        // Every question gets its own number as label and a zero scale, so only question 7, at
        // index 6, may appear.
        for (int n = 1; n <= questionCount; ++n) {
            sheet.labels[n - 1] = QString::number(n);
            sheet.scale[n - 1] = QStringLiteral("0");
        }
        sheet.labels[6] = label;
        sheet.scale[6] = scale;
        StudentValues student;
        student.q[6] = grade;
        student.note = QStringLiteral("0");
        const StudentReport report =
            studentreport(sheet, student, QStringLiteral("tp1"), QDate(2024, 6, 3), 0);
        QList<ReportQuestion> expected;
        // An empty label would show as 7 and an empty scale as a dash; in this data both happen
        // only where the question stays hidden.
        if (shown)
            expected << ReportQuestion{label.isEmpty() ? QStringLiteral("7") : label, shownGrade,
                                       scale.isEmpty() ? QStringLiteral("–") : scale};
        QCOMPARE(report.questions, expected);
    }

    // Each row gives a stored grade and a class average, then both as the report shows them, with
    // two decimals and a comma. 20.5 / 3 is 6.8333 and shows as 6,83, and 9.996 rounds up to
    // 10,00. A grade stored with a point, as 0.00, is read. 1234,5 becomes 1234,50 with no
    // separator. A missing grade shows a dash.
    void gradesOfTheSheet_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("average");
        QTest::addColumn<QString>("finalGrade");
        QTest::addColumn<QString>("classAverage");
        QTest::newRow("comma") << "12,5" << 20.5 / 3 << "12,50"
                               << "6,83";
        QTest::newRow("point, as the transfer stores it") << "0.00" << 15.0 << "0,00"
                                                          << "15,00";
        QTest::newRow("no grade") << "" << 9.996 << "–"
                                  << "10,00";
        QTest::newRow("thousands, no separator") << "1234,5" << 0.0 << "1234,50"
                                                 << "0,00";
    }
    void gradesOfTheSheet() {
        QFETCH(QString, stored);
        QFETCH(double, average);
        QFETCH(QString, finalGrade);
        QFETCH(QString, classAverage);
        StudentValues student;
        student.note = stored;
        const StudentReport report =
            studentreport(SheetSnapshot{}, student, QStringLiteral("tp1"), QDate(2024, 6, 3), average);
        QCOMPARE(report.finalGrade, finalGrade);
        QCOMPARE(report.classAverage, classAverage);
        QCOMPARE(report.date, QStringLiteral("3 juin 2024"));
    }

    void studentsInNameOrder() {
        QList<StudentValues> students;
        for (const char* names : {"Zola Émile", "émile Zoé", "Durand Paul", "Dupont Léa", "Émery Jean",
                                  "Durand Anne", "dupont Léo", "Eymard Luc"}) {
            const QStringList parts = QString::fromUtf8(names).split(QLatin1Char(' '));
            StudentValues s;
            s.nom = parts[0];
            s.prenom = parts[1];
            students << s;
        }
        // sortbyname sorts in place. Dupont and dupont tie once case is set aside, so their first
        // names decide and Léa comes before Léo. Émery comes before émile because emery sorts
        // before emile without accents, and both come before Eymard since m comes before y.
        sortbyname(students);
        QStringList order;
        for (const StudentValues& s : students)
            order << s.nom + QLatin1Char(' ') + s.prenom;
        // Accents in their place, letter case ignored, then the first name.
        QCOMPARE(order, (QStringList{"Dupont Léa", "dupont Léo", "Durand Anne", "Durand Paul", "Émery Jean",
                                     "émile Zoé", "Eymard Luc", "Zola Émile"}));
    }

    // --- the PDF, from the menu --------------------------------------------------------------

    // Three students stored out of order: one page each, in name order, each holding the student's
    // own values in the order of the sheet.
    void exportsOnePagePerStudent() {
        // Rows 1, 4 and 16 are the only active skills, and questions 1 and 2 the only ones with a
        // scale, so each page's tables must hold exactly those.
        createTable();
        skill(1, QStringLiteral("Mesurer une tension"), QStringLiteral("C21"));
        skill(4, QStringLiteral("Câbler le montage"), QStringLiteral("C310"));
        skill(16, QStringLiteral("Compte rendu"), QStringLiteral("NC"));
        question(1, QStringLiteral("Schéma"), QStringLiteral("4"));
        question(2, QStringLiteral("Mesure U"), QStringLiteral("2,5"));
        // Students go in as Zola, Durand, Émery, and the pages must come out as Durand, Émery,
        // Zola. Durand has no Q2, which must show as a dash.
        addStudent(QStringLiteral("Zola"), {{"Prenom", "Émile"},
                                            {"C1", "TA"},
                                            {"C4", "PA"},
                                            {"C16", "12,5"},
                                            {"note", "12,5"},
                                            {"Q1", "3"},
                                            {"Q2", "2"}});
        addStudent(
            QStringLiteral("Durand"),
            {{"Prenom", "Paul"}, {"C1", "NA"}, {"C4", "TA"}, {"C16", "8"}, {"note", "8"}, {"Q1", "1,5"}});
        addStudent(QStringLiteral("Émery"), {{"Prenom", "Zoé"},
                                             {"C1", "PA"},
                                             {"C4", "NA"},
                                             {"C16", "0"},
                                             {"note", "0"},
                                             {"Q1", "0"},
                                             {"Q2", "0,5"}});
        connectWindow(*form, prompts);
        // Clearing after connecting keeps whatever the connection showed out of the checks below,
        // which count only what the export shows.
        prompts.clear();
        const QString pdf = path(QStringLiteral("fiches.pdf"));
        exportTo(pdf);
        // The export asks one thing only, the save dialog, with a PDF filter and pdf as its
        // default suffix.
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("save: SaveDialogFiches")});
        QCOMPARE(prompts.dialogs.constFirst().filter, QStringLiteral("fichier pdf (*.pdf)"));
        QCOMPARE(prompts.dialogs.constFirst().defaultSuffix, QStringLiteral("pdf"));
        QVERIFY(QFile::exists(pdf));

        // One page per student: three rows in the table give three pages.
        QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
        // Portrait A4, as pdfinfo names it.
        QVERIFY2(info(pdf, QStringLiteral("Page size")).endsWith(QStringLiteral("(A4)")),
                 qPrintable(info(pdf, QStringLiteral("Page size"))));
        const QStringList pages = pageTexts(pdf);
        QCOMPARE(pages.size(), 3);
        // (12,5 + 8 + 0) / 3, in the server's order or any other.
        const QString average = QStringLiteral("6,83 / 20");
        // The title, the table name and the date come first on each page, ahead of the student's
        // values, and outOfOrder checks them all as one sequence.
        const QStringList common{QStringLiteral("Fiche d'évaluation"), QStringLiteral("tpfiche"),
                                 QStringLiteral("3 juin 2024")};
        // For each page in sorted order: the name and first name, then each active row's
        // description, code and level or mark. Then each question's label, grade and scale, the
        // final grade with two decimals, and the class average.
        const QList<QStringList> expected{{QStringLiteral("Durand"),
                                           QStringLiteral("Paul"),
                                           QStringLiteral("Mesurer une tension"),
                                           QStringLiteral("C21"),
                                           QStringLiteral("NA"),
                                           QStringLiteral("Câbler le montage"),
                                           QStringLiteral("C310"),
                                           QStringLiteral("TA"),
                                           QStringLiteral("Compte rendu"),
                                           QStringLiteral("NC"),
                                           QStringLiteral("8 / 20"),
                                           QStringLiteral("Schéma"),
                                           QStringLiteral("1,5"),
                                           QStringLiteral("4"),
                                           QStringLiteral("Mesure U"),
                                           QStringLiteral("–"),
                                           QStringLiteral("2,5"),
                                           QStringLiteral("Note finale"),
                                           QStringLiteral("8,00 / 20"),
                                           QStringLiteral("Moyenne de la classe"),
                                           average},
                                          {QStringLiteral("Émery"),
                                           QStringLiteral("Zoé"),
                                           QStringLiteral("Mesurer une tension"),
                                           QStringLiteral("C21"),
                                           QStringLiteral("PA"),
                                           QStringLiteral("Câbler le montage"),
                                           QStringLiteral("C310"),
                                           QStringLiteral("NA"),
                                           QStringLiteral("Compte rendu"),
                                           QStringLiteral("NC"),
                                           QStringLiteral("0 / 20"),
                                           QStringLiteral("Schéma"),
                                           QStringLiteral("0"),
                                           QStringLiteral("4"),
                                           QStringLiteral("Mesure U"),
                                           QStringLiteral("0,5"),
                                           QStringLiteral("2,5"),
                                           QStringLiteral("Note finale"),
                                           QStringLiteral("0,00 / 20"),
                                           QStringLiteral("Moyenne de la classe"),
                                           average},
                                          {QStringLiteral("Zola"),
                                           QStringLiteral("Émile"),
                                           QStringLiteral("Mesurer une tension"),
                                           QStringLiteral("C21"),
                                           QStringLiteral("TA"),
                                           QStringLiteral("Câbler le montage"),
                                           QStringLiteral("C310"),
                                           QStringLiteral("PA"),
                                           QStringLiteral("Compte rendu"),
                                           QStringLiteral("NC"),
                                           QStringLiteral("12,5 / 20"),
                                           QStringLiteral("Schéma"),
                                           QStringLiteral("3"),
                                           QStringLiteral("4"),
                                           QStringLiteral("Mesure U"),
                                           QStringLiteral("2"),
                                           QStringLiteral("2,5"),
                                           QStringLiteral("Note finale"),
                                           QStringLiteral("12,50 / 20"),
                                           QStringLiteral("Moyenne de la classe"),
                                           average}};
        // The skill table as pdftotext lays it out, whitespace simplified: row number,
        // description, code, then level or mark.
        const QList<QStringList> skillRowsDrawn{
            {"1 Mesurer une tension C21 NA", "4 Câbler le montage C310 TA", "16 Compte rendu NC 8 / 20"},
            {"1 Mesurer une tension C21 PA", "4 Câbler le montage C310 NA", "16 Compte rendu NC 0 / 20"},
            {"1 Mesurer une tension C21 TA", "4 Câbler le montage C310 PA", "16 Compte rendu NC 12,5 / 20"}};
        // Question rows read label, grade, scale; Durand's absent Q2 grade is the dash.
        const QList<QStringList> questionRowsDrawn{{"Schéma 1,5 4", "Mesure U – 2,5"},
                                                   {"Schéma 0 4", "Mesure U 0,5 2,5"},
                                                   {"Schéma 3 4", "Mesure U 2 2,5"}};
        // pages[p] is matched with expected[p], so the page order is checked along with each
        // page's content.
        for (int p = 0; p < 3; ++p) {
            const QString failure = outOfOrder(pages[p], common + expected[p]);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            // Nobody else's name on a student's page.
            for (int other = 0; other < 3; ++other)
                if (other != p)
                    QVERIFY2(!pages[p].contains(expected[other][0]), qPrintable(pages[p]));
            // Inactive rows and unused questions stay off the sheet: the tables hold the three
            // active rows and the two questions with a scale, nothing more.
            QCOMPARE(tableRows(pages[p], QStringLiteral("N° Savoir-faire Compétence Niveau"),
                               QStringLiteral("Questions")),
                     skillRowsDrawn[p]);
            // The question table runs from its header down to the Note finale line.
            QCOMPARE(
                tableRows(pages[p], QStringLiteral("Question Note Barème"), QStringLiteral("Note finale")),
                questionRowsDrawn[p]);
        }
        // Nothing else was shown and the sheet of the window did not change.
        QCOMPARE(prompts.messages(), QStringList());
    }

    // A class's export keeps the window painting, with the wait cursor, and past half a second says
    // which student's sheet it is at; the PDF holds one page per student, in name order.
    void exportShowsItsProgress() {
        createTable();
        const int count = 30;
        // Names are zero-padded, Eleve01 to Eleve30, so name order equals number order. The grades
        // i % 20 run 1 to 19, then 0 for Eleve20, then 1 to 10.
        for (int i = 1; i <= count; ++i)
            addStudent(QStringLiteral("Eleve%1").arg(i, 2, 10, QLatin1Char('0')),
                       {{"Prenom", "Prénom"}, {"note", QString::number(i % 20)}});
        skill(1, QStringLiteral("Mesurer une tension"), QStringLiteral("C21")); // the pages' sheet
        connectWindow(*form, prompts);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Counts the paint events that reach the central widget; returning false lets each paint
        // go through.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        // Installed before the export, so the paints during it are counted.
        form->centralWidget()->installEventFilter(&counter);

        // Whenever the export lets the event loop turn: what the window shows, then one page's worth
        // of work, so that the export outlasts the progress dialog's delay whatever the machine.
        int paintsDuring = -1;
        QStringList progress;
        QTimer watch;
        // A zero interval fires whenever the event loop has no other events waiting, so the lambda
        // runs each time the export lets the loop turn.
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            // The wait cursor as override cursor marks the export as running; ticks before or
            // after it are ignored.
            const QCursor* cursor = QApplication::overrideCursor();
            if (!cursor || cursor->shape() != Qt::WaitCursor)
                return;
            // The paint count at the first tick is the baseline; later paints show the window kept
            // painting during the export.
            if (paintsDuring < 0)
                paintsDuring = counter.paints;
            // Asks for a repaint, so each later turn of the loop has a paint to deliver.
            form->centralWidget()->update();
            // Records the dialog's label with value/maximum, as Fiche de l'élève 3 sur 30 [3/30],
            // but only when it differs from the last record, so repeated ticks on one step add
            // nothing.
            if (const auto* dialog = form->findChild<QProgressDialog*>(); dialog && dialog->isVisible()) {
                const QString shown = QStringLiteral("%1 [%2/%3]")
                                          .arg(dialog->labelText())
                                          .arg(dialog->value())
                                          .arg(dialog->maximum());
                if (progress.isEmpty() || progress.constLast() != shown)
                    progress << shown;
            }
            // 25 ms per tick adds work each time the loop turns, so the export lasts longer than
            // the progress dialog's delay.
            QTest::qSleep(25);
        });
        const QString pdf = path(QStringLiteral("classe.pdf"));
        // The export runs inside trigger, so the timer is started before it and stopped after it.
        watch.start();
        exportTo(pdf);
        watch.stop();

        QCOMPARE(prompts.messages(), QStringList());
        QVERIFY2(paintsDuring >= 0, "the event loop never turned during the export");
        // At least 3 paints after the baseline show the window repainted more than once while
        // busy.
        QVERIFY2(counter.paints - paintsDuring >= 3,
                 qPrintable(QString::number(counter.paints - paintsDuring)));
        // Each step the dialog showed, in order, up to the last student.
        QVERIFY(!progress.isEmpty());
        // Each record must match the pattern, and its value must equal the student number in its
        // label. That number must also rise strictly from one record to the next; steps may be
        // skipped between ticks.
        int previous = 0;
        for (const QString& shown : progress) {
            const QRegularExpressionMatch step =
                QRegularExpression(QStringLiteral("^Fiche de l'élève (\\d+) sur 30 \\[(\\d+)/30\\]$"))
                    .match(shown);
            QVERIFY2(step.hasMatch(), qPrintable(shown));
            QCOMPARE(step.captured(2), step.captured(1));
            QVERIFY2(step.captured(1).toInt() > previous, qPrintable(progress.join(u'|')));
            previous = step.captured(1).toInt();
        }
        // The last record must be the final student, 30 of 30.
        QCOMPARE(progress.constLast(), QStringLiteral("Fiche de l'élève 30 sur 30 [30/30]"));
        // Everything given back.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // No progress dialog is left as a child of the window once the export returns.
        QVERIFY(!form->findChild<QProgressDialog*>());

        QCOMPARE(info(pdf, QStringLiteral("Pages")), QString::number(count));
        const QStringList pages = pageTexts(pdf);
        QCOMPARE(pages.size(), count);
        // Page i - 1 must hold Eleve i, written with two digits.
        for (int i = 1; i <= count; ++i) {
            const QString name = QStringLiteral("Eleve%1").arg(i, 2, 10, QLatin1Char('0'));
            QVERIFY2(pages[i - 1].contains(name), qPrintable(name));
        }
    }

    // The fullest sheet, with long texts and names as long as the table keeps (20 characters): every
    // student still gets one page, and nothing reaches into the margins where a printer cannot print.
    void fullSheetFitsItsPage() {
        // Every skill row is active with a long description. The levels are PA up to row 15 and
        // the mark 19,5 beyond, and that mark must show twice on the full page. Every question has
        // a long label, a 2,5 scale and a 1,25 grade.
        createTable();
        const QString longText = QStringLiteral(
            "Réaliser le câblage complet du montage électrique selon le schéma fourni, vérifier la "
            "continuité de chaque liaison puis mettre sous tension en présence du professeur");
        Columns columns{{"Prenom", "Marie-Thérèse-Anne"}, {"note", "17,25"}};
        for (int k = 1; k <= skillRows; ++k) {
            skill(k, longText, QStringLiteral("C310"));
            columns[QStringLiteral("C%1").arg(k)] = k <= 15 ? QStringLiteral("PA") : QStringLiteral("19,5");
        }
        for (int n = 1; n <= questionCount; ++n) {
            question(n, QStringLiteral("Question %1 : calcul de la puissance").arg(n), QStringLiteral("2,5"));
            columns[QStringLiteral("Q%1").arg(n)] = QStringLiteral("1,25");
        }
        // Vandenberghe-Dubois gets the full sheet and Abel only a grade, so Abel sorts first. The
        // average (17,25 + 3) / 2 = 10,125 shows as 10,13 / 20.
        addStudent(QStringLiteral("Vandenberghe-Dubois"), columns);
        addStudent(QStringLiteral("Abel"), {{"note", "3"}});
        connectWindow(*form, prompts);
        const QString pdf = path(QStringLiteral("pleine.pdf"));
        exportTo(pdf);
        QCOMPARE(prompts.messages(), QStringList());
        QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
        const QStringList pages = pageTexts(pdf);
        QCOMPARE(pages.size(), 2);
        QVERIFY(pages[0].contains(QStringLiteral("Abel")));
        QVERIFY(pages[1].contains(QStringLiteral("Marie-Thérèse-Anne")));
        for (const QString& text :
             {QStringLiteral("Vandenberghe-Dubois"), QStringLiteral("Réaliser le câblage complet"),
              QStringLiteral("Question 1 "), QStringLiteral("Question 46"), QStringLiteral("17,25 / 20"),
              QStringLiteral("10,13 / 20")})
            QVERIFY2(pages[1].contains(text), qPrintable(text));
        QCOMPARE(pages[1].count(QStringLiteral("19,5 / 20")), 2);

        // Rendered at 50 dpi: a millimetre is about 2 pixels; every margin stays white.
        poppler(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("50"),
                                             QStringLiteral("-png"), pdf, path(QStringLiteral("pleine"))});
        // pdftoppm, called just above, writes one PNG per page in the temporary folder, named
        // after the prefix pleine. Its output is not read; the image count is checked instead.
        const QStringList images =
            QDir(folder.path()).entryList({QStringLiteral("pleine*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(images.size(), 2);
        for (const QString& file : images) {
            const QImage page = QImage(path(file)).convertToFormat(QImage::Format_RGB32);
            QVERIFY(!page.isNull());
            // An A4 page is 210 mm wide, so the pixels per millimetre come from the rendered
            // width: about 413 / 210, near 1.97, at 50 dpi.
            const double perMm = page.width() / 210.0;
            // The printable area starts 14 mm from the left and 12 mm from the top and is 182 by
            // 273 mm, which leaves 14 mm on the right and 12 mm at the bottom of 210 by 297. At
            // about 1.97 px/mm that is roughly (27, 23), 358 by 537 pixels. Floor and ceil widen
            // the rectangle slightly rather than narrow it.
            const QRect inside(qFloor(14 * perMm), qFloor(12 * perMm), qCeil(182 * perMm),
                               qCeil(273 * perMm));
            // ink counts every non-white pixel, and outside counts those beyond the rectangle.
            int ink = 0, outside = 0;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (!white(page.pixel(x, y))) {
                        ++ink;
                        if (!inside.contains(x, y))
                            ++outside;
                    }
            QVERIFY2(outside == 0,
                     qPrintable(QStringLiteral("%1: %2 pixels in the margins").arg(file).arg(outside)));
            // More than 1000 ink pixels keep a blank page from passing the margin check.
            QVERIFY2(ink > 1000, qPrintable(file));
        }
    }

    // Each row sets the connection situation, the activity name typed into the window, whether the
    // table gets a student row, and the expected message. noConnection and notATableName supply
    // the expected texts. A * stands for a server error that must mention the unknown name.
    void failures_data() {
        QTest::addColumn<QString>("situation"); // "none", "connected", "failed"
        QTest::addColumn<QString>("activity");
        QTest::addColumn<bool>("table");       // the activity table exists
        QTest::addColumn<QString>("expected"); // "" nothing, "*" the server's error text on the table

        // A name carrying a second statement; after the export the test checks that tpfiche still
        // exists.
        const QString hostile = QStringLiteral("tpfiche WHERE 1; DROP TABLE tpfiche");
        QTest::newRow("no connection") << "none"
                                       << "tpfiche" << true << noConnection;
        QTest::newRow("no connection, hostile name") << "none" << hostile << true << noConnection;
        QTest::newRow("unknown activity") << "connected"
                                          << "absente" << true << "*";
        QTest::newRow("empty name") << "connected"
                                    << "" << true << notATableName(QString());
        QTest::newRow("hostile name") << "connected" << hostile << true << notATableName(hostile);
        // As the contents and statistics windows: an empty table shows nothing.
        QTest::newRow("empty table") << "connected"
                                     << "tpfiche" << false << "";
        // A failed connection attempt: the ping fails, silently as in the views.
        QTest::newRow("failed attempt") << "failed"
                                        << "tpfiche" << true << "";
    }
    void failures() {
        QFETCH(QString, situation);
        QFETCH(QString, activity);
        QFETCH(bool, table);
        QFETCH(QString, expected);
        // The table is always created, and the table flag only decides whether it gets a row, so
        // false leaves it empty.
        createTable();
        if (table)
            addStudent(QStringLiteral("Durand"), {{"note", "12"}});
        if (situation == QLatin1String("connected")) {
            connectWindow(*form, prompts);
        } else if (situation == QLatin1String("failed")) {
            // A wrong user makes the connect button's attempt fail, leaving a window that tried
            // and did not connect.
            form->Edit_user->setText(QStringLiteral("personne"));
            click(form->Button_connect);
        }
        form->Edit1->setText(activity);
        // The contents view, in the same situation, shows what the export must show.
        prompts.clear();
        // The contents view's messages are checked against the expected ones, then become the
        // reference the export must match exactly.
        form->Donne1->trigger();
        const QStringList shownByTheView = prompts.messages();
        if (expected == QLatin1String("*")) {
            QCOMPARE(shownByTheView.size(), 1);
            QVERIFY2(shownByTheView.constFirst().contains(QStringLiteral("absente")),
                     qPrintable(shownByTheView.constFirst()));
        } else {
            QCOMPARE(shownByTheView, expected.isEmpty() ? QStringList() : QStringList{expected});
        }
        prompts.clear();
        const QString pdf = path(QStringLiteral("echec.pdf"));
        // Removed first, so the existence check below concerns this export alone.
        QFile::remove(pdf);
        exportTo(pdf);
        QCOMPARE(prompts.messages(), shownByTheView);
        // No file was asked for, none was written, and the table is as it was.
        QVERIFY2(!prompts.shown.join(QLatin1Char('|')).contains(QStringLiteral("save:")),
                 qPrintable(prompts.shown.join(QLatin1Char('|'))));
        QVERIFY(!QFile::exists(pdf));
        // tpfiche still existing shows that the name carrying DROP TABLE ran no statement of its
        // own.
        QCOMPARE(server.tables().contains(QStringLiteral("tpfiche")), true);
    }

    // Cancelling the save dialog writes nothing; a folder that cannot be written is said in French
    // and leaves no file behind, nor does it replace the previous one.
    void savingFailures() {
        // One student and one active row make a sheet that can be exported, so only the saving
        // step can stop it.
        createTable();
        addStudent(QStringLiteral("Durand"), {{"note", "12"}});
        skill(1, QStringLiteral("Mesurer une tension"), QStringLiteral("C21")); // the pages' sheet
        connectWindow(*form, prompts);
        prompts.clear();
        const QStringList before = QDir(folder.path()).entryList(QDir::Files);
        // An empty answer cancels the dialog: the dialog must still have been shown, and the
        // folder's files must be unchanged.
        exportTo(QString());
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("save: SaveDialogFiches")});
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), before);

        // A path inside a folder that does not exist cannot be created; the message quotes the
        // full path between French guillemets.
        const QString missing = path(QStringLiteral("pas-de-dossier/fiches.pdf"));
        prompts.clear();
        exportTo(missing);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages().constFirst().startsWith(QStringLiteral("le fichier « ") + missing +
                                                            QStringLiteral(" » n'a pas pu être créé")),
                 qPrintable(prompts.messages().constFirst()));
        QVERIFY(!QFile::exists(missing));

        // A grade that does not convert stops the export as it stops the class average.
        run(QStringLiteral("INSERT INTO tpfiche (Nom, note) VALUES ('Martin', 'abs')"));
        // With a grade of abs in the table the export shows notANumber for that text and writes no
        // file.
        const QString pdf = path(QStringLiteral("conversion.pdf"));
        prompts.clear();
        exportTo(pdf);
        QCOMPARE(prompts.messages(), QStringList{notANumber(QStringLiteral("abs"))});
        QVERIFY(!QFile::exists(pdf));
    }
};

// Creates the application object the widgets need and runs every private slot, with init and
// cleanup around each test.
QTEST_MAIN(TestReports)
#include "tst_reports.moc"
