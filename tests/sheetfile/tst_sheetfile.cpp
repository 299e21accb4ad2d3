// Activity-sheet files: "chargement fiche activité" and "sauvegarde fiche activité" on the real
// main window. The built-in template's shape is checked in tests/unitsheetfile.
#include "app/instruments.h"
#include "app/tform2.h"
#include "expectedtexts.h"
#include "scriptedprompts.h"
#include "sheet/sheet.h"
#include "sheetfile/sheetdocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStorageInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <unistd.h>

using Change = std::function<void(QDomDocument&)>;
// Lets a document change travel in a QTest data column and come back out with QFETCH.
Q_DECLARE_METATYPE(Change)

namespace {

// SHEETFILE_DATA must expand to a string literal: the folder that holds fiche.xml and the
// unreadable samples.
const QString dataDir = QStringLiteral(SHEETFILE_DATA);
const QString fixture = dataDir + QStringLiteral("/fiche.xml");

// A main window driven through its buttons, with the prompts that answer its dialogs.
struct Window {
    // Declared before form, which is constructed with a reference to it; members are built in
    // declaration order.
    ScriptedPrompts prompts;
    TForm2 form{prompts};

    // Queues the path the next file dialog will answer, then clicks Button5, the load button; with
    // nothing queued the dialog gets no answer and counts as cancelled.
    void load(const QString& path) {
        prompts.files.enqueue(path);
        form.Button5->click();
    }
    // Same as load, through Button6, the save button.
    void save(const QString& path) {
        prompts.files.enqueue(path);
        form.Button6->click();
    }
};

// A box with no selection reads "none", so an empty choice and an item's text compare as plain
// strings.
QString selection(const QComboBox* box) {
    return box->currentIndex() < 0 ? QStringLiteral("none") : box->itemText(box->currentIndex());
}

QString cell(const TForm2& f, int n, int column) {
    return TForm2::cellText(f.questionGrid(n), questionplace(n).row, column);
}

// The fields an activity-sheet file carries, as the user sees them.
QStringList fileFields(const TForm2& f) {
    QStringList fields;
    for (int k = 1; k <= skillRows; ++k) {
        fields
            << QStringLiteral("row %1 description: %2").arg(k).arg(TForm2::cellText(f.StringGrid1, k - 1, 0))
            << QStringLiteral("row %1 active: %2")
                   .arg(k)
                   .arg(f.rowChecks[k - 1]->isChecked() ? QStringLiteral("yes") : QStringLiteral("no"))
            << QStringLiteral("row %1 coefficient: %2").arg(k).arg(selection(f.coeffBoxes[k - 1]))
            << QStringLiteral("row %1 competence: %2").arg(k).arg(selection(f.compBoxes[k - 1]));
    }
    fields << QStringLiteral("activity name: %1").arg(f.Edit1->text());
    for (int n = 1; n <= questionCount; ++n)
        fields << QStringLiteral("question %1 label: %2").arg(n).arg(cell(f, n, labelColumn))
               << QStringLiteral("question %1 scale: %2").arg(n).arg(cell(f, n, scaleColumn))
               << QStringLiteral("question %1 link: %2").arg(n).arg(selection(f.linkBoxes[n - 1]));
    return fields;
}

// Everything else a load must leave alone.
QStringList otherFields(const TForm2& f) {
    QStringList fields;
    for (int n = 1; n <= questionCount; ++n)
        fields << QStringLiteral("question %1 grade: %2").arg(n).arg(cell(f, n, gradeColumn));
    for (int i = 0; i < levelRows; ++i)
        fields << QStringLiteral("row %1 level: %2").arg(i + 1).arg(f.levelGroups[i]->itemIndex());
    fields << QStringLiteral("row-16 mark: %1").arg(f.row16mark)
           << QStringLiteral("row-16 display: %1").arg(f.iSevenSegmentAnalog3->realValue())
           << QStringLiteral("slider: %1").arg(f.iSlider2->position())
           << QStringLiteral("final grade: %1").arg(f.iSevenSegmentAnalog1->realValue())
           << QStringLiteral("surname: %1").arg(f.Edit2->text())
           << QStringLiteral("first name: %1").arg(f.Edit4->text());
    return fields;
}

// Replaces the entry of `fields` that starts like `entry` (up to its ": ").
void replaceField(QStringList& fields, const QString& entry) {
    // The key keeps the ": ", so only the entry for exactly that field is replaced; when none
    // matches, the list stays unchanged.
    const QString key = entry.left(entry.indexOf(QStringLiteral(": ")) + 2);
    for (QString& field : fields)
        if (field.startsWith(key))
            field = entry;
}

// What fiche.xml holds, written by hand in the data folder.
QString fixtureDescription(int k) {
    // Each description holds an ampersand, angle brackets and accented letters, so fiche.xml holds
    // them escaped and the reader must unescape them.
    return QStringLiteral("Savoir-faire n°%1 : câbler & vérifier <%1 V>").arg(k);
}
bool fixtureActive(int k) {
    // Every third row is inactive, e.g. rows 3, 6 and 9.
    return k % 3 != 0;
}
QString fixtureCoefficient(int k) {
    // Row k weighs k + 3, so rows 1 to 17 cover 4 to 20; row 1's "4" is what
    // freshCoefficientCounts sees before loading its own file.
    return QString::number(k + 3);
}
QString fixtureCompetence(int k) {
    // Row 1 stores index 31, which loadedValue shows is "C310"; every other row uses item k × 5 of
    // the competence list.
    return k == 1 ? QStringLiteral("C310") : competenceItems().at(k * 5);
}
const QString fixtureName = QStringLiteral("tp_régulation");
QString fixtureScale(int n) {
    // Odd questions get a whole scale and even ones a half with a comma: question 3 gives "4",
    // question 2 gives "3,5".
    return n % 2 ? QString::number(n % 4 + 1) : QStringLiteral("%1,5").arg(n % 4 + 1);
}
QString fixtureLink(int n) {
    // Links cycle over 0 to 17, 0 being unlinked: question 18 gives 0, question 21 gives 3,
    // question 45 gives 9.
    return QString::number(n % 18);
}
QString fixtureLabel(int n) {
    return QStringLiteral("Q%1").arg(n);
}

// Built in the same order as fileFields, so the two lists compare line by line.
QStringList fixtureFields() {
    QStringList fields;
    for (int k = 1; k <= skillRows; ++k)
        fields << QStringLiteral("row %1 description: %2").arg(k).arg(fixtureDescription(k))
               << QStringLiteral("row %1 active: %2")
                      .arg(k)
                      .arg(fixtureActive(k) ? QStringLiteral("yes") : QStringLiteral("no"))
               << QStringLiteral("row %1 coefficient: %2").arg(k).arg(fixtureCoefficient(k))
               << QStringLiteral("row %1 competence: %2").arg(k).arg(fixtureCompetence(k));
    fields << QStringLiteral("activity name: %1").arg(fixtureName);
    for (int n = 1; n <= questionCount; ++n)
        fields << QStringLiteral("question %1 label: %2").arg(n).arg(fixtureLabel(n))
               << QStringLiteral("question %1 scale: %2").arg(n).arg(fixtureScale(n))
               << QStringLiteral("question %1 link: %2").arg(n).arg(fixtureLink(n));
    return fields;
}

// A file's content as "element/child: text" lines, read with a plain QDomDocument.
QStringList fileEntries(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open ") + path};
    QDomDocument document;
    if (!document.setContent(file.readAll()))
        return {QStringLiteral("not XML: ") + path};
    const QDomElement root = document.documentElement();
    QStringList entries{QStringLiteral("root: ") + root.tagName()};
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            entries << QStringLiteral("%1/%2: %3").arg(e.tagName(), c.tagName(), c.text());
    return entries;
}

// What a file written from the window must hold.
QStringList expectedEntries(const TForm2& f) {
    // The layout a saved file must have: competence1 to competence17 at positions 0 to 16,
    // competence18 at 17, titretp at 18, then note1 to note46 at 19 to 64. The tests that change
    // the fixture address elements by these same positions.
    QStringList entries{QStringLiteral("root: tpn1")};
    auto skill = [&](int k, const QString& titre, const QString& coeff, const QString& validation,
                     const QString& compet) {
        const QString e = QStringLiteral("competence%1").arg(k);
        entries << e + QStringLiteral("/titre: ") + titre << e + QStringLiteral("/coeff: ") + coeff
                << e + QStringLiteral("/validation: ") + validation
                << e + QStringLiteral("/compet: ") + compet;
    };
    for (int k = 1; k <= skillRows; ++k) {
        // A box without a selection is written as coefficient "0"; otherwise index i stands for
        // coefficient i + 1.
        const int coeffIndex = f.coeffBoxes[k - 1]->currentIndex();
        // The competence goes out as the box's index, so a missing selection is written as -1.
        skill(k, TForm2::cellText(f.StringGrid1, k - 1, 0),
              coeffIndex < 0 ? QStringLiteral("0") : QString::number(coeffIndex + 1),
              f.rowChecks[k - 1]->isChecked() ? QStringLiteral("true") : QStringLiteral("false"),
              QString::number(f.compBoxes[k - 1]->currentIndex()));
    }
    // competence18 carries the activity name beside fixed texts, and titretp a fixed title;
    // savedFileKeepsTemplateTexts shows these fixed texts are written whatever the loaded file
    // held.
    skill(18, f.Edit1->text(), QStringLiteral("2"), QStringLiteral("true"), QStringLiteral("0"));
    entries << QStringLiteral("titretp/titre: tpcertif");
    for (int n = 1; n <= questionCount; ++n) {
        const QString e = QStringLiteral("note%1").arg(n);
        entries << e + QStringLiteral("/bareme: ") + cell(f, n, scaleColumn)
                << e + QStringLiteral("/competence: ") + QString::number(f.linkBoxes[n - 1]->currentIndex())
                << e + QStringLiteral("/numeroquestion: ") + cell(f, n, labelColumn);
    }
    return entries;
}

// Fills every field that a file carries; `seed` varies the values.
void fillSheet(TForm2& f, int seed) {
    // The descriptions cover XML markup and "]]>", blanks around and instead of text, the three
    // line-end forms, an empty text and a character outside the basic plane; row k takes item (k +
    // seed) mod 7.
    const QStringList descriptions{QStringLiteral("Câbler & mesurer <U> \"R\" 'I' ]]> fin"),
                                   QStringLiteral("  espaces autour  "),
                                   QStringLiteral("   "),
                                   QStringLiteral("ligne 1\nligne 2\r\nligne 3\ttabulée"),
                                   QString(),
                                   QStringLiteral("Élément d'été € 😀"),
                                   QStringLiteral("Régler le débit")};
    for (int k = 1; k <= skillRows; ++k) {
        TForm2::setCellText(f.StringGrid1, k - 1, 0, descriptions.at((k + seed) % descriptions.size()));
        f.rowChecks[k - 1]->setChecked((k + seed) % 2 == 0);
        // Row 1 without a coefficient, the others over "1".."16" or "5".."20".
        f.coeffBoxes[k - 1]->setCurrentIndex(k == 1 ? -1 : k - 2 + seed * 4);
        // Rows 1 to 5 take index 31 ("C310"), no selection, 91 (the last item, "C99"), 32 and 0;
        // the others spread over 0 to 91. The coefficient set just above is index k - 2 + 4 ×
        // seed: with seed 0 row 2 gets index 0, "1", and with seed 1 row 17 gets index 19, "20".
        const int competence[] = {31, -1, 91, 32, 0};
        f.compBoxes[k - 1]->setCurrentIndex(k <= 5 ? competence[k - 1] : (k * 7 + seed * 13) % 92);
    }
    // Seed 1 gives a name with angle brackets, an ampersand and quotes of both kinds.
    f.Edit1->setText(seed == 0 ? QStringLiteral("tp_régulation")
                               : QStringLiteral("Montage <\"éolienne\"> & 'essai'"));
    // The scales include texts that are no number under the French locale, "2.25" and "<3>", and
    // an empty one: a save must write them as they are.
    const QStringList scales{QStringLiteral("0"), QStringLiteral("1,5"),  QStringLiteral("20"),
                             QString(),           QStringLiteral("2.25"), QStringLiteral("<3>")};
    for (int n = 1; n <= questionCount; ++n) {
        // Links run over -1 to 17, so some questions have no selection at all and some are
        // unlinked.
        f.linkBoxes[n - 1]->setCurrentIndex((n + seed * 5) % 19 - 1);
        QTableWidget* grid = f.questionGrid(n);
        const int row = questionplace(n).row;
        TForm2::setCellText(grid, row, scaleColumn, scales.at((n + seed) % scales.size()));
        // Every third label carries markup and an ampersand, e.g. question 3 gets "<b>3</b> & ça".
        TForm2::setCellText(grid, row, labelColumn,
                            n % 3 == 0 ? QStringLiteral("<b>%1</b> & ça").arg(n)
                                       : QStringLiteral("%1.a").arg(n));
    }
}

// Fields a file does not carry, set to something other than their start values.
void fillAssessment(TForm2& f) {
    // Each grade is "n mod 20" with ",5", levels take 0 to 2 in turn, and every other value is
    // moved away from a fresh window's.
    for (int n = 1; n <= questionCount; ++n)
        TForm2::setCellText(f.questionGrid(n), questionplace(n).row, gradeColumn,
                            QStringLiteral("%1,5").arg(n % 20));
    for (int i = 0; i < levelRows; ++i)
        f.levelGroups[i]->setItemIndex(i % 3);
    // The stored mark and its display are both set, since otherFields lists each of them.
    f.row16mark = 13.5f;
    f.iSevenSegmentAnalog3->setValue(13.5);
    f.iSlider2->setPosition(40);
    f.iSevenSegmentAnalog1->setValue(14.25);
    f.Edit2->setText(QStringLiteral("Durand"));
    f.Edit4->setText(QStringLiteral("Léa"));
}

// Writes fiche.xml, changed by `change`, into `dir`.
QString variant(const QTemporaryDir& dir, const Change& change) {
    // Starts from fiche.xml every time, so each case changes one thing only; an empty path comes
    // back when either file cannot be opened.
    QFile in(fixture);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QDomDocument document;
    document.setContent(in.readAll());
    // The change may address nodes by position; see rootChild.
    change(document);
    const QString path = dir.filePath(QStringLiteral("variante.xml"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    out.write(document.toByteArray());
    return path;
}

// childNodes counts every node kind, so an inserted comment takes a position of its own, as the
// "comment before note1" case relies on.
QDomNode rootChild(const QDomDocument& document, int position) {
    return document.documentElement().childNodes().at(position);
}

// Removes every child before adding the new text, so afterwards the node holds just that text,
// whether it was empty or not.
void setText(QDomNode node, const QString& text) {
    while (!node.firstChild().isNull())
        node.removeChild(node.firstChild());
    node.appendChild(node.ownerDocument().createTextNode(text));
}

// Captures by value, so the returned change stays usable after this call returns, e.g. inside a
// test data row.
Change setChildText(int position, int child, const QString& text) {
    return [=](QDomDocument& d) { setText(rootChild(d, position).childNodes().at(child), text); };
}

// A negative child removes the root's node at position itself; otherwise child number child of
// that node is removed.
Change removeChild(int position, int child) {
    return [=](QDomDocument& d) {
        QDomNode parent = child < 0 ? d.documentElement() : rootChild(d, position);
        parent.removeChild(child < 0 ? rootChild(d, position) : parent.childNodes().at(child));
    };
}

// A file system of its own, 64 KiB in memory (tmpfs), mounted on a folder for one test so that a
// disk can really be full or read-only; unmounted at the end.
class SmallDisk {
public:
    // Only stores the folder; nothing is mounted before mount() is called.
    explicit SmallDisk(const QString& folder) : folder_(folder) {}
    // Unmounts only what mount() mounted, so a failed mount is not followed by an umount of the
    // plain folder.
    ~SmallDisk() {
        if (mounted_)
            command({QStringLiteral("umount"), folder_});
    }
    // Not copyable, so the single unmount in the destructor runs once.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty once mounted, else what mount said.
    QString mount() {
        // mount runs as one process without a shell; 64 KiB holds a sheet yet is quickly filled.
        const QString failure =
            command({QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
                     QStringLiteral("-o"), QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder_});
        // mounted_ follows success; the destructor reads it.
        mounted_ = failure.isEmpty();
        return failure;
    }
    // Remounts the same file system read-only; empty on success, like mount.
    QString makeReadOnly() {
        return command(
            {QStringLiteral("mount"), QStringLiteral("-o"), QStringLiteral("remount,ro"), folder_});
    }
    // Writes zeros into `name` until the disk refuses more; true when no byte is left free.
    bool fill(const QString& name) {
        // Unbuffered, so each write reaches the file system and the loop ends at the first short
        // or failed write rather than at close.
        QFile zeros(folder_ + u'/' + name);
        if (!zeros.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray block(512, '\0');
        while (zeros.write(block) == block.size()) {
        }
        zeros.close();
        // Also confirms that no byte is left, so a later save really meets a full disk.
        return QStorageInfo(folder_).bytesFree() == 0;
    }

private:
    // Empty on success. A start failure, a 30-second timeout, a crash or a non-zero exit each give
    // the command line followed by the program's error output and Qt's error string, which the
    // test searches for permission errors.
    static QString command(const QStringList& arguments) {
        QProcess process;
        process.start(arguments.constFirst(), arguments.mid(1));
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return arguments.join(u' ') + QStringLiteral(": ") +
                   QString::fromLocal8Bit(process.readAllStandardError()).trimmed() + process.errorString();
        return QString();
    }

    QString folder_;
    bool mounted_ = false;
};

} // namespace

// Each slot drives real TForm2 windows through their buttons; a slot ending in _data supplies the
// rows of the slot with the same name.
class TestSheetFile : public QObject {
    Q_OBJECT

private slots:
    // The load dialog asks for XML with a title and the "xml" suffix; the save dialog has neither,
    // so no extension is added to a typed name, as writtenFileIsWellFormedUtf8 checks.
    void dialogsAndCancel_data() {
        QTest::addColumn<bool>("saving");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("chargement fiche activité") << false << "OpenDialog1"
                                                   << "ouvrir une fiche activité"
                                                   << "(*.xml);;Tous les fichiers (*)"
                                                   << "xml";
        QTest::newRow("sauvegarde fiche activité") << true << "SaveDialog1"
                                                   << ""
                                                   << "(*.xml);;Tous les fichiers (*)"
                                                   << "";
    }
    void dialogsAndCancel() {
        QFETCH(bool, saving);
        QFETCH(QString, name);
        Window w;
        fillSheet(w.form, 0);
        const QStringList before = fileFields(w.form) + otherFields(w.form);
        (saving ? w.form.Button6 : w.form.Button5)->click(); // no answer scripted: the user cancels

        // Exactly one dialog was shown, of the right kind and name; the cancel changes no field
        // and sets no sheet file.
        QCOMPARE(w.prompts.shown,
                 QStringList{(saving ? QStringLiteral("save: ") : QStringLiteral("open: ")) + name});
        const FileDialog& shown = w.prompts.dialogs.constFirst();
        // QTEST compares with the data column of that name.
        QTEST(shown.title, "title");
        QTEST(shown.filter, "filter");
        QTEST(shown.defaultSuffix, "suffix");
        QCOMPARE(fileFields(w.form) + otherFields(w.form), before);
        QVERIFY(!w.form.sheetFile);
    }

    // A fresh window's file holds its default values: coefficient "1", competence index 0 and each
    // question's number as its label.
    void freshSheetSavedAndLoadedBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vierge.xml"));
        Window fresh;
        fresh.save(path);
        QVERIFY(fresh.prompts.messages().isEmpty());
        QVERIFY(fresh.form.sheetFile);
        QStringList expected = expectedEntries(fresh.form);
        QVERIFY(expected.contains(QStringLiteral("competence1/coeff: 1")));
        QVERIFY(expected.contains(QStringLiteral("competence1/compet: 0")));
        QVERIFY(expected.contains(QStringLiteral("note46/numeroquestion: 46")));
        QCOMPARE(fileEntries(path), expected);

        // Loading fiche.xml first gives every field another value, so a field the fresh file
        // failed to set would show.
        Window other;
        other.load(fixture);
        other.load(path);
        QVERIFY(other.prompts.messages().isEmpty());
        QCOMPARE(fileFields(other.form), fileFields(fresh.form));
        const QStringList fields = fileFields(other.form);
        // These are a fresh window's defaults as the teacher sees them: an empty description,
        // "tpn1" as activity name, "NC" as competence, scale "0" and link 0.
        for (const char* entry :
             {"row 1 description: ", "row 17 active: no", "row 17 coefficient: 1", "row 17 competence: NC",
              "activity name: tpn1", "question 46 label: 46", "question 46 scale: 0", "question 46 link: 0"})
            QVERIFY2(fields.contains(QString::fromUtf8(entry)), entry);
    }

    void roundTripOfEveryField_data() {
        QTest::addColumn<int>("seed");
        // Seed 0 gives coefficients 1 to 16 and seed 1 gives 5 to 20, so together the two rows
        // cover every coefficient.
        QTest::newRow("coefficients 1 to 16") << 0;
        QTest::newRow("coefficients 5 to 20") << 1;
    }
    void roundTripOfEveryField() {
        QFETCH(int, seed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fiche.xml"));
        Window writer;
        fillSheet(writer.form, seed);
        writer.save(path);
        QCOMPARE(writer.prompts.messages(), QStringList());
        QVERIFY(writer.form.sheetFile);
        // The file is checked on its own first, then through a second window.
        QCOMPARE(fileEntries(path), expectedEntries(writer.form));

        Window reader;
        // The reader's assessment fields are set beforehand, so a load that touched any of them
        // would show.
        fillAssessment(reader.form);
        const QStringList assessment = otherFields(reader.form);
        reader.load(path);
        QCOMPARE(reader.prompts.messages(), QStringList());
        QVERIFY(reader.form.sheetFile);
        const QStringList fields = fileFields(reader.form);
        QCOMPARE(fields, fileFields(writer.form));
        QCOMPARE(otherFields(reader.form), assessment);
        // Spot checks that fillSheet's edge selections came back: index 31, no competence, no
        // coefficient, and the lowest or highest coefficient.
        QVERIFY(fields.contains(QStringLiteral("row 1 competence: C310")));
        QVERIFY(fields.contains(QStringLiteral("row 2 competence: none")));
        QVERIFY(fields.contains(QStringLiteral("row 1 coefficient: none")));
        QVERIFY(fields.contains(seed == 0 ? QStringLiteral("row 2 coefficient: 1")
                                          : QStringLiteral("row 17 coefficient: 20")));
    }

    // Texts that an XML reader or Qt would take for blanks only, or that start and end with such
    // characters: each field holding one is saved and loads back equal.
    void spaceLikeTextsLoadBackEqual_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no-break space") << QStringLiteral("\u00A0");
        QTest::newRow("three no-break spaces") << QStringLiteral("\u00A0\u00A0\u00A0");
        QTest::newRow("em space") << QStringLiteral("\u2003");
        QTest::newRow("ideographic space") << QStringLiteral("\u3000");
        QTest::newRow("narrow no-break space") << QStringLiteral("\u202F");
        QTest::newRow("ogham space mark") << QStringLiteral("\u1680");
        QTest::newRow("next line") << QStringLiteral("\u0085");
        QTest::newRow("line separator") << QStringLiteral("\u2028");
        QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
        QTest::newRow("tab and space") << QStringLiteral("\t ");
        QTest::newRow("newline") << QStringLiteral("\n");
        // No carriage return: XML reads every line end as a line feed, and the boxes and cells a
        // teacher types into hold none.
        QTest::newRow("blanks and line ends") << QStringLiteral(" \n\t\n ");
        QTest::newRow("mixed spaces") << QStringLiteral("\u00A0\t\u3000 \u2003\n");
        QTest::newRow("letter between no-break spaces") << QStringLiteral("\u00A0x\u00A0");
        QTest::newRow("letter between em spaces and tabs") << QStringLiteral("\u2003\tx\t\u2003");
        QTest::newRow("space then zero-width space") << QStringLiteral(" \u200B");
        QTest::newRow("zero-width no-break space") << QStringLiteral("\uFEFF");
    }
    void spaceLikeTextsLoadBackEqual() {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("espaces.xml"));
        Window writer;
        // One field of each kind holds the text: the activity name, row 5's description, question
        // 3's scale and question 33's label.
        writer.form.Edit1->setText(text);
        TForm2::setCellText(writer.form.StringGrid1, 4, 0, text); // row 5 description
        TForm2::setCellText(writer.form.questionGrid(3), questionplace(3).row, scaleColumn, text);
        TForm2::setCellText(writer.form.questionGrid(33), questionplace(33).row, labelColumn, text);
        writer.save(path);
        QCOMPARE(writer.prompts.messages(), QStringList());

        Window reader;
        reader.load(fixture); // every field starts with another text, so that a dropped one shows
        reader.load(path);
        QCOMPARE(reader.prompts.messages(), QStringList());
        // Each of the four must come back as the same characters, neither trimmed nor emptied.
        QCOMPARE(reader.form.Edit1->text(), text);
        QCOMPARE(TForm2::cellText(reader.form.StringGrid1, 4, 0), text);
        QCOMPARE(cell(reader.form, 3, scaleColumn), text);
        QCOMPARE(cell(reader.form, 33, labelColumn), text);
        // Every other field comes back as saved.
        QCOMPARE(fileFields(reader.form), fileFields(writer.form));
    }

    // A fresh row's coefficient box shows "1", weighs 1, and comes back as "1" from a saved sheet.
    void freshCoefficientCounts() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frais.xml"));
        Window writer;
        QCOMPARE(selection(writer.form.coeffBoxes[0]), QStringLiteral("1"));
        writer.form.rowChecks[0]->setChecked(true);
        writer.form.linkBoxes[0]->setCurrentIndex(1);
        TForm2::setCellText(writer.form.questionGrid(1), questionplace(1).row, gradeColumn,
                            QStringLiteral("15"));
        TForm2::setCellText(writer.form.questionGrid(1), questionplace(1).row, scaleColumn,
                            QStringLiteral("20"));
        // Row 1 with the untouched box weighs 1, so 15 of 20 alone gives 15.
        QCOMPARE(writer.form.notefinale(), 15.0);
        QCOMPARE(writer.prompts.messages(), QStringList());
        writer.save(path);

        Window reader;
        reader.load(fixture); // other coefficients
        // fiche.xml makes row 1 weigh 4, so the fresh file's "1" has to replace it.
        QCOMPARE(selection(reader.form.coeffBoxes[0]), QStringLiteral("4"));
        reader.load(path);
        QCOMPARE(reader.prompts.messages(), QStringList());
        for (int k = 1; k <= skillRows; ++k)
            QCOMPARE(selection(reader.form.coeffBoxes[k - 1]), QStringLiteral("1"));
    }

    // fiche.xml, written by hand, loads with no message and every field as fixtureFields describes
    // it.
    void handWrittenFileLoads() {
        Window w;
        w.load(fixture);
        QCOMPARE(w.prompts.messages(), QStringList());
        QVERIFY(w.form.sheetFile);
        QCOMPARE(fileFields(w.form), fixtureFields());
    }

    void rootWithAnotherName() {
        QTemporaryDir dir;
        // Only the root's name changes; the load still succeeds and fills every field, so the
        // reader does not check that name.
        const QString path = variant(dir, [](QDomDocument& d) { d.documentElement().setTagName("fiche"); });
        Window w;
        w.load(path);
        QCOMPARE(w.prompts.messages(), QStringList());
        QCOMPARE(fileFields(w.form), fixtureFields());
    }

    // Each row changes child number child of the root's node at position: in a competence element
    // 1 is coeff, 2 validation and 3 compet; in a note element 0 is bareme, 1 competence and 2
    // numeroquestion.
    void loadedValue_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("child");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        // Only the exact text "true" makes a row active: "True", "1" and "true " turn fiche.xml's
        // active row 1 off, while "true" turns its inactive row 3 on.
        QTest::newRow("validation True") << 0 << 2 << "True"
                                         << "row 1 active: no";
        QTest::newRow("validation 1") << 0 << 2 << "1"
                                      << "row 1 active: no";
        QTest::newRow("validation true with a blank") << 0 << 2 << "true "
                                                      << "row 1 active: no";
        QTest::newRow("validation true") << 2 << 2 << "true"
                                         << "row 3 active: yes";
        // Coefficients outside 1 to 20, down to the smallest int, leave the box with no selection.
        QTest::newRow("coeff 0") << 0 << 1 << "0"
                                 << "row 1 coefficient: none";
        QTest::newRow("coeff 21") << 0 << 1 << "21"
                                  << "row 1 coefficient: none";
        QTest::newRow("coeff -4") << 0 << 1 << "-4"
                                  << "row 1 coefficient: none";
        QTest::newRow("coeff smallest integer") << 0 << 1 << "-2147483648"
                                                << "row 1 coefficient: none";
        QTest::newRow("coeff 1") << 0 << 1 << "1"
                                 << "row 1 coefficient: 1";
        QTest::newRow("coeff 20") << 0 << 1 << "20"
                                  << "row 1 coefficient: 20";
        // The competence is an index into the box: 31 is "C310", 32 "C40", 30 "C39" and 91 "C99";
        // 92 and -1 give none.
        QTest::newRow("compet 31") << 1 << 3 << "31"
                                   << "row 2 competence: C310";
        QTest::newRow("compet 32") << 1 << 3 << "32"
                                   << "row 2 competence: C40";
        QTest::newRow("compet 30") << 1 << 3 << "30"
                                   << "row 2 competence: C39";
        QTest::newRow("compet 91") << 1 << 3 << "91"
                                   << "row 2 competence: C99";
        QTest::newRow("compet 92") << 1 << 3 << "92"
                                   << "row 2 competence: none";
        QTest::newRow("compet -1") << 1 << 3 << "-1"
                                   << "row 2 competence: none";
        // Links take 0 to 17, while 18 and -1 give none; position 19 is note1 and 64 is note46.
        QTest::newRow("skill link 17") << 19 << 1 << "17"
                                       << "question 1 link: 17";
        QTest::newRow("skill link 18") << 19 << 1 << "18"
                                       << "question 1 link: none";
        QTest::newRow("skill link -1") << 64 << 1 << "-1"
                                       << "question 46 link: none";
        // Texts with markup characters load as written: position 17 child 0 is the activity name,
        // 42 is note24 and 41 is note23.
        QTest::newRow("activity name") << 17 << 0 << "tp <pompe> & vanne"
                                       << "activity name: tp <pompe> & vanne";
        QTest::newRow("question 24 scale") << 42 << 0 << "7,25"
                                           << "question 24 scale: 7,25";
        QTest::newRow("question 23 label") << 41 << 2 << "23 bis"
                                           << "question 23 label: 23 bis";
    }
    void loadedValue() {
        QFETCH(int, position);
        QFETCH(int, child);
        QFETCH(QString, text);
        QFETCH(QString, field);
        QTemporaryDir dir;
        const QString path = variant(dir, setChildText(position, child, text));
        Window w;
        w.load(fixture); // every box starts with a selection, so that clearing one shows
        w.load(path);
        QCOMPARE(w.prompts.messages(), QStringList());
        QStringList expected = fixtureFields();
        // The expected list is fiche.xml's fields with only the changed one replaced, so any other
        // field moved by the change fails the comparison.
        replaceField(expected, field);
        QCOMPARE(fileFields(w.form), expected);
    }

    // An extra note inserted at position 19, before note1, feeds question 1, and every later
    // question takes the values fiche.xml gave the one before it: the reader goes by position, not
    // by tag name, and the last note is left over without a message.
    void extraElementShiftsLaterPositions() {
        QTemporaryDir dir;
        const QString path = variant(dir, [](QDomDocument& d) {
            QDomElement note = d.createElement(QStringLiteral("note0"));
            for (const char* name : {"bareme", "competence", "numeroquestion"})
                note.appendChild(d.createElement(QString::fromLatin1(name)));
            setText(note.childNodes().at(0), QStringLiteral("9"));
            setText(note.childNodes().at(1), QStringLiteral("5"));
            setText(note.childNodes().at(2), QStringLiteral("Q0"));
            d.documentElement().insertBefore(note, rootChild(d, 19));
        });
        Window w;
        w.load(path);
        QCOMPARE(w.prompts.messages(), QStringList());
        QStringList expected = fixtureFields();
        replaceField(expected, QStringLiteral("question 1 label: Q0"));
        replaceField(expected, QStringLiteral("question 1 scale: 9"));
        replaceField(expected, QStringLiteral("question 1 link: 5"));
        for (int n = 2; n <= questionCount; ++n) {
            replaceField(expected, QStringLiteral("question %1 label: %2").arg(n).arg(fixtureLabel(n - 1)));
            replaceField(expected, QStringLiteral("question %1 scale: %2").arg(n).arg(fixtureScale(n - 1)));
            replaceField(expected, QStringLiteral("question %1 link: %2").arg(n).arg(fixtureLink(n - 1)));
        }
        QCOMPARE(fileFields(w.form), expected);
    }

    // Each row breaks fiche.xml in one place and gives the exact message. The listed fields are
    // checked after the load: those the reader reached before the break keep the file's values,
    // and those after it hold a fresh sheet's values, such as "tpn1", "NC", link 0, scale 0 and
    // the question's number as label.
    void incompleteFile_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("fields"); // some fields after the failure
        const QString row17 = fixtureDescription(17);
        // A coefficient of "2,5" in row 5: the descriptions and active flags of every row are
        // already loaded and row 4's coefficient is 7, while from row 5 on the fresh values come
        // back.
        QTest::newRow("coefficient not an integer")
            << setChildText(4, 1, QStringLiteral("2,5")) << notAnInteger("2,5")
            << QStringList{
                   QStringLiteral("row 17 description: ") + row17, QStringLiteral("row 17 active: yes"),
                   QStringLiteral("row 4 coefficient: 7"),         QStringLiteral("row 5 coefficient: 1"),
                   QStringLiteral("activity name: tpn1"),          QStringLiteral("row 1 competence: NC")};
        // The link of note22, at position 40: question 21 keeps link 3 and question 22 falls back
        // to 0, while the name and competences already came from the file.
        QTest::newRow("skill link not an integer")
            << setChildText(40, 1, QStringLiteral("x")) << notAnInteger("x")
            << QStringList{QStringLiteral("activity name: ") + fixtureName,
                           QStringLiteral("row 17 competence: ") + fixtureCompetence(17),
                           QStringLiteral("question 21 link: 3"), QStringLiteral("question 22 link: 0"),
                           QStringLiteral("question 1 scale: 0")};
        // Without the compet of competence17, row 16's competence is loaded and row 17's falls
        // back to "NC", while the coefficients and the activity name are kept.
        QTest::newRow("competence17 without compet")
            << removeChild(16, 3)
            << "Fiche activité incomplète : l'élément « competence17 » en position 16 de la racine « tpn1 » "
               "n'a pas d'enfant en position 3."
            << QStringList{QStringLiteral("row 17 coefficient: 20"),
                           QStringLiteral("activity name: ") + fixtureName,
                           QStringLiteral("row 16 competence: ") + fixtureCompetence(16),
                           QStringLiteral("row 17 competence: NC"), QStringLiteral("question 1 link: 0")};
        // Without note46 at position 64, links load up to question 45, and the scales and labels
        // keep the fresh values.
        QTest::newRow("no note46")
            << removeChild(64, -1)
            << "Fiche activité incomplète : la racine « tpn1 » n'a pas d'enfant en position 64."
            << QStringList{QStringLiteral("question 45 link: 9"), QStringLiteral("question 46 link: 0"),
                           QStringLiteral("question 1 label: 1"), QStringLiteral("question 1 scale: 0")};
        // Without the numeroquestion of note46, question 46's scale is already loaded but its
        // label falls back to "46".
        QTest::newRow("note46 without numeroquestion")
            << removeChild(64, 2)
            << "Fiche activité incomplète : l'élément « note46 » en position 64 de la racine « tpn1 » "
               "n'a pas d'enfant en position 2."
            << QStringList{QStringLiteral("question 45 label: Q45"),
                           QStringLiteral("question 46 scale: ") + fixtureScale(46),
                           QStringLiteral("question 46 label: 46")};
        // A comment at position 19 is reported as a comment and stops the links before question 1.
        QTest::newRow("comment before note1")
            << Change([](QDomDocument& d) {
                   d.documentElement().insertBefore(d.createComment(QStringLiteral(" questions ")),
                                                    rootChild(d, 19));
               })
            << "Fiche activité incomplète : le commentaire en position 19 de la racine « tpn1 » "
               "n'a pas d'enfant en position 1."
            << QStringList{QStringLiteral("row 17 competence: ") + fixtureCompetence(17),
                           QStringLiteral("question 1 link: 0"), QStringLiteral("question 46 link: 0")};
        // An empty root fails at the very first position.
        QTest::newRow("empty root") << Change([](QDomDocument& d) {
            while (d.documentElement().hasChildNodes())
                d.documentElement().removeChild(d.documentElement().firstChild());
        }) << "Fiche activité incomplète : la racine « tpn1 » n'a pas d'enfant en position 0."
                                    << QStringList{QStringLiteral("row 1 description: "),
                                                   QStringLiteral("activity name: tpn1")};
    }
    void incompleteFile() {
        QFETCH(Change, change);
        QFETCH(QString, message);
        QFETCH(QStringList, fields);
        QTemporaryDir dir;
        const QString path = variant(dir, change);
        Window w;
        // Assessment fields are set first; a load that stops midway must still leave them alone.
        fillAssessment(w.form);
        const QStringList assessment = otherFields(w.form);
        w.load(path);
        QCOMPARE(w.prompts.messages(), QStringList{message});
        // sheetFile is still set after a load that stopped midway, unlike after a file that cannot
        // be read at all.
        QVERIFY(w.form.sheetFile);
        const QStringList after = fileFields(w.form);
        for (const QString& field : fields)
            QVERIFY2(after.contains(field), qPrintable(field));
        QCOMPARE(otherFields(w.form), assessment);
    }

    void unreadableFile_data() {
        QTest::addColumn<QString>("source");  // copied under a name with a percent sign; "" for none
        QTest::addColumn<QString>("message"); // how the message starts; %1 stands for the file's path
        // Each message must start with this text and the line of the error; the rest is left
        // unchecked.
        const QString invalid = QStringLiteral("Le fichier « %1 » n'est pas un document XML valide (ligne ");
        QTest::newRow("truncated") << "tronque.xml" << invalid + QStringLiteral("41, ");
        QTest::newRow("tag closed by another name") << "mal_forme.xml" << invalid + QStringLiteral("4, ");
        QTest::newRow("not XML") << "notes.csv" << invalid + QStringLiteral("1, ");
        QTest::newRow("missing file") << "" << QStringLiteral("Impossible de lire le fichier « %1 » : ");
    }
    void unreadableFile() {
        QFETCH(QString, source);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The name holds "%2" and "100%", so the message must carry the path as written, not as a
        // format string would change it.
        const QString path = dir.filePath(QStringLiteral("fiche %2 à 100%.xml"));
        // An empty source leaves no file at the path, which gives the missing-file case.
        QVERIFY(source.isEmpty() || QFile::copy(dataDir + u'/' + source, path));
        Window w;
        // Shown, so that the check at the end can tell the window stayed open.
        w.form.show();
        fillSheet(w.form, 1);
        fillAssessment(w.form);
        // Every field before the load, to prove that an unreadable file changes none of them.
        const QStringList before = fileFields(w.form) + otherFields(w.form);
        w.load(path);
        const QStringList messages = w.prompts.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.constFirst().startsWith(QString(message).replace(QStringLiteral("%1"), path)),
                 qPrintable(messages.constFirst()));
        QCOMPARE(fileFields(w.form) + otherFields(w.form), before);
        // sheetFile stays unset after a file that could not be read.
        QVERIFY(!w.form.sheetFile);
        QVERIFY(w.form.isVisible());
    }

    void saveFails_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("name");    // of the file, in the test's folder
        QTest::addColumn<QString>("message"); // %1 stands for the file's path
        // A folder that does not exist, then two texts no XML file can hold: U+0001 and a lone
        // high surrogate.
        QTest::newRow("missing folder")
            << ""
            << "absent/fiche.xml" << QStringLiteral("Impossible d'écrire le fichier « %1 » : ");
        QTest::newRow("control character")
            << QStringLiteral("a\u0001b") << "fiche.xml"
            << QStringLiteral(
                   "Le texte « a\uFFFDb » contient un caractère (U+0001) qu'un fichier XML ne peut "
                   "pas enregistrer.");
        // The message shows the bad character as U+FFFD and names its code point.
        QTest::newRow("lone surrogate")
            << (QStringLiteral("a") + QChar(0xD800)) << "fiche.xml"
            << (QStringLiteral("Le texte « a\uFFFD") +
                QStringLiteral(
                    " » contient un caractère (U+D800) qu'un fichier XML ne peut pas enregistrer."));
    }
    void saveFails() {
        QFETCH(QString, description);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        Window w;
        w.form.show();
        // Row 6's description carries the text; every other field keeps a fresh window's value.
        TForm2::setCellText(w.form.StringGrid1, 5, 0, description);
        w.save(path);
        const QStringList messages = w.prompts.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.constFirst().startsWith(QString(message).replace(QStringLiteral("%1"), path)),
                 qPrintable(messages.constFirst()));
        QVERIFY(!w.form.sheetFile);
        // No file, not even a partial one, is left at the path.
        QVERIFY(!QFile::exists(path));
        QVERIFY(w.form.isVisible());
    }

    // Saving over a sheet on a disk that is full, or read-only: the old file stays byte for byte,
    // no other file is left behind, and the message says why and what to do.
    void savingOverASheetFails_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message"); // %1 stands for the file's path
        QTest::newRow("full disk")
            << false
            << QStringLiteral(
                   "Impossible d'écrire le fichier « %1 » : le disque est plein. La fiche activité "
                   "n'a pas été enregistrée (un fichier existant reste tel qu'il était) : libérez de "
                   "la place sur le disque ou choisissez un autre dossier.");
        QTest::newRow("read-only disk")
            << true
            << QStringLiteral(
                   "Impossible d'écrire le fichier « %1 » : le disque est en lecture seule. La fiche "
                   "activité n'a pas été enregistrée (un fichier existant reste tel qu'il était) : "
                   "choisissez un dossier sur un disque où l'écriture est permise.");
    }
    void savingOverASheetFails() {
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        // Mounting needs root, so other users skip the test rather than fail it.
        if (geteuid() != 0)
            QSKIP("mounting a small disk of its own needs root");
        QTemporaryDir dir;
        // Declared after dir, so it is destroyed first and unmounts before the folder is removed.
        SmallDisk disk(dir.path());
        if (const QString failure = disk.mount(); !failure.isEmpty()) {
            // A system that forbids the mount skips the test; any other mount failure fails it
            // with mount's own words.
            if (failure.contains(QStringLiteral("permission denied"), Qt::CaseInsensitive) ||
                failure.contains(QStringLiteral("not permitted"), Qt::CaseInsensitive))
                QSKIP(
                    qPrintable(QStringLiteral("this system does not let the test mount a disk: ") + failure));
            QFAIL(qPrintable(failure));
        }
        const QString path = dir.filePath(QStringLiteral("fiche.xml"));
        Window first;
        fillSheet(first.form, 0);
        // The first save, on the still writable disk, writes the file that must survive.
        first.save(path);
        QCOMPARE(first.prompts.messages(), QStringList());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray before = saved.readAll();
        saved.close();
        // The UTF-8 bytes of "tp_régulation" show the first save really holds seed 0's sheet.
        QVERIFY(before.contains("tp_r\xc3\xa9gulation"));
        if (readOnly) {
            const QString failure = disk.makeReadOnly();
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        } else {
            QVERIFY(disk.fill(QStringLiteral("zeros")));
        }
        // Hidden files are included, so a temporary file left by the failing save would show in
        // the comparison below.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

        Window second;
        second.form.show();
        // Seed 1 gives other contents, so a partial overwrite could not match the old bytes by
        // chance.
        fillSheet(second.form, 1);
        second.save(path);
        QCOMPARE(second.prompts.messages(),
                 QStringList{QString(message).replace(QStringLiteral("%1"), path)});
        QVERIFY(!second.form.sheetFile);
        // saved was closed after the first read and is opened again to compare byte for byte.
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
        QVERIFY(second.form.isVisible());
    }

    // What no sheet can be is refused before it is parsed, at once: a file nested deeper than a
    // sheet, or far larger. The window is as it was.
    void refusedBeforeParsing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // %1 stands for the file's path
        // 80,000 nested elements, far beyond the 16 levels the message names.
        const int levels = 80000;
        QTest::newRow("80,000 levels")
            << QByteArray("<?xml version=\"1.0\"?>\n") + QByteArray("<a>").repeated(levels) +
                   QByteArray("</a>").repeated(levels)
            << QStringLiteral(
                   "Le fichier « %1 » n'est pas une fiche activité : ses éléments sont imbriqués sur "
                   "plus de 16 niveaux, alors qu'une fiche activité n'en a que 3. Choisissez le "
                   "fichier d'une fiche activité.");
        // The sheet of fiche.xml followed by a comment of 10 MiB: well-formed, but no sheet is that large.
        QFile sheet(fixture);
        // QVERIFY stops the data function when fiche.xml cannot be opened.
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        QTest::newRow("over 10 MiB")
            << sheet.readAll() + "<!--" + QByteArray(10 * 1024 * 1024, 'x') + "-->\n"
            << QStringLiteral(
                   "Le fichier « %1 » n'est pas une fiche activité : il fait plus de 10 Mo, alors "
                   "qu'une fiche activité n'en fait que quelques kilo-octets. Choisissez le fichier "
                   "d'une fiche activité.");
    }
    void refusedBeforeParsing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fiche.xml"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The whole content must reach the disk, or the case would test a shorter file.
        QCOMPARE(file.write(content), content.size());
        file.close();
        Window w;
        w.form.show();
        fillSheet(w.form, 1);
        const QStringList before = fileFields(w.form) + otherFields(w.form);
        QElapsedTimer elapsed;
        elapsed.start();
        w.load(path);
        // Parsing the deep file alone took most of a minute.
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(QString::number(elapsed.elapsed())));
        // The message names the path as written into it.
        QCOMPARE(w.prompts.messages(), QStringList{QString(message).replace(QStringLiteral("%1"), path)});
        QCOMPARE(fileFields(w.form) + otherFields(w.form), before);
        QVERIFY(!w.form.sheetFile);
    }

    void writtenFileIsWellFormedUtf8() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fiche")); // no extension is added
        Window w;
        fillSheet(w.form, 0);
        w.save(path);
        fillSheet(w.form, 1);
        w.save(path); // replaces the first file
        QCOMPARE(w.prompts.messages(), QStringList());
        // The save dialog has no default suffix, so nothing adds ".xml" either.
        QVERIFY(!QFile::exists(path + QStringLiteral(".xml")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The declaration names UTF-8, in lower case as written.
        QVERIFY(bytes.startsWith(R"(<?xml version="1.0" encoding="utf-8"?>)"));
        QVERIFY(bytes.contains("\xc3\x89l\xc3\xa9ment d'\xc3\xa9t\xc3\xa9")); // "Élément d'été" in UTF-8
        // The content is that of the second fill, so the first file was fully replaced.
        QCOMPARE(fileEntries(path), expectedEntries(w.form));

        // xmllint runs only when installed; an empty error output and a zero exit mean it found no
        // error.
        if (!QFile::exists(QStringLiteral("/usr/bin/xmllint")))
            QSKIP("xmllint is not installed");
        QProcess xmllint;
        xmllint.start(QStringLiteral("/usr/bin/xmllint"), {QStringLiteral("--noout"), path});
        QVERIFY(xmllint.waitForFinished());
        QCOMPARE(QString::fromUtf8(xmllint.readAllStandardError()), QString());
        QCOMPARE(xmllint.exitCode(), 0);
    }

    void savedFileKeepsTemplateTexts() {
        QTemporaryDir dir;
        // In fiche.xml, position 17 is competence18 and 18 is titretp: their coefficient,
        // validation, competence and title are changed.
        const QString loaded = variant(dir, [](QDomDocument& d) {
            setText(rootChild(d, 17).childNodes().at(1), QStringLiteral("9"));
            setText(rootChild(d, 17).childNodes().at(2), QStringLiteral("false"));
            setText(rootChild(d, 17).childNodes().at(3), QStringLiteral("12"));
            setText(rootChild(d, 18).firstChild(), QStringLiteral("bac pro"));
        });
        const QString saved = dir.filePath(QStringLiteral("sauvee.xml"));
        Window w;
        w.load(loaded);
        w.save(saved);
        QCOMPARE(w.prompts.messages(), QStringList());
        // After load and save, competence18 carries the loaded activity name beside the fixed 2,
        // true and 0, and titretp the fixed "tpcertif", whatever the loaded file held.
        const QStringList entries = fileEntries(saved);
        for (const QString& entry :
             {QStringLiteral("competence18/titre: ") + fixtureName, QStringLiteral("competence18/coeff: 2"),
              QStringLiteral("competence18/validation: true"), QStringLiteral("competence18/compet: 0"),
              QStringLiteral("titretp/titre: tpcertif")})
            QVERIFY2(entries.contains(entry), qPrintable(entry));
    }
};

// Creates the application and runs every private slot; the moc include is needed for the Q_OBJECT
// class defined in this file.
QTEST_MAIN(TestSheetFile)
#include "tst_sheetfile.moc"
