// The class workbook's main paths on a real LibreOffice Calc (headless): create a workbook, open
// it, record students, save it, open the .xls file again and read it back, transfer it into the
// activity table of the MariaDB server started for the test run, and leave through "exit". Then
// what goes wrong around it: a full disk, a file moved or replaced while open, a file another
// LibreOffice holds, a workbook linking to the web, an office a crashed Grille left running.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/process.h"
#include "formdriving.h"
#include "keptoffice.h"
#include "offices.h"
#include "requestlistener.h"
#include "scriptedprompts.h"
#include "testserver.h"
#include "workbook/automation.h"
#include "workbook/calc/calcspreadsheet.h"
#include "workbook/calc/unobridge.h"
#include "workbookfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <csignal>

namespace {

const QString reminder = QStringLiteral("confirm: warning: N'oubliez pas d'enregistrer l'élève dans la BDD");

// A headless office's options, every other one as it comes.
CalcOptions headlessOffice() {
    CalcOptions options;
    options.display = CalcOptions::Display::Headless;
    return options;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A disk of its own for the test: a tmpfs of `size` mounted on `folder` (made first), with
// `options` added ("ro"); "" once mounted, the failure otherwise.
QString mountDisk(const QString& folder, const QString& size) {
    QDir().mkpath(folder);
    QProcess mount;
    mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                          QStringLiteral("size=") + size, QStringLiteral("tmpfs"), folder});
    mount.waitForFinished();
    return mount.exitCode() == 0 ? QString() : QString::fromLocal8Bit(mount.readAllStandardError());
}

void remount(const QString& folder, const QString& options) {
    QProcess::execute(QStringLiteral("mount"),
                      {QStringLiteral("-o"), QStringLiteral("remount,") + options, folder});
}

void unmount(const QString& folder) {
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
}

// Writes into `folder` until its disk takes nothing more.
void fillDisk(const QString& folder) {
    QFile filler(folder + QStringLiteral("/remplissage"));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    for (const qsizetype size : {qsizetype(64 * 1024), qsizetype(1)}) {
        const QByteArray block(size, 'x');
        while (filler.write(block) == size) {
        }
    }
}

// An OpenDocument spreadsheet whose sheet "Feuil1" holds "NOM" in A1 and an image linked (not
// embedded) from `url`.
QByteArray workbookLinkingTo(const QString& url) {
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\">"
        "<office:body><office:spreadsheet><table:table table:name=\"Feuil1\"><table:shapes>"
        "<draw:frame draw:name=\"logo\" svg:x=\"1cm\" svg:y=\"1cm\" svg:width=\"2cm\" svg:height=\"2cm\">"
        "<draw:image xlink:href=\"" +
        url.toUtf8() +
        "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>"
        "</table:shapes><table:table-row><table:table-cell office:value-type=\"string\"><text:p>NOM</text:p>"
        "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document-content>\n";
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>\n";
    return storedZip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                      {"META-INF/manifest.xml", manifest},
                      {"content.xml", content}});
}

// The choice shown when saving `file` failed for `why`, with the buttons `buttons`.
QString failedSave(const QString& file, const QString& why, const QString& buttons) {
    return QStringLiteral(
               "choose: Classeur non enregistré: Le classeur « %1 » n'a pas été enregistré : %2\n\nLe "
               "classeur reste ouvert dans LibreOffice, avec les élèves enregistrés. Que voulez-vous "
               "faire ? [%3]")
        .arg(file, why, buttons);
}

const QString onlySave = QStringLiteral("*Enregistrer sous…|Réessayer");
const QString saveOrQuit = QStringLiteral("*Enregistrer sous…|Réessayer|Quitter sans enregistrer");

} // namespace

class TestCalcWorkbook : public QObject {
    Q_OBJECT

    TestServer server;
    QTemporaryDir folder;
    ScriptedPrompts prompts;
    std::unique_ptr<CalcAutomation> calc;
    std::unique_ptr<TForm2> form;

    Rows query(const QString& statement) { return server.query(statement); }
    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }
    void newWindow() {
        form.reset();
        calc = std::make_unique<CalcAutomation>(headlessOffice());
        form = std::make_unique<TForm2>(prompts, calc.get());
    }
    // Rows 1, 2 and 5 active with coefficient 1, levels TA, PA, NA: a final grade of 10. The sheet
    // is saved once, which the workbook commands require.
    void sheetWithRows125() {
        for (int row : {0, 1, 4}) {
            form->rowChecks[row]->setChecked(true);
            form->coeffBoxes[row]->setCurrentIndex(0);
        }
        form->levelGroups[0]->setItemIndex(0);
        form->levelGroups[1]->setItemIndex(1);
        form->levelGroups[4]->setItemIndex(2);
        prompts.files.enqueue(path("fiche.xml"));
        click(form->Button6);
    }
    void setGrade(int n, const QString& text) { ::setGrade(*form, n, text); }
    void recordInWorkbook(const QString& name, const QString& firstName) {
        ::recordInWorkbook(*form, prompts, name, firstName);
    }
    QString cell(const QString& address) { return form->sheet->range(address)->value(); }
    // The pipes of the offices of this test process that still run.
    static QSet<QByteArray> runningPipes() {
        QSet<QByteArray> pipes;
        for (const OfficeProcess& process : officeProcesses())
            pipes << process.pipe;
        return pipes;
    }
    // Ends the offices left to the user, as the teacher closing them would, and removes the
    // profiles they ran in.
    void endKeptOffices() {
        for (const pid_t pid : ourOffices())
            ::kill(pid, SIGKILL);
        QVERIFY(waitUntil([] { return ourOffices().isEmpty(); }));
        QDir profiles(folder.filePath(QStringLiteral("cache/grille")));
        for (const QString& kept : profiles.entryList({QStringLiteral("*.kept")}, QDir::Files)) {
            const QString profile = profiles.filePath(kept.chopped(5));
            QDir(profile).removeRecursively();
            QFile::remove(profile + QStringLiteral(".log"));
            QFile::remove(profiles.filePath(kept));
        }
    }

private slots:
    void initTestCase() {
        ignoreBrokenPipes();
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        // The offices' profiles go under the test's own folder.
        qputenv("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toUtf8());
        // Closing the window is not the end of the test run.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanupTestCase() {
        form.reset();
        calc.reset();
        QVERIFY(ourOffices().isEmpty());
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        query(QStringLiteral("DROP TABLE IF EXISTS tpcalc"));
        prompts = ScriptedPrompts();
        newWindow();
    }

    void createRecordSaveReopenTransfer() {
        sheetWithRows125();
        form->Edit1->setText(QStringLiteral("tpcalc"));

        // Create: the header lands in a real .xls file and the office is ended.
        prompts.files.enqueue(path("classe.xls"));
        click(form->Button7);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QFile created(path("classe.xls"));
        QVERIFY(created.open(QIODevice::ReadOnly));
        QCOMPARE(created.read(8), QByteArray::fromHex("d0cf11e0a1b11ae1"));
        created.close();
        QVERIFY(ourOffices().isEmpty());

        // Open and record two students.
        prompts.files.enqueue(path("classe.xls"));
        click(form->Button8);
        QVERIFY(form->openWorkbook);
        QCOMPARE(form->workbookRow, 3);
        setGrade(1, QStringLiteral("7,5"));
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        click(form->VrUpDown1->upButton());
        recordInWorkbook(QStringLiteral("Durand"), QString());
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(prompts.shown.count(reminder), 2);

        // Save and close: the office ends.
        click(form->Button11);
        QVERIFY(!form->openWorkbook);
        QVERIFY(ourOffices().isEmpty());

        // The saved file, opened again, holds the header and both rows.
        prompts.files.enqueue(path("classe.xls"));
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QStringList header{cell("A2"), cell("B2"), cell("C1"),  cell("D1"), cell("E1"),
                                 cell("F1"), cell("G1"), cell("AZ1"), cell("BA1")};
        QCOMPARE(header, (QStringList{"NOM", "PRENOM", "C1", "C2", "C5", "NOTE", "1", "46", ""}));
        QCOMPARE(form->sheet->rowValues(3, 1, 8),
                 (QStringList{"Martin", "Léa", "TA", "PA", "NA", "10", "7,5", "NA"}));
        QCOMPARE(form->sheet->rowValues(4, 1, 7),
                 (QStringList{"Durand", "NA", "TA", "PA", "NA", "10", "7,5"}));
        QCOMPARE(cell("A5"), QString());

        // Transfer into the activity table.
        click(form->Button_connect);
        click(form->Button4);
        prompts.confirmations.enqueue(true);
        click(form->Button14);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const Rows stored =
            query(QStringLiteral("SELECT Nom, Prenom, C1, C2, C3, C5, C16, C17, note, Q1, Q2 FROM "
                                 "tpcalc ORDER BY Nom"));
        QCOMPARE(stored,
                 (Rows{{"Durand", "NA", "TA", "PA", "PA", "NA", "0.00", "0.00", "10", "7,5", "NA"},
                       {"Martin", "Léa", "TA", "PA", "PA", "NA", "0.00", "0.00", "10", "7,5", "NA"}}));
        click(form->Button11);
        QVERIFY(ourOffices().isEmpty());
    }

    // The same class in each format: created, recorded into, saved, opened again and transferred,
    // the file on the disk being what its extension says at each save. A student's recording reads
    // the name column once and writes the row at once, whatever the format.
    void eachFormatFromCreationToTransfer_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::newRow("xls") << QStringLiteral("classe.xls") << "xls";
        QTest::newRow("ods") << QStringLiteral("classe.ods") << "ods";
        QTest::newRow("xlsx") << QStringLiteral("classe.xlsx") << "xlsx";
    }

    void eachFormatFromCreationToTransfer() {
        QFETCH(QString, name);
        QFETCH(QString, container);
        const QString file = folder.filePath(name);
        sheetWithRows125();
        form->Edit1->setText(QStringLiteral("tpcalc"));
        prompts.files.enqueue(file);
        click(form->Button7);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(workbookContainer(file), container);

        prompts.files.enqueue(file);
        click(form->Button8);
        QVERIFY(form->openWorkbook);
        setGrade(1, QStringLiteral("7,5"));
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        // A second student, and the first again: rows 4 and 3, each in a handful of calls.
        QList<long> calls;
        for (const char* surname : {"Durand", "Martin"}) {
            const long before = CalcAutomation::unoCalls();
            recordInWorkbook(QString::fromUtf8(surname), QString());
            calls << CalcAutomation::unoCalls() - before;
        }
        qInfo("UNO calls of a recording: %ld, %ld", calls[0], calls[1]);
        // The row, its column widths and the number format of its marks and grades: a dozen calls
        // (a row cell by cell would take over a hundred).
        QVERIFY2(calls[0] <= 12 && calls[1] <= 12,
                 qPrintable(QStringLiteral("%1 %2").arg(calls[0]).arg(calls[1])));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        click(form->Button11);
        QVERIFY(!form->openWorkbook);
        QCOMPARE(workbookContainer(file), container);

        prompts.files.enqueue(file);
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QStringList header{cell("A2"), cell("B2"), cell("C1"),  cell("D1"), cell("E1"),
                                 cell("F1"), cell("G1"), cell("AZ1"), cell("BA1")};
        QCOMPARE(header, (QStringList{"NOM", "PRENOM", "C1", "C2", "C5", "NOTE", "1", "46", ""}));
        QCOMPARE(form->sheet->rowValues(3, 1, 8),
                 (QStringList{"Martin", "NA", "TA", "PA", "NA", "10", "7,5", "NA"}));
        QCOMPARE(form->sheet->rowValues(4, 1, 8),
                 (QStringList{"Durand", "NA", "TA", "PA", "NA", "10", "7,5", "NA"}));
        QCOMPARE(form->sheet->rowValues(3, 52, 2), (QStringList{"NA", ""}));
        QCOMPARE(cell("A5"), QString());
        // The saved file holds the final grade and the grades as numbers shown with two decimals,
        // the names, the levels and "NA" as texts.
        const auto storage = [&](const char* address) {
            return std::dynamic_pointer_cast<CalcRange>(form->sheet->range(QString::fromLatin1(address)))
                ->storage();
        };
        QCOMPARE(storage("F3"), QStringLiteral("VALUE 0,00"));
        QCOMPARE(storage("G4"), QStringLiteral("VALUE 0,00"));
        for (const char* text : {"A3", "B3", "C3", "E4", "H3", "AZ4"})
            QVERIFY2(storage(text).startsWith(QStringLiteral("TEXT ")), text);
        // The skill rows' and the questions' columns are 5 characters wide, the final grade's 10;
        // the name columns keep their 15.
        const auto width = [&](const char* address) {
            return std::dynamic_pointer_cast<CalcRange>(form->sheet->range(QString::fromLatin1(address)))
                ->columnWidthHundredthsMm();
        };
        QVERIFY2(qAbs(width("F3") - 2 * width("C3")) <= 4 && qAbs(width("AZ3") - width("C3")) <= 2 &&
                     qAbs(width("A3") - 3 * width("C3")) <= 6,
                 qPrintable(QStringLiteral("%1 %2 %3 %4")
                                .arg(width("A3"))
                                .arg(width("C3"))
                                .arg(width("F3"))
                                .arg(width("AZ3"))));

        click(form->Button_connect);
        click(form->Button4);
        prompts.confirmations.enqueue(true);
        click(form->Button14);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, C1, C2, C3, C5, C16, C17, note, Q1, Q2, Q46 FROM "
                                      "tpcalc ORDER BY Nom")),
                 (Rows{{"Durand", "NA", "TA", "PA", "PA", "NA", "0.00", "0.00", "10", "7,5", "NA", "NA"},
                       {"Martin", "NA", "TA", "PA", "PA", "NA", "0.00", "0.00", "10", "7,5", "NA", "NA"}}));
        click(form->Button11);
        QCOMPARE(workbookContainer(file), container);
    }

    // A workbook whose marks are texts, as earlier versions wrote them, and one whose marks are
    // numbers, as the recording writes them now, transfer the same rows, in each format.
    void textAndNumberWorkbooksTransferTheSame_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("xls") << QStringLiteral("xls");
        QTest::newRow("ods") << QStringLiteral("ods");
        QTest::newRow("xlsx") << QStringLiteral("xlsx");
    }
    void textAndNumberWorkbooksTransferTheSame() {
        QFETCH(QString, extension);
        sheetWithRows125();
        form->Edit1->setText(QStringLiteral("tpcalc"));
        const QStringList row{"Martin",           "Léa", "TA", "PA", "NA",
                              "13,3333333333333", "7,5", "12", "NA", "0,25"};
        const Rows expected{{"Martin", "Léa", "TA", "PA", "NA", "13,3", "7,5", "12", "NA", "0,25"}};
        const QString select =
            QStringLiteral("SELECT Nom, Prenom, C1, C2, C5, note, Q1, Q2, Q3, Q4 FROM tpcalc");
        click(form->Button_connect);
        for (const bool numbers : {false, true}) {
            const QString file =
                folder.filePath(QStringLiteral("%1.%2").arg(numbers ? "nombres" : "textes", extension));
            {
                const std::shared_ptr<SpreadsheetApplication> office = calc->create();
                const std::shared_ptr<Workbook> workbook = office->workbooks()->add();
                const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
                if (numbers) {
                    QList<CellValue> cells;
                    for (int i = 0; i < row.size(); ++i)
                        cells << (i < 5 ? CellValue{row[i], std::nullopt} : cellvalue(row[i]));
                    sheet->setRowCells(3, 1, cells);
                } else {
                    sheet->setRowValues(3, 1, row);
                }
                workbook->close(true, file);
                office->quit();
            }
            prompts.files.enqueue(file);
            click(form->Button8);
            QVERIFY(form->openWorkbook);
            QCOMPARE(std::dynamic_pointer_cast<CalcRange>(form->sheet->range(QStringLiteral("F3")))
                         ->storage()
                         .section(QLatin1Char(' '), 0, 0),
                     numbers ? QStringLiteral("VALUE") : QStringLiteral("TEXT"));
            query(QStringLiteral("DROP TABLE IF EXISTS tpcalc"));
            click(form->Button4);
            prompts.confirmations.enqueue(true);
            click(form->Button14);
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
            QCOMPARE(query(select), expected);
            click(form->Button11);
            QVERIFY(ourOffices().isEmpty());
        }
    }

    void exitSavesAndEndsTheOffice() {
        sheetWithRows125();
        prompts.files.enqueue(path("sortie.xls"));
        click(form->Button7);
        prompts.files.enqueue(path("sortie.xls"));
        click(form->Button8);
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        click(form->Button_connect);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->exit1->trigger();
        QVERIFY(!form->isVisible());
        QVERIFY(!form->database().attempted());
        QVERIFY(ourOffices().isEmpty());
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));

        // The recording was saved with the workbook.
        newWindow();
        prompts.files.enqueue(path("sortie.xls"));
        click(form->Button8);
        QCOMPARE(cell("A3"), QStringLiteral("Martin"));
        click(form->Button11);
    }

    // The close box leaves the office and its workbook running for the teacher, who saves there;
    // Grille itself ends at once, and a later start works beside that office.
    void closeBoxLeavesTheWorkbookToTheTeacher() {
        sheetWithRows125();
        prompts.files.enqueue(path("gardé.xls"));
        click(form->Button7);
        prompts.files.enqueue(path("gardé.xls"));
        click(form->Button8);
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QSet<QByteArray> kept = runningPipes();
        QCOMPARE(kept.size(), 1);

        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QElapsedTimer ending;
        ending.start();
        QVERIFY(form->close());
        form.reset();
        calc.reset();
        // Grille's own end waits on no office (ending one takes seconds, and ~20 s with an
        // unsaved workbook).
        QVERIFY2(ending.elapsed() < 3000, qPrintable(QString::number(ending.elapsed())));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(runningPipes(), kept);

        // A later start beside it: another workbook created, its own office started and ended.
        newWindow();
        sheetWithRows125();
        prompts.files.enqueue(path("autre.xls"));
        click(form->Button7);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QVERIFY(QFile::exists(path("autre.xls")));
        QCOMPARE(runningPipes(), kept);

        // The teacher saves in the office left open: the file holds the row.
        const QString failure = saveKeptDocuments(*kept.begin());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        endKeptOffices();
        prompts.files.enqueue(path("gardé.xls"));
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(form->sheet->rowValues(3, 1, 3), (QStringList{"Martin", "Léa", "TA"}));
        click(form->Button11);
    }

    // A workbook without a sheet "Feuil1" (here a text file, whose one sheet Calc names after it):
    // neither the recording nor the transfer writes anything, and both say which sheet is missing.
    void workbookWithoutFeuil1() {
        sheetWithRows125();
        form->Edit1->setText(QStringLiteral("tpcalc"));
        QFile text(path("autre.csv"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("X\n");
        text.close();
        click(form->Button_connect);
        click(form->Button4);
        prompts.files.enqueue(path("autre.csv"));
        click(form->Button8);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().at(0).contains(QStringLiteral("« Feuil1 »")));
        QVERIFY(form->openWorkbook);
        prompts.clear();

        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        prompts.confirmations.enqueue(true);
        click(form->Button14);
        const QString missing =
            QStringLiteral("Le classeur « %1 » n'a pas de feuille « Feuil1 » : ").arg(path("autre.csv"));
        QCOMPARE(prompts.messages(), (QStringList{missing + QStringLiteral("l'élève n'y est pas enregistré"),
                                                  missing + QStringLiteral("rien n'est transféré")}));
        const std::shared_ptr<Worksheet> only = form->openWorkbook->worksheets(QStringLiteral("autre"));
        QCOMPARE(only->rowValues(1, 1, 3), (QStringList{"X", "", ""}));
        QCOMPARE(only->rowValues(3, 1, 3), (QStringList{"", "", ""}));
        QVERIFY(query(QStringLiteral("SELECT Nom FROM tpcalc")).empty());
        click(form->Button11);
        QVERIFY(ourOffices().isEmpty());
    }

    // "enregistrement fichier" ends the office that holds the open workbook, not the one a failed
    // creation left running after it.
    void saveEndsTheOfficeOfTheWorkbook() {
        sheetWithRows125();
        prompts.files.enqueue(path("tenu.xls"));
        click(form->Button7);
        prompts.files.enqueue(path("tenu.xls"));
        click(form->Button8);
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        const QSet<QByteArray> holding = runningPipes();
        QCOMPARE(holding.size(), 1);

        // The creation fails where its file would go (under a file), after its office started.
        prompts.files.enqueue(path("tenu.xls/nouveau.xls"));
        click(form->Button7);
        QCOMPARE(prompts.messages().size(), 1);
        QCOMPARE(runningPipes().size(), 2);

        click(form->Button11);
        QCOMPARE(prompts.messages().size(), 1);
        const QSet<QByteArray> left = runningPipes();
        QVERIFY(!left.intersects(holding));
        QCOMPARE(left.size(), 1);

        prompts.files.enqueue(path("tenu.xls"));
        click(form->Button8);
        QCOMPARE(cell("A3"), QStringLiteral("Martin"));
        click(form->Button11);
    }

    // While LibreOffice starts, the window keeps painting under a wait cursor, a progress dialog
    // says what is being done, and a click on another command starts nothing.
    void windowPaintsWhileTheOfficeStarts() {
        sheetWithRows125();
        prompts.files.enqueue(path("attente.xls"));
        click(form->Button7);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        prompts.clear();

        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } counter;
        form->centralWidget()->installEventFilter(&counter);
        int ticks = 0;
        int paintsSeen = 0;
        bool waitCursor = false;
        QString dialogText;
        bool clickedMeanwhile = false;
        QElapsedTimer started;
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!form->openWorkbook) {
                ++ticks;
                paintsSeen = counter.paints;
                form->centralWidget()->update();
                const QCursor* cursor = QApplication::overrideCursor();
                waitCursor = waitCursor || (cursor && cursor->shape() == Qt::WaitCursor);
                if (auto* dialog = form->findChild<QProgressDialog*>(); dialog && dialog->isVisible())
                    dialogText = dialog->labelText();
                if (started.elapsed() > 200 && !clickedMeanwhile) {
                    clickedMeanwhile = true;
                    QTest::mouseClick(form->Button7, Qt::LeftButton);
                }
            }
        });
        prompts.files.enqueue(path("attente.xls"));
        started.start();
        timer.start();
        click(form->Button8);
        const qint64 startMs = started.elapsed();
        timer.stop();
        QVERIFY(form->openWorkbook);
        QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(startMs)));
        QVERIFY2(paintsSeen >= 3, qPrintable(QString::number(paintsSeen)));
        QVERIFY(waitCursor);
        QVERIFY(dialogText.startsWith(QStringLiteral("Démarrage de LibreOffice")) ||
                dialogText.startsWith(QStringLiteral("Ouverture du classeur")));
        QVERIFY(clickedMeanwhile);
        // The click on "Création fichier excel" opened no dialog.
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("open: OpenDialog2")});
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!form->findChild<QProgressDialog*>());
        click(form->Button11);
    }

    void exitWithTheOfficeGone() {
        sheetWithRows125();
        prompts.files.enqueue(path("perdu.xls"));
        click(form->Button7);
        prompts.files.enqueue(path("perdu.xls"));
        click(form->Button8);
        QVERIFY(form->openWorkbook);
        for (pid_t pid : ourOffices())
            ::kill(pid, SIGKILL);
        QTRY_VERIFY(ourOffices().isEmpty());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        prompts.clear();
        form->exit1->trigger();
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("Excel déja enregistré")});
        QVERIFY(!form->isVisible());
    }

    // "exit" on a full disk: the office and the workbook stay, with the row, and the teacher
    // chooses. Tried again and cancelled, the window stays open and the file on the disk is whole;
    // then either quitting is asked about (No, the default) and the workbook is saved elsewhere,
    // or the workbook is left to LibreOffice, where the teacher saves it once there is room.
    void fullDiskAtExit_data() {
        QTest::addColumn<bool>("leave");
        QTest::newRow("saved elsewhere") << false;
        QTest::newRow("left to LibreOffice") << true;
    }

    void fullDiskAtExit() {
        QFETCH(bool, leave);
        const QString disk = path("petit-disque");
        if (const QString failure = mountDisk(disk, QStringLiteral("4m")); !failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + failure));
        const auto unmounting = qScopeGuard([&] { unmount(disk); });
        const QString file = disk + QStringLiteral("/classe.xls");
        sheetWithRows125();
        prompts.files.enqueue(file);
        click(form->Button7);
        prompts.files.enqueue(file);
        click(form->Button8);
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QByteArray saved = contentOf(file);
        fillDisk(disk);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QSet<QByteArray> office = runningPipes();
        QCOMPARE(office.size(), 1);

        prompts.clear();
        prompts.choices << 1 << -1; // « Réessayer », then Cancel
        form->exit1->trigger();
        const QString full = failedSave(
            file,
            QStringLiteral(
                "le disque est plein. Libérez de la place sur le disque ou enregistrez-le ailleurs."),
            saveOrQuit);
        QCOMPARE(prompts.shown, (QStringList{full, full}));
        // LibreOffice's own text on request.
        QVERIFY2(prompts.details.value(0).contains(QStringLiteral("impl_store")),
                 qPrintable(prompts.details.value(0)));
        QVERIFY(form->isVisible());
        QVERIFY(form->openWorkbook);
        QCOMPARE(runningPipes(), office);
        QCOMPARE(form->sheet->rowValues(3, 1, 3), (QStringList{"Martin", "Léa", "TA"}));
        QCOMPARE(contentOf(file), saved);

        prompts.clear();
        const QString question =
            QStringLiteral("confirm: Classeur non enregistré: Quitter Grille sans enregistrer le "
                           "classeur « %1 » ? Il reste ouvert dans LibreOffice, où vous "
                           "pourrez l'enregistrer vous-même.")
                .arg(file);
        if (leave) {
            prompts.choices << 2; // « Quitter sans enregistrer »
            prompts.confirmations << true;
            form->exit1->trigger();
            QCOMPARE(prompts.shown, (QStringList{full, question}));
            QVERIFY(!form->isVisible());
            QVERIFY(!form->database().attempted());
            form.reset();
            calc.reset();
            QCOMPARE(runningPipes(), office);
            // Room made, the teacher saves in LibreOffice: the row is in the file.
            QVERIFY(QFile::remove(disk + QStringLiteral("/remplissage")));
            const QString failure = saveKeptDocuments(*office.begin());
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            endKeptOffices();
            newWindow();
            prompts.files.enqueue(file);
        } else {
            const QString elsewhere = path("ailleurs.xls");
            QFile::remove(elsewhere);
            prompts.choices << 2 << 0; // « Quitter sans enregistrer » (then No), « Enregistrer sous… »
            prompts.files.enqueue(elsewhere);
            form->exit1->trigger();
            QCOMPARE(prompts.shown, (QStringList{full, question, full, QStringLiteral("save: SaveDialog2")}));
            QVERIFY(!form->isVisible());
            QVERIFY(ourOffices().isEmpty());
            newWindow();
            prompts.files.enqueue(elsewhere);
        }
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(form->sheet->rowValues(3, 1, 3), (QStringList{"Martin", "Léa", "TA"}));
        click(form->Button11);
        QVERIFY(ourOffices().isEmpty());
    }

    // The file of the open workbook moved away, replaced by a folder or rewritten by another
    // program: "enregistrement fichier" says so before LibreOffice is asked anything (it would ask
    // in a dialog of its own whether to write over it), and writes nothing; "exit" then saves it
    // under the name the teacher chooses, the original name included once the file has gone.
    void workbookChangedOnTheDisk_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("saveAs");
        QTest::newRow("moved away") << "move"
                                    << "le fichier n'est plus là (déplacé, renommé ou supprimé depuis son "
                                       "ouverture). Enregistrez-le sous le nom de votre choix."
                                    << "changé.xls";
        QTest::newRow("replaced by a folder") << "folder"
                                              << "un dossier porte maintenant ce nom. Enregistrez-le sous un "
                                                 "autre nom."
                                              << "changé-2.xls";
        QTest::newRow("rewritten by another program")
            << "rewrite"
            << "le fichier a été modifié ou remplacé par un autre programme depuis son ouverture, et "
               "l'enregistrer l'écraserait. Enregistrez-le sous un autre nom."
            << "changé-3.xls";
    }

    void workbookChangedOnTheDisk() {
        QFETCH(QString, change);
        QFETCH(QString, why);
        QFETCH(QString, saveAs);
        const QString file = folder.filePath(QStringLiteral("changé.xls"));
        const QString target = folder.filePath(saveAs);
        QDir(file).removeRecursively();
        QFile::remove(file);
        sheetWithRows125();
        prompts.files.enqueue(file);
        click(form->Button7);
        prompts.files.enqueue(file);
        click(form->Button8);
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        const QString moved = folder.filePath(QStringLiteral("déplacé.xls"));
        QFile::remove(moved);
        if (change == QLatin1String("move")) {
            QVERIFY(QFile::rename(file, moved));
        } else if (change == QLatin1String("folder")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkdir(file));
        } else {
            QFile other(file);
            QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
            other.write("le classeur d'un collègue");
        }
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        prompts.clear();
        click(form->Button11);
        QCOMPARE(prompts.shown, QStringList{failedSave(file, why, onlySave)});
        QVERIFY(form->openWorkbook);
        QCOMPARE(runningPipes().size(), 1);
        if (change == QLatin1String("rewrite"))
            QCOMPARE(contentOf(file), QByteArray("le classeur d'un collègue"));

        prompts.clear();
        prompts.choices << 0;
        prompts.files.enqueue(target);
        form->exit1->trigger();
        QCOMPARE(prompts.shown,
                 (QStringList{failedSave(file, why, saveOrQuit), QStringLiteral("save: SaveDialog2")}));
        QVERIFY(!form->isVisible());
        QVERIFY(ourOffices().isEmpty());
        if (change == QLatin1String("rewrite"))
            QCOMPARE(contentOf(file), QByteArray("le classeur d'un collègue"));
        newWindow();
        prompts.files.enqueue(target);
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(form->sheet->rowValues(3, 1, 3), (QStringList{"Martin", "Léa", "TA"}));
        click(form->Button11);
        QDir(file).removeRecursively();
    }

    // A workbook another LibreOffice holds (its lock file beside it, written by the test or by a
    // second real office) or that would open read-only is refused at once, and nothing is opened:
    // no dialog of LibreOffice's is waited on. The lock file of an office of ours that has ended
    // holds nothing.
    void workbookHeldElsewhere_data() {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("message");
        const QString elsewhere = QStringLiteral(
            "Ce classeur est déjà ouvert dans LibreOffice : fermez-le ou ouvrez-en une copie.");
        QTest::newRow("a lock file") << "lock" << elsewhere;
        QTest::newRow("a second office") << "office" << elsewhere;
        QTest::newRow("a read-only disk")
            << "read-only"
            << "Le classeur « %1 » ne s'ouvre qu'en lecture seule : les élèves ne pourraient pas y être "
               "enregistrés. Ouvrez-en une copie placée dans un dossier où vous pouvez écrire.";
        QTest::newRow("the lock of an ended office of ours") << "ours" << QString();
    }

    void workbookHeldElsewhere() {
        QFETCH(QString, holder);
        QFETCH(QString, message);
        sheetWithRows125();
        QString file = path("tenu.xls");
        const QString disk = path("disque-protégé");
        const auto unmounting = qScopeGuard([&] {
            if (holder == QLatin1String("read-only"))
                unmount(disk);
        });
        if (holder == QLatin1String("read-only")) {
            if (const QString failure = mountDisk(disk, QStringLiteral("4m")); !failure.isEmpty())
                QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + failure));
            file = disk + QStringLiteral("/tenu.xls");
        }
        QFile::remove(file);
        prompts.files.enqueue(file);
        click(form->Button7);
        QVERIFY(QFile::exists(file));
        const QString lock = QFileInfo(file).absolutePath() + QStringLiteral("/.~lock.tenu.xls#");
        const auto writeLock = [&](const QString& profile) {
            QFile lockFile(lock);
            QVERIFY(lockFile.open(QIODevice::WriteOnly));
            lockFile.write(QStringLiteral("Mme Autre,autre,poste-12,13.12.2026 10:00,%1;\n")
                               .arg(QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded()))
                               .toUtf8());
        };
        CalcAutomation second(headlessOffice());
        std::shared_ptr<Workbook> held;
        if (holder == QLatin1String("lock"))
            writeLock(QStringLiteral("/home/autre/.config/libreoffice/4"));
        else if (holder == QLatin1String("ours"))
            writeLock(folder.filePath(QStringLiteral("cache/grille/lo-profile-999999999")));
        else if (holder == QLatin1String("office"))
            held = second.create()->workbooks()->open(file);
        else
            remount(disk, QStringLiteral("ro"));
        QVERIFY(QFileInfo::exists(lock) == (holder != QLatin1String("read-only")));

        prompts.clear();
        prompts.files.enqueue(file);
        click(form->Button8);
        if (message.isEmpty()) {
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
            QVERIFY(form->openWorkbook);
            click(form->Button11);
            QVERIFY(!QFileInfo::exists(lock));
            return;
        }
        QCOMPARE(prompts.messages(),
                 QStringList{message.contains(QLatin1String("%1")) ? message.arg(file) : message});
        QVERIFY(!form->openWorkbook);
        if (holder != QLatin1String("read-only"))
            QVERIFY2(prompts.details.value(0).contains(lock), qPrintable(prompts.details.value(0)));
        QFile::remove(lock);
        if (held)
            held->close(false, QString());
    }

    // Opening a workbook that links an image from the web fetches nothing: the web server the link
    // names never hears from LibreOffice, neither at the opening nor at the save.
    void openingFetchesNothing() {
        const RequestListener listener;
        QVERIFY(listener.port() != 0);
        const QString file = path("lien.ods");
        QFile linked(file);
        QVERIFY(linked.open(QIODevice::WriteOnly | QIODevice::Truncate));
        linked.write(workbookLinkingTo(QStringLiteral("http://127.0.0.1:%1/logo.png").arg(listener.port())));
        linked.close();
        sheetWithRows125();
        prompts.files.enqueue(file);
        click(form->Button8);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(cell("A1"), QStringLiteral("NOM"));
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        // Time for a fetch that LibreOffice would do after the opening.
        QTest::qWait(1500);
        QCOMPARE(listener.requests(), QStringList());
        click(form->Button11);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(listener.requests(), QStringList());
    }

    // A Grille killed while its office showed unsaved rows: the next start hands that office over
    // to the teacher, with the marker that spares it, and says so; an office left with nothing
    // unsaved is ended.
    void officeOfACrashedGrille() {
        // The Grille that started them is gone: its pid names no process any more.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForFinished());
        const QString dead = QString::number(gone.processId());
        const QString profiles = folder.filePath(QStringLiteral("cache/grille"));
        calc::localContext(); // the test's own UNO connections need LibreOffice's registries
        struct Left {
            QString profile;
            QByteArray pipe;
            qint64 pid = 0;
        };
        Left unsaved{QStringLiteral("%1/lo-profile-%2").arg(profiles, dead),
                     "grille-" + dead.toLatin1() + "-0badf00d-1"};
        Left saved{QStringLiteral("%1/lo-profile-%2-1").arg(profiles, dead),
                   "grille-" + dead.toLatin1() + "-0badf00d-2"};
        const auto killLeft = qScopeGuard([&] {
            for (const Left* left : {&unsaved, &saved}) {
                for (const pid_t pid : processIds())
                    if (processCommandLine(pid).contains(left->pipe))
                        ::kill(pid, SIGKILL);
                QDir(left->profile).removeRecursively();
                QFile::remove(left->profile + QStringLiteral(".kept"));
            }
        });
        QString failure = startLeftOffice(unsaved.profile, unsaved.pipe, true, &unsaved.pid);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = startLeftOffice(saved.profile, saved.pipe, false, &saved.pid);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const auto runs = [](const QByteArray& pipe) {
            const QList<pid_t> pids = processIds();
            return std::any_of(pids.begin(), pids.end(), [&](pid_t pid) {
                return processCommandLine(pid).contains("name=" + pipe + ";");
            });
        };
        QVERIFY(runs(unsaved.pipe) && runs(saved.pipe));

        // The next Grille's first office.
        newWindow();
        sheetWithRows125();
        prompts.clear();
        prompts.files.enqueue(path("après.xls"));
        click(form->Button7);
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("Un classeur ouvert avant l'arrêt brutal de Grille "
                                            "est resté ouvert dans LibreOffice : "
                                            "enregistrez-le.")});
        QVERIFY(QFile::exists(path("après.xls")));
        QVERIFY(waitUntil([&] { return !runs(saved.pipe); }));
        QVERIFY(runs(unsaved.pipe));
        QVERIFY(QFileInfo::exists(unsaved.profile + QStringLiteral(".kept")));
        QVERIFY(QFileInfo(unsaved.profile).isDir());

        // A later start spares it and says nothing more.
        newWindow();
        sheetWithRows125();
        prompts.clear();
        prompts.files.enqueue(path("après.xls"));
        click(form->Button7);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QVERIFY(runs(unsaved.pipe));
    }
};

QTEST_MAIN(TestCalcWorkbook)
#include "tst_calcworkbook.moc"
