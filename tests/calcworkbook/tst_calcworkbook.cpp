// The class workbook's main paths on a real LibreOffice Calc (headless): create a workbook, open
// it, record students, save it, open the .xls file again and read it back, transfer it into the
// activity table of the MariaDB server started for the test run, and leave through "exit".
#include "app/instruments.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "keptoffice.h"
#include "offices.h"
#include "scriptedprompts.h"
#include "testserver.h"
#include "workbook/automation.h"
#include "workbook/calc/calcspreadsheet.h"
#include "workbookfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>

namespace {

const QString reminder = QStringLiteral("confirm: warning: N'oubliez pas d'enregistrer l'élève dans la BDD");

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
        calc = std::make_unique<CalcAutomation>(CalcOptions{CalcOptions::Display::Headless});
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
        QVERIFY2(calls[0] <= 10 && calls[1] <= 10,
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
        // Every column from C on is 5 characters wide, the final grade's included, as wide as a
        // question's; the name columns keep their 15.
        const auto width = [&](const char* address) {
            return std::dynamic_pointer_cast<CalcRange>(form->sheet->range(QString::fromLatin1(address)))
                ->columnWidthHundredthsMm();
        };
        QVERIFY2(qAbs(width("F3") - width("C3")) <= 2 && qAbs(width("AZ3") - width("C3")) <= 2 &&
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
};

QTEST_MAIN(TestCalcWorkbook)
#include "tst_calcworkbook.moc"
