// The class workbook: its layout, creating, opening, saving and leaving it, recording students in
// it and transferring it into an activity table. The spreadsheet is the in-memory backend; the
// transfer runs against the MariaDB server started for the test run.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "expectedtexts.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testing/memoryspreadsheet.h"
#include "testserver.h"
#include "workbook/automation.h"
#include "workbook/layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Names both the server table that init drops and the text init puts into Edit1, so the statements
// the window sends and the test's own queries work on one table.
const QString table = QStringLiteral("tp_classeur");
// Default file for openWorkbook, storeFile and savedSheet, so most tests open, record into and
// save the same stored book without naming it.
const QString classe = QStringLiteral("classe.xls");

// The reminder as ScriptedPrompts records it, its kind prefix included. Clicking Button9 shows it
// first, before any guard is checked, so recordGuards expects it as the first shown prompt in
// every row.
const QString reminder = QStringLiteral("confirm: warning: N'oubliez pas d'enregistrer l'élève dans la BDD");
// First prompt of Button14; transferGuards expects it at the head of `shown` whether the user
// refuses it or not.
const QString transferWarning =
    QStringLiteral("confirm: warning: le fichier Excel doit correspondre à la fiche d'actvité");

// Addresses of one row's cells from firstColumn to lastColumn, both included, in column order;
// empty when firstColumn is greater than lastColumn. For example, addresses(3, 19, 1) gives the 17
// addresses C1 to S1.
QStringList addresses(int firstColumn, int lastColumn, int row) {
    QStringList list;
    for (int c = firstColumn; c <= lastColumn; ++c)
        list << celladdress(c, row);
    return list;
}

} // namespace

// One test server serves the whole run. A fresh ScriptedPrompts, in-memory spreadsheet and window
// are made for each test function. `sent` collects every statement the window's own database
// sends. Statements issued through query() travel over the test's own connection and never appear
// in it.
class TestWorkbook : public QObject {
    Q_OBJECT

    TestServer server;
    // Reset by assignment in init. Its queues (files, confirmations, choices) answer the window's
    // dialogs in the order they are asked. `shown` records every prompt with its kind prefix, and
    // messages() gives the message texts alone.
    ScriptedPrompts prompts;
    // Declared before `form` because the window gets only the raw pointer. Reverse destruction
    // order, and the explicit order in cleanup, both drop the window first.
    std::unique_ptr<MemorySpreadsheet> spreadsheet;
    std::unique_ptr<TForm2> form;
    // Filled by the statementSent hook set in init and cleared there. Tests that set things up
    // through the window before acting clear it again themselves.
    QStringList sent;

    // --- the test's own view of the server ----------------------------------------------------
    Rows query(const QString& statement) { return server.query(statement); }
    // The stored row of `table` whose Nom is `name`, as texts in column order. The later tests
    // index it: 0 is Nom, 1 the first name, 2 to 18 the 17 rows, 19 the final grade, and 20 to 65
    // the 46 grades.
    QStringList storedRow(const QString& name) { return server.storedRow(table, name); }
    // Sorted so that comparisons do not depend on the order the server returns rows in. It is
    // empty when the table holds no row.
    QStringList storedNames() {
        QStringList names;
        // The SELECT names one column, so each returned row holds only Nom at index 0.
        for (const QStringList& row : query(QStringLiteral("SELECT Nom FROM %1").arg(table)))
            names << row[0];
        names.sort();
        return names;
    }
    // Runs through the test's own connection, so the creation statement stays out of `sent`. init
    // drops the table before every test, so only tests that call this have one.
    void createTable() { query(creationstatement(table)); }

    // --- driving the window ---------------------------------------------------------------------
    void connectWindow() { ::connectWindow(*form, prompts); }
    // Rows are numbered from 1, as on the window, so row k is rowChecks[k - 1]. Numbers outside 1
    // to 17 are not checked here.
    void activate(const QList<int>& rows) {
        for (int k : rows)
            form->rowChecks[k - 1]->setChecked(true);
    }
    void setGrade(int n, const QString& text) { ::setGrade(*form, n, text); }
    // Row 1 active, question 1 linked to it: the final grade is 12,5.
    void gradedSheet() { ::gradedSheet(*form); }
    // Writes the label into question n's grid at the row questionplace gives, in labelColumn.
    // createHeader then expects that text as the question's header cell.
    void setLabel(int n, const QString& text) {
        TForm2::setCellText(form->questionGrid(n), questionplace(n).row, labelColumn, text);
    }
    // The queued name answers the save dialog that Button7 opens. cancelledDialogs clicks without
    // queueing one, and then no spreadsheet is started.
    void createWorkbook(const QString& fileName) {
        prompts.files.enqueue(fileName);
        click(form->Button7);
    }
    // Opening goes through the same open dialog, so the file name is queued for it as in
    // createWorkbook.
    void openWorkbook(const QString& fileName = classe) { ::openWorkbook(*form, prompts, fileName); }
    // An empty first name is recorded as "NA", as recordedCells shows in B3.
    void record(const QString& surname, const QString& firstName = QString()) {
        recordInWorkbook(*form, prompts, surname, firstName);
    }
    void transfer() { ::transfer(*form, prompts); }
    // A file in the store whose sheet "Feuil1" holds `cells` (address, text).
    void storeFile(const QList<QPair<QString, QString>>& cells, const QString& fileName = classe) {
        // Any book already stored under fileName is replaced, so a test can store its second
        // version of a file after the first was opened (transferInsertsThenUpdates).
        MemoryBook book = MemoryBook::blank();
        for (const auto& [address, text] : cells)
            book.sheets[QStringLiteral("Feuil1")].setText(address, text);
        spreadsheet->files()[fileName] = book;
    }
    // The cells of the open workbook's sheet, read without going through the application.
    const MemorySheet& openSheet() {
        // A null result means there is no memory sheet to read. qFatal then ends the whole run,
        // because no reference could be returned.
        const MemorySheet* cells = MemorySpreadsheet::cellsOf(form->sheet.get());
        if (!cells)
            qFatal("no workbook sheet is open");
        return *cells;
    }
    // Cells never written read as an empty QString, which the tests compare with QString() to
    // check that nothing was written there.
    QString cell(const QString& address) { return openSheet().text(address); }
    // Reads the stored file, that is the state at its last save, not the sheet the window has
    // open. This is how tests tell what was saved from what was only recorded.
    const MemorySheet& savedSheet(const QString& fileName = classe) {
        return spreadsheet->files().at(fileName).sheets.at(QStringLiteral("Feuil1"));
    }

private slots:
    // Every later test needs the server, so a failure to open it stops the run here with the
    // server's own text. The server's texts are empty on success.
    void initTestCase() {
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // French locale, so numbers use the comma (12,5) in both the texts the window writes and
        // the ones the tests expect.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        // Leaving through the menu closes the window; the test run goes on.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    // The client library is released only after the last connection is closed. Calling it earlier
    // would leave the test's own connection without a library.
    void cleanupTestCase() {
        server.disconnect();
        mysql_library_end();
    }
    // Each test starts with no table, no prompts answered and no statements recorded. It gets a
    // new spreadsheet with no files and a window that writes into it and names `table` in Edit1.
    void init() {
        query(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        prompts = ScriptedPrompts();
        sent.clear();
        spreadsheet = std::make_unique<MemorySpreadsheet>();
        form = std::make_unique<TForm2>(prompts, spreadsheet.get());
        form->Edit1->setText(table);
        form->database().statementSent = [this](const QString& s) { sent << s; };
    }
    // The window goes first, while the spreadsheet it points to still exists.
    void cleanup() {
        form.reset();
        spreadsheet.reset();
    }

    // --- creating a workbook --------------------------------------------------------------------
    void createHeader_data() {
        // Three kinds of row: rows 1, 2 and 5 active; no row active; all 17 rows active. Each
        // shows where the skill, final grade and question columns fall.
        QTest::addColumn<QList<int>>("active");
        QTest::addColumn<QStringList>("skillCells");
        QTest::addColumn<int>("noteColumn");
        QTest::addColumn<QString>("lastQuestionCell");
        // Three skills take C to E. NOTE goes in column 6 (F), and the 46 questions in 7 to 52, so
        // the last is AZ1.
        QTest::newRow("rows 1, 2, 5") << QList<int>{1, 2, 5} << QStringList{"C1", "D1", "E1"} << 6 << "AZ1";
        // With no skill, NOTE lands in column 3 (C) and the questions in 4 to 49, the last being
        // AW1.
        QTest::newRow("no row") << QList<int>{} << QStringList{} << 3 << "AW1";
        QList<int> all;
        for (int k = 1; k <= 17; ++k)
            all << k;
        // All 17 rows fill C1 to S1. NOTE goes in column 20 (T) and the questions in 21 to 66, the
        // last being BN1.
        QTest::newRow("all rows") << all << addresses(3, 19, 1) << 20 << "BN1";
    }
    void createHeader() {
        QFETCH(QList<int>, active);
        QFETCH(QStringList, skillCells);
        QFETCH(int, noteColumn);
        QFETCH(QString, lastQuestionCell);
        // Without a loaded activity sheet, creation stops with the message createWithoutSheetFile
        // expects.
        form->sheetFile = true;
        activate(active);
        // Every question gets its own label so that each header cell written can be told apart and
        // checked.
        for (int n = 1; n <= questionCount; ++n)
            setLabel(n, QStringLiteral("ex%1").arg(n));
        createWorkbook(QStringLiteral("nouveau.xls"));

        // Any message shown appears in the failure text, joined with '|'.
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(prompts.shown, QStringList{"save: SaveDialog2"});
        // The application is started for the creation and quit after it. The window keeps no
        // workbook open, so the new file is only in the store.
        QCOMPARE(spreadsheet->started(), 1);
        QCOMPARE(spreadsheet->quits(), 1);
        QVERIFY(!spreadsheet->running());
        QVERIFY(!form->openWorkbook);
        // The store began empty, so the one file is the one just created.
        QCOMPARE(int(spreadsheet->files().size()), 1);
        const MemorySheet& saved = savedSheet(QStringLiteral("nouveau.xls"));

        // Exactly the header cells, with their texts and widths.
        QMap<QString, QString> expected{{"A2", "NOM"}, {"B2", "PRENOM"}};
        // A and B are 15 wide, each skill column 5, NOTE 10 and each question 5. With rows 1, 2
        // and 5, C1 reads "C1", D1 "C2" and E1 "C5", each 5 wide.
        QMap<int, int> widths{{1, 15}, {2, 15}};
        // The i-th skill cell is labelled with the i-th active row's number, so skillCells and
        // active must be the same length.
        for (int i = 0; i < skillCells.size(); ++i) {
            expected[skillCells[i]] = QStringLiteral("C%1").arg(active[i]);
            widths[3 + i] = 5;
        }
        // NOTE follows the last skill column, and question n sits n columns after it.
        expected[celladdress(noteColumn, 1)] = QStringLiteral("NOTE");
        widths[noteColumn] = 10;
        for (int n = 1; n <= questionCount; ++n) {
            expected[celladdress(noteColumn + n, 1)] = QStringLiteral("ex%1").arg(n);
            widths[noteColumn + n] = 5;
        }
        // Checks the column arithmetic against the address written in the data row. For example, 6
        // + 46 gives column 52, AZ1.
        QCOMPARE(celladdress(noteColumn + questionCount, 1), lastQuestionCell);
        QMap<QString, QString> written;
        // Cells are keyed by a (row, column) pair. Turning them into addresses lets one comparison
        // also catch any cell written beyond the header.
        for (const auto& [place, text] : saved.cells)
            written[celladdress(place.second, place.first)] = text;
        QCOMPARE(written, expected);
        // The widths are copied into a QMap so that both sides of the comparison have one type.
        QCOMPARE((QMap<int, int>(saved.widths)), widths);
    }

    void cancelledDialogs_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("rowAfter");
        // Cancelling creation leaves workbookRow at the 12 set before. Opening sets it back to 3
        // even when its dialog is cancelled.
        QTest::newRow("creation") << "Button7"
                                  << "save: SaveDialog2" << 12;
        QTest::newRow("opening") << "Button8"
                                 << "open: OpenDialog2" << 3;
    }
    // No file name is queued, so the dialog comes back empty. Neither button starts the
    // spreadsheet or makes any call on it.
    void cancelledDialogs() {
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(int, rowAfter);
        form->sheetFile = true;
        // A value other than 3, so that a reset of the row by the click shows in rowAfter.
        form->workbookRow = 12;
        click(form->findChild<QPushButton*>(button));
        QCOMPARE(prompts.shown, QStringList{dialog});
        QCOMPARE(spreadsheet->started(), 0);
        QCOMPARE(spreadsheet->calls(), 0);
        QCOMPARE(form->workbookRow, rowAfter);
        QVERIFY(spreadsheet->files().empty());
    }

    void notInstalled_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("creation") << "Button7";
        QTest::newRow("opening") << "Button8";
    }
    void notInstalled() {
        QFETCH(QString, button);
        form->sheetFile = true;
        // A workbook is opened first so that the failed click can be checked against references it
        // must leave as they were.
        storeFile({{"A3", "Martin"}});
        openWorkbook();
        const auto before = form->openWorkbook;
        const auto beforeSheet = form->sheet;
        QVERIFY(before);
        spreadsheet->setInstalled(false);
        prompts.clear();
        // Queued so that the dialog is answered and the click reaches the point where the
        // spreadsheet is found missing.
        prompts.files.enqueue(QStringLiteral("autre.xls"));
        click(form->findChild<QPushButton*>(button));
        QCOMPARE(prompts.messages(), QStringList{"Excel non installé sur la machine"});
        QCOMPARE(spreadsheet->started(), 1);
        // The references keep the workbook opened before.
        QCOMPARE(form->openWorkbook, before);
        QCOMPARE(form->sheet, beforeSheet);
        // The earlier file name is kept, and no file named autre.xls is created in the store.
        QCOMPARE(form->workbookFileName, classe);
        QCOMPARE(int(spreadsheet->files().size()), 1);
    }

    void createWithoutSheetFile() {
        createWorkbook(QStringLiteral("nouveau.xls"));
        // sheetFile is left false, as init leaves it. The application is still started and then
        // quit, and no file is written.
        QCOMPARE(prompts.messages(), QStringList{"fiche activité non chargé"});
        QCOMPARE(spreadsheet->started(), 1);
        QCOMPARE(spreadsheet->quits(), 1);
        QVERIFY(!spreadsheet->running());
        QVERIFY(spreadsheet->files().empty());
    }

    void openFailures_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("message");
        // The file does not exist in the store.
        QTest::newRow("missing file") << "absent.xls"
                                      << "Impossible de trouver le fichier « absent.xls »";
        // The file exists, but its only sheet is "Sheet1".
        QTest::newRow("no sheet Feuil1") << "autre.xls"
                                         << "La feuille « Feuil1 » n'existe pas";
    }
    // Only autre.xls opens. It has no "Feuil1", so the window switches to it but has no sheet to
    // write into.
    void openFailures() {
        QFETCH(QString, fileName);
        QFETCH(QString, message);
        const bool opened = fileName == QStringLiteral("autre.xls");
        form->sheetFile = true;
        // classe.xls is opened and Martin recorded in it first, so there is an earlier workbook
        // whose fate depends on how the second opening fails.
        storeFile({});
        MemoryBook other;
        other.sheets[QStringLiteral("Sheet1")].setText(QStringLiteral("A3"), QStringLiteral("X"));
        spreadsheet->files()[QStringLiteral("autre.xls")] = other;
        openWorkbook();
        gradedSheet();
        record(QStringLiteral("Martin"));
        // Cleared so that only what the second opening and the next recording show is compared.
        prompts.clear();
        openWorkbook(fileName);
        QCOMPARE(prompts.messages(), QStringList{message});

        // A missing file leaves the earlier workbook in use; a workbook without "Feuil1" is open
        // but nothing is written into it, nor into the earlier workbook's sheet, and it says so.
        record(QStringLiteral("Durand"));
        // The messages add up since the clear: the opening's failure, then, for autre.xls only,
        // the recording's refusal.
        const QStringList afterRecording =
            opened ? QStringList{message, QStringLiteral("Le classeur « autre.xls » n'a pas de feuille "
                                                         "« Feuil1 » : l'élève n'y est pas enregistré")}
                   : QStringList{message};
        QCOMPARE(prompts.messages(), afterRecording);
        prompts.clear();
        // The file name changes only when the new file was opened.
        QCOMPARE(form->workbookFileName, opened ? fileName : classe);
        // Button11 saves and closes whatever workbook is in use, with no message in either case,
        // and the window holds no workbook afterwards.
        click(form->Button11);
        QCOMPARE(prompts.messages(), QStringList{});
        QVERIFY(!form->openWorkbook);
        // Saving never creates the file that could not be found.
        QVERIFY(!spreadsheet->files().count(QStringLiteral("absent.xls")));
        if (opened) {
            // Martin's row, recorded in classe.xls before switching, is not in its stored file.
            // autre.xls is saved back with its single sheet and its one cell.
            QVERIFY(savedSheet().cells.empty());
            const MemoryBook& saved = spreadsheet->files().at(fileName);
            QCOMPARE(int(saved.sheets.size()), 1);
            QCOMPARE(saved.sheets.at(QStringLiteral("Sheet1")).text("A3"), QStringLiteral("X"));
        } else {
            // The missing file left classe.xls in use, so both students went to its next rows, 3
            // and 4, and were saved.
            QCOMPARE(savedSheet().text("A3"), QStringLiteral("Martin"));
            QCOMPARE(savedSheet().text("A4"), QStringLiteral("Durand"));
        }
    }

    // Neither recording nor the transfer writes anything into a workbook without "Feuil1"; both
    // say which sheet is missing.
    void workbookWithoutFeuil1_data() {
        QTest::addColumn<bool>("transferring");
        QTest::addColumn<QString>("message");
        QTest::newRow("enregistrement élève")
            << false
            << "Le classeur « autre.xls » n'a pas de feuille « Feuil1 » : l'élève n'y est pas enregistré";
        QTest::newRow("transfert vers BDD")
            << true << "Le classeur « autre.xls » n'a pas de feuille « Feuil1 » : rien n'est transféré";
    }
    // A table and a connection are set up so that a transfer could send statements. Clearing
    // `sent` after opening keeps only the statements of the action itself.
    void workbookWithoutFeuil1() {
        QFETCH(bool, transferring);
        QFETCH(QString, message);
        form->sheetFile = true;
        createTable();
        connectWindow();
        MemoryBook other;
        other.sheets[QStringLiteral("Feuil2")].setText(QStringLiteral("A3"), QStringLiteral("Martin"));
        other.sheets[QStringLiteral("Feuil2")].setText(QStringLiteral("C3"), QStringLiteral("TA"));
        // The only sheet is "Feuil2", holding two cells. The saved book must come back with that
        // one sheet and both cells untouched.
        spreadsheet->files()[QStringLiteral("autre.xls")] = other;
        openWorkbook(QStringLiteral("autre.xls"));
        QVERIFY(form->openWorkbook);
        prompts.clear();
        sent.clear();
        if (transferring)
            transfer();
        else
            record(QStringLiteral("Durand"));
        QCOMPARE(prompts.messages(), QStringList{message});
        QVERIFY(sent.isEmpty());
        QVERIFY(storedNames().isEmpty());
        click(form->Button11);
        const MemoryBook& saved = spreadsheet->files().at(QStringLiteral("autre.xls"));
        QCOMPARE(int(saved.sheets.size()), 1);
        QCOMPARE(int(saved.sheets.at(QStringLiteral("Feuil2")).cells.size()), 2);
    }

    // --- recording students ---------------------------------------------------------------------
    void recordRows_data() {
        // Each recorded surname lands on the row listed. The surname is matched exactly, so letter
        // case and a trailing blank make a new row. columnA ends with "" to show that the row
        // after the last student stays empty.
        QTest::addColumn<QStringList>("surnames");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QStringList>("columnA");
        QTest::newRow("two students")
            << QStringList{"Martin", "Durand"} << QList<int>{3, 4} << QStringList{"Martin", "Durand", ""};
        QTest::newRow("same surname rewrites in place")
            << QStringList{"Martin", "Durand", "Martin"} << QList<int>{3, 4, 3}
            << QStringList{"Martin", "Durand", ""};
        QTest::newRow("letter case makes a new row")
            << QStringList{"Martin", "martin"} << QList<int>{3, 4} << QStringList{"Martin", "martin", ""};
        QTest::newRow("trailing blank makes a new row")
            << QStringList{"Martin", "Martin "} << QList<int>{3, 4} << QStringList{"Martin", "Martin ", ""};
    }
    // Students are written from row 3 down. The first name is derived from the surname so that
    // each row's B cell shows which recording wrote it.
    void recordRows() {
        QFETCH(QStringList, surnames);
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, columnA);
        form->sheetFile = true;
        storeFile({});
        openWorkbook();
        gradedSheet();
        for (int i = 0; i < surnames.size(); ++i) {
            record(surnames[i], QStringLiteral("prénom de ") + surnames[i]);
            // workbookRow holds the row the last recording used: 3 again when "Martin" is recorded
            // a second time.
            QCOMPARE(form->workbookRow, rows[i]);
            QCOMPARE(cell(QStringLiteral("B%1").arg(rows[i])), QStringLiteral("prénom de ") + surnames[i]);
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        for (int i = 0; i < columnA.size(); ++i)
            QCOMPARE(cell(QStringLiteral("A%1").arg(3 + i)), columnA[i]);
    }

    // The search for a row stops at the first empty A cell, here A4, although B4 holds text. So
    // Martin in A5 beyond it is not found, a second Martin row is made at 4, and B4 is overwritten
    // with Léa.
    void emptiedCellIsReused() {
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}, {"B3", "a"}, {"B4", "ancien"}, {"A5", "Martin"}, {"B5", "m"}});
        openWorkbook();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(form->workbookRow, 4);
        QCOMPARE(cell("A4"), QStringLiteral("Martin"));
        QCOMPARE(cell("B4"), QStringLiteral("Léa"));
        QCOMPARE(cell("A5"), QStringLiteral("Martin"));
        QCOMPARE(cell("B5"), QStringLiteral("m"));
    }

    // Rows 3 to 39, 37 students, are all filled. A new surname is refused, while the student
    // already in row 39 is rewritten in place.
    void fullWorkbook_data() {
        QTest::addColumn<QString>("surname");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a new student") << "Nouveau" << true;
        QTest::newRow("the student of row 39") << "E39" << false;
    }
    void fullWorkbook() {
        QFETCH(QString, surname);
        QFETCH(bool, refused);
        form->sheetFile = true;
        // Each surname names its own row, "E3" in A3 up to "E39" in A39.
        QList<QPair<QString, QString>> cells;
        for (int r = 3; r <= 39; ++r)
            cells << qMakePair(QStringLiteral("A%1").arg(r), QStringLiteral("E%1").arg(r));
        storeFile(cells);
        openWorkbook();
        gradedSheet();
        // A copy of every cell, so that a refused recording can be shown to have changed nothing
        // at all.
        const auto before = openSheet().cells;
        record(surname, QStringLiteral("Zoé"));
        if (refused) {
            QCOMPARE(prompts.messages(),
                     QStringList{"Le fichier Excel est plein : 37 élèves au plus (lignes 3 à 39)"});
            QCOMPARE(openSheet().cells, before);
        } else {
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
            QCOMPARE(form->workbookRow, 39);
            QCOMPARE(cell("B39"), QStringLiteral("Zoé"));
        }
        // Row 40 is never written in either case.
        QCOMPARE(cell("A40"), QString());
        QCOMPARE(cell("B40"), QString());
    }

    void recordGuards_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("sheetFile");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<bool>("workbookOpen");
        QTest::addColumn<QStringList>("messages");
        // Each row but the first says Yes to the reminder and then trips one guard. An unopened
        // workbook stops the recording without a message.
        QTest::newRow("reminder refused") << false << true << "Martin" << true << QStringList{};
        QTest::newRow("no sheet file")
            << true << false << "Martin" << true << QStringList{"Aucune fiche activité chargée"};
        QTest::newRow("no surname") << true << true << "" << true << QStringList{"Aucune Nom rentré"};
        QTest::newRow("no workbook open") << true << true << "Martin" << false << QStringList{};
    }
    void recordGuards() {
        QFETCH(bool, answer);
        QFETCH(bool, sheetFile);
        QFETCH(QString, surname);
        QFETCH(bool, workbookOpen);
        QFETCH(QStringList, messages);
        storeFile({});
        if (workbookOpen)
            openWorkbook();
        prompts.clear();
        // Counted after opening, so that any call made by the refused recording would show.
        const int calls = spreadsheet->calls();
        form->sheetFile = sheetFile;
        form->Edit2->setText(surname);
        // The only answer queued is the one to the reminder; the guards ask nothing more.
        prompts.confirmations.enqueue(answer);
        click(form->Button9);
        QCOMPARE(prompts.shown.value(0), reminder);
        QCOMPARE(prompts.messages(), messages);
        // The reminder plus one entry per message: nothing else is asked or shown.
        QCOMPARE(prompts.shown.size(), 1 + messages.size());
        QCOMPARE(spreadsheet->calls(), calls);
        // No to the reminder is said under the skills area.
        if (!answer)
            QCOMPARE(form->statusLine->text(),
                     QStringLiteral("Enregistrement annulé : rien n'a été écrit dans le classeur."));
    }

    void recordedCells() {
        form->sheetFile = true;
        storeFile({});
        openWorkbook();
        activate({1, 2, 5});
        // Level indexes 0, 1 and 2 are written as TA, PA and NA: row 1 in C3, row 2 in D3 and row
        // 5 in E3.
        form->levelGroups[0]->setItemIndex(0);
        form->levelGroups[1]->setItemIndex(1);
        form->levelGroups[4]->setItemIndex(2);
        // Question 1 counts toward row 1 with coefficient 1; rows 2 and 5 have no coefficient, as
        // a sheet saved with coefficient 0 loads.
        form->coeffBoxes[0]->setCurrentIndex(0);
        // Index -1 leaves the box with no current item.
        form->coeffBoxes[1]->setCurrentIndex(-1);
        form->coeffBoxes[4]->setCurrentIndex(-1);
        form->linkBoxes[0]->setCurrentIndex(1);
        // Question 1, linked to row 1 with scale 20, gives the final grade 12,5 in F3 and its own
        // grade in G3.
        setGrade(1, QStringLiteral("12,5"));
        TForm2::setCellText(form->StringGrid2, 1, scaleColumn, QStringLiteral("20"));
        setGrade(24, QStringLiteral("3"));
        // Grades that are no number in their own form stay texts, as typed.
        setGrade(25, QStringLiteral("7,50"));
        setGrade(26, QStringLiteral("7.5"));
        // No first name is given, so B3 reads "NA".
        record(QStringLiteral("Martin"));

        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QMap<QString, QString> expected{{"A3", "Martin"}, {"B3", "NA"}, {"C3", "TA"},
                                        {"D3", "PA"},     {"E3", "NA"}, {"F3", "12,5"}};
        // Question n goes in column 6 + n. Questions given no grade read "NA", and question 24
        // lands in column 30 (AD).
        for (int n = 1; n <= questionCount; ++n)
            expected[celladdress(6 + n, 3)] = QStringLiteral("NA");
        expected["G3"] = QStringLiteral("12,5");
        expected[celladdress(6 + 24, 3)] = QStringLiteral("3");
        expected[celladdress(6 + 25, 3)] = QStringLiteral("7,50");
        expected[celladdress(6 + 26, 3)] = QStringLiteral("7.5");
        QMap<QString, QString> written;
        for (const auto& [place, text] : openSheet().cells)
            written[celladdress(place.second, place.first)] = text;
        QCOMPARE(written, expected);
        // The final grade and the grades that are numbers are number cells; the names, the levels,
        // "NA" and the other texts are text cells.
        QStringList numbers;
        for (const auto& [row, column] : openSheet().numbers)
            numbers << celladdress(column, row);
        // Only these three cells hold numbers. "7,50" and "7.5" are kept as the texts typed.
        QCOMPARE(numbers, (QStringList{"F3", "G3", celladdress(6 + 24, 3)}));
        // The skill rows' and the grades' columns are set to width 5, the final grade's to 10; A
        // and B are left alone.
        QMap<int, int> widths;
        for (int c = 3; c <= 6 + questionCount; ++c)
            widths[c] = 5;
        widths[6] = 10;
        // A and B are missing from the map: recording does not touch their widths.
        QCOMPARE((QMap<int, int>(openSheet().widths)), widths);
    }

    void recordedMarks_data() {
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("slider");
        QTest::addColumn<QString>("row16");
        QTest::addColumn<QString>("row17");
        // The row-16 mark starts at 10 and moves by 0,1 per step. The long digits are 10.1 and 9.9
        // held as single-precision floats and printed to 15 significant digits. In these three
        // rows the row-17 mark equals the slider position divided by 5.
        QTest::newRow("start values") << 0 << 50.0 << "10"
                                      << "10";
        QTest::newRow("stepped up once") << 1 << 0.0 << "10,1000003814697"
                                         << "0";
        QTest::newRow("stepped down once") << -1 << 62.5 << "9,89999961853027"
                                           << "12,5";
    }
    // Rows 16 and 17 are activated after gradedSheet and take columns D and E. Row 1 keeps C,
    // which moves the final grade to F and the grades to G onward.
    void recordedMarks() {
        QFETCH(int, steps);
        QFETCH(double, slider);
        QFETCH(QString, row16);
        QFETCH(QString, row17);
        form->sheetFile = true;
        storeFile({});
        openWorkbook();
        gradedSheet();
        activate({16, 17});
        // Rows without a coefficient, as a sheet saved with coefficient 0 loads: row 1 alone makes
        // the final grade.
        form->coeffBoxes[15]->setCurrentIndex(-1);
        form->coeffBoxes[16]->setCurrentIndex(-1);
        // up() and down1() each move the row-16 mark by one step before the slider sets row 17.
        if (steps > 0)
            form->up();
        if (steps < 0)
            form->down1();
        form->iSlider2->setPosition(slider);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        // Row 1's level, rows 16 and 17, the final grade, then the 46 grades (F to AZ).
        QCOMPARE(cell("C3"), QStringLiteral("PA"));
        QCOMPARE(cell("D3"), row16);
        QCOMPARE(cell("E3"), row17);
        // Both marks are written as numbers, not texts.
        QVERIFY(openSheet().isNumber(QStringLiteral("D3")) && openSheet().isNumber(QStringLiteral("E3")));
        QCOMPARE(cell("F3"), QStringLiteral("12,5"));
        QCOMPARE(cell("G3"), QStringLiteral("12,5"));
        QCOMPARE(cell("H3"), QStringLiteral("NA"));
        QCOMPARE(cell("AZ3"), QStringLiteral("NA"));
        // G to AZ holds the 46 grades, so BA3 stays empty.
        QCOMPARE(cell("BA3"), QString());
    }

    // A sheet without a valid grade is refused as the recording into the table refuses it: the
    // final grade's own message, then « Aucunes notes valides »; nothing is written.
    void invalidSheetWritesNothing_data() {
        // Link 3 points question 1 at row 3, which is not active here since no row is activated.
        // Link 0 links it to nothing.
        QTest::addColumn<int>("link"); // the row question 1 counts toward, 0 for none
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("linked to an inactive row")
            << 3
            << QStringList{"la compétence est selectionné mais n'est pas active", "Aucunes notes valides"};
        QTest::newRow("no grade counts") << 0 << QStringList{"Aucunes notes valides"};
    }
    // No row is activated and no gradedSheet is used, so both links leave no valid grade. The
    // sheet's cells and widths are compared whole.
    void invalidSheetWritesNothing() {
        QFETCH(int, link);
        QFETCH(QStringList, messages);
        form->sheetFile = true;
        // An existing row for Martin, so that a refusal is seen to leave it as it was too.
        storeFile({{"A3", "Martin"}, {"B3", "Léa"}, {"C3", "15"}});
        openWorkbook();
        form->linkBoxes[0]->setCurrentIndex(link);
        setGrade(1, QStringLiteral("4"));
        const auto before = openSheet().cells;
        const auto widths = openSheet().widths;
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(prompts.messages(), messages);
        QCOMPARE(openSheet().cells, before);
        QCOMPARE(openSheet().widths, widths);
        QVERIFY(!form->statusLine->text().contains(QStringLiteral("enregistré dans le classeur")));
    }

    // Rows are found by surname: a row under another first name is another student's, rewritten
    // only when the teacher says so; No, the default, writes nothing and says so.
    void sameSurnameOtherFirstName_data() {
        // B3's text decides whether the replace question is asked: another first name asks it,
        // while "Paul" or "NA" do not.
        QTest::addColumn<QString>("stored"); // B3, beside Martin in A3
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("written");
        QTest::newRow("another first name, No") << "Léa" << false << true << false;
        QTest::newRow("another first name, Yes") << "Léa" << true << true << true;
        QTest::newRow("the same") << "Paul" << false << false << true;
        QTest::newRow("none stored") << "NA" << false << false << true;
    }
    // The answer to the replace question matters only when it is asked. In the other rows the
    // queued false is never used.
    void sameSurnameOtherFirstName() {
        QFETCH(QString, stored);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, written);
        form->sheetFile = true;
        storeFile({{"A3", "Martin"}, {"B3", stored}, {"C3", "15"}});
        openWorkbook();
        gradedSheet();
        prompts.clear();
        // Confirmations are used in the order asked: first the reminder, then the replace
        // question.
        prompts.confirmations.enqueue(true); // the reminder
        prompts.confirmations.enqueue(answer);
        form->Edit2->setText(QStringLiteral("Martin"));
        form->Edit4->setText(QStringLiteral("Paul"));
        click(form->Button9);
        const QString question = QStringLiteral("confirm: Élève déjà enregistré: Martin est déjà enregistré "
                                                "avec le prénom Léa. Remplacer ses notes "
                                                "par celles de Paul ? Pour garder deux élèves, donnez-leur "
                                                "des noms distincts, par exemple « Martin "
                                                "P ».");
        QCOMPARE(prompts.shown, asked ? (QStringList{reminder, question}) : QStringList{reminder});
        QCOMPARE(cell("B3"), written ? QStringLiteral("Paul") : stored);
        // C3 takes row 1's level from gradedSheet (PA) only when the row is rewritten; otherwise
        // its 15 stays.
        QCOMPARE(cell("C3"), written ? QStringLiteral("PA") : QStringLiteral("15"));
        // No second Martin row is made, whatever the answer.
        QCOMPARE(cell("A4"), QString());
        QCOMPARE(form->statusLine->text(),
                 written
                     ? QStringLiteral("Martin enregistré dans le classeur")
                     : QStringLiteral("Rien n'a été écrit dans le classeur : Martin y est enregistré avec le "
                                      "prénom Léa."));
    }

    // The spreadsheet stops answering after five calls, once A3 and B3 are written. The sheet ends
    // with exactly those two cells.
    void applicationClosedWhileRecording() {
        form->sheetFile = true;
        storeFile({});
        openWorkbook();
        gradedSheet();
        // Range A3, its value, its new value, range B3 and its value: then the user closes it.
        spreadsheet->closeAfter(5);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(prompts.messages(), QStringList{"Le tableur ne répond plus : l'application a été fermée"});
        QCOMPARE(cell("A3"), QStringLiteral("Martin"));
        QCOMPARE(cell("B3"), QStringLiteral("Léa"));
        QCOMPARE(openSheet().cells.size(), std::size_t(2));
    }

    // --- saving and leaving ---------------------------------------------------------------------
    void saveTwice() {
        // Alpha fills A3, so Martin goes to A4.
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}});
        openWorkbook();
        // Opening shows the application and holds one workbook in it.
        QVERIFY(spreadsheet->visible());
        QCOMPARE(spreadsheet->openWorkbooks(), 1);
        gradedSheet();
        record(QStringLiteral("Martin"));
        click(form->Button11);
        QCOMPARE(savedSheet().text("A4"), QStringLiteral("Martin"));
        QCOMPARE(spreadsheet->quits(), 1);
        QVERIFY(!spreadsheet->running());
        // Saving quits the application and clears every reference the window keeps. The second
        // click therefore finds nothing to save, makes no call and shows nothing.
        QVERIFY(!form->openWorkbook && !form->sheet && !form->excelApplication && !form->workbookCollection);
        QVERIFY(form->workbookFileName.isEmpty() && form->sheetName.isEmpty());
        const int calls = spreadsheet->calls();
        click(form->Button11);
        QCOMPARE(spreadsheet->calls(), calls);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
    }

    void saveAfterApplicationClosed() {
        // A3 holds Alpha, so the recorded Martin would sit in A4.
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}});
        openWorkbook();
        gradedSheet();
        record(QStringLiteral("Martin"));
        // The user quits the spreadsheet with the row unsaved.
        spreadsheet->closeByUser();
        click(form->Button11);
        QCOMPARE(prompts.messages(), QStringList{"Aucun tableur n'est en cours d'exécution"});
        // The window still holds its workbook after the message, and the stored file never got the
        // row.
        QVERIFY(form->openWorkbook);
        QCOMPARE(savedSheet().text("A4"), QString());
    }

    // A save that fails while the application still holds the workbook (a full disk, the file
    // opened since changed or gone) asks what to do: cancelled, the workbook stays open with its
    // rows; once room is made it saves as usual, and a file changed or gone is saved elsewhere.
    void failedSave_data() {
        // Each failure is made on the store after Martin is recorded; `why` is the part of the
        // prompt that names it.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("why");
        QTest::newRow("full disk") << "full"
                                   << "le disque est plein. Libérez de la place sur le disque ou "
                                      "enregistrez-le ailleurs.";
        QTest::newRow("file changed") << "changed"
                                      << "le fichier a été modifié ou remplacé par un autre programme "
                                         "depuis son ouverture, et l'enregistrer l'écraserait. "
                                         "Enregistrez-le sous un autre nom.";
        QTest::newRow("file gone") << "gone"
                                   << "le fichier n'est plus là (déplacé, renommé ou supprimé depuis "
                                      "son ouverture). Enregistrez-le sous le nom de votre choix.";
    }
    // After the first failed save, the disk is made usable again and choice 0 ("Enregistrer
    // sous…") is queued with a file name. A full disk then saves as usual without asking, using
    // neither answer. A changed or missing file fails again, asks, and is saved under
    // ailleurs.xls.
    void failedSave() {
        QFETCH(QString, failure);
        QFETCH(QString, why);
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}});
        openWorkbook();
        ::gradedSheet(*form);
        record(QStringLiteral("Martin"));
        // "changed" alters the stored file behind the open workbook; "gone" removes it from the
        // store.
        if (failure == QLatin1String("full"))
            spreadsheet->setDiskFull(true);
        else if (failure == QLatin1String("changed"))
            spreadsheet->files()[classe].sheets[QStringLiteral("Feuil1")].setText(QStringLiteral("A5"),
                                                                                  QStringLiteral("Autre"));
        else
            spreadsheet->files().erase(classe);
        prompts.clear();
        click(form->Button11);
        // The choice prompt lists its options in brackets; the option marked with * comes first.
        QCOMPARE(prompts.shown,
                 QStringList{
                     QStringLiteral("choose: Classeur non enregistré: Le classeur « classe.xls » n'a pas été "
                                    "enregistré : %1\n\nLe classeur reste ouvert dans LibreOffice, avec "
                                    "les élèves enregistrés. Que voulez-vous faire ? "
                                    "[*Enregistrer sous…|Réessayer]")
                         .arg(why)});
        QVERIFY(form->openWorkbook);
        QVERIFY(spreadsheet->running());
        // The open sheet keeps the recorded row after the failure.
        QCOMPARE(cell("A4"), QStringLiteral("Martin"));

        const bool full = failure == QLatin1String("full");
        spreadsheet->setDiskFull(false);
        prompts.clear();
        prompts.choices << 0;
        prompts.files.enqueue(QStringLiteral("ailleurs.xls"));
        click(form->Button11);
        // Two prompts: the choice, then the save dialog.
        QCOMPARE(prompts.shown.size(), full ? 0 : 2);
        QVERIFY(!form->openWorkbook);
        QVERIFY(!spreadsheet->running());
        QCOMPARE(savedSheet(full ? classe : QStringLiteral("ailleurs.xls")).text("A4"),
                 QStringLiteral("Martin"));
    }

    // A workbook another program holds is not opened.
    void openingHeldElsewhere() {
        // No activity sheet is loaded; the opening is refused before that would matter.
        storeFile({{"A3", "Alpha"}});
        spreadsheet->holdElsewhere(classe);
        openWorkbook();
        QCOMPARE(
            prompts.messages(),
            QStringList{"Ce classeur est déjà ouvert dans LibreOffice : fermez-le ou ouvrez-en une copie."});
        QVERIFY(!form->openWorkbook);
    }

    // "Excel déja enregistré" is shown only when the user already closed the application.
    void leave_data() {
        QTest::addColumn<bool>("workbookOpen");
        QTest::addColumn<bool>("closedByUser");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("workbook open, connected") << true << false << true << QStringList{};
        QTest::newRow("application already closed")
            << true << true << true << QStringList{"Excel déja enregistré"};
        QTest::newRow("nothing open") << false << false << false << QStringList{};
    }
    // The window is shown first so that leaving through exit1 can be seen to hide it. The
    // application quits and the workbook is saved only when one was open and still running.
    void leave() {
        QFETCH(bool, workbookOpen);
        QFETCH(bool, closedByUser);
        QFETCH(bool, connected);
        QFETCH(QStringList, messages);
        form->show();
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}});
        if (connected)
            connectWindow();
        if (workbookOpen) {
            openWorkbook();
            gradedSheet();
            record(QStringLiteral("Martin"));
        }
        if (closedByUser)
            spreadsheet->closeByUser();
        form->exit1->trigger();
        QCOMPARE(prompts.messages(), messages);
        QVERIFY(!form->isVisible());
        // attempted() is false after leaving in every row, the connected one included.
        QVERIFY(!form->database().attempted());
        QVERIFY(!spreadsheet->running());
        // The row is saved, and the application quit once, only when a workbook was open and its
        // application was still running.
        const bool saved = workbookOpen && !closedByUser;
        QCOMPARE(savedSheet().text("A4"), saved ? QStringLiteral("Martin") : QString());
        QCOMPARE(spreadsheet->quits(), saved ? 1 : 0);
    }

    // The close box saves nothing and ends nothing: the workbook stays open in its application,
    // handed over to the user. With no workbook open, it has nothing to hand over.
    void closeBox_data() {
        QTest::addColumn<bool>("workbookOpen");
        QTest::newRow("workbook open") << true;
        QTest::newRow("no workbook") << false;
    }
    // close() must return true: the window accepts the close without asking anything.
    void closeBox() {
        QFETCH(bool, workbookOpen);
        form->show();
        form->sheetFile = true;
        storeFile({{"A3", "Alpha"}});
        if (workbookOpen) {
            openWorkbook();
            gradedSheet();
            record(QStringLiteral("Martin"));
        }
        const int calls = spreadsheet->calls();
        QVERIFY(form->close());
        QVERIFY(!form->isVisible());
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(spreadsheet->running(), workbookOpen);
        // With a workbook open, the application keeps running with that one workbook, left to the
        // user.
        QCOMPARE(spreadsheet->leftToUser(), workbookOpen);
        QCOMPARE(spreadsheet->openWorkbooks(), workbookOpen ? 1 : 0);
        QCOMPARE(spreadsheet->quits(), 0);
        // The window clears its references even though the application goes on.
        QVERIFY(!form->openWorkbook && !form->sheet && !form->excelApplication);
        // Nothing saved: the row is only in the workbook left open.
        QCOMPARE(savedSheet().text("A4"), QString());
        // With nothing open, closing makes no spreadsheet call at all.
        if (!workbookOpen)
            QCOMPARE(spreadsheet->calls(), calls);
    }

    // --- transfer -------------------------------------------------------------------------------
    void transferGuards_data() {
        // Only the refusing row opens a workbook, so in it the refusal alone stops the transfer.
        // In the other rows the missing workbook stops it, with or without a connection.
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("connected");
        QTest::newRow("warning refused") << false << true;
        QTest::newRow("no workbook, connected") << true << true;
        QTest::newRow("no workbook, not connected") << true << false;
    }
    void transferGuards() {
        QFETCH(bool, answer);
        QFETCH(bool, connected);
        createTable();
        if (connected)
            connectWindow();
        if (!answer) {
            storeFile({{"A3", "Martin"}, {"B3", "Léa"}, {"C3", "10"}});
            openWorkbook();
        }
        prompts.clear();
        // Any value other than 3. Every row expects it back at 3, the refusal included.
        form->workbookRow = 9;
        prompts.confirmations.enqueue(answer);
        click(form->Button14);
        // With no workbook open, the user is told so rather than left with silence.
        QStringList expected{transferWarning};
        if (answer)
            expected << QStringLiteral(
                "message: Aucun classeur n'est ouvert : ouvrez ou créez le fichier excel de la classe.");
        QCOMPARE(prompts.shown, expected);
        // Nothing is sent and the table stays empty in every case.
        QCOMPARE(form->workbookRow, 3);
        QVERIFY(sent.isEmpty());
        QVERIFY(storedNames().isEmpty());
    }

    // Rows 1, 2 and 5 active means C, D and E hold their levels, F the final grade and G onward
    // the grades. Martin's grades stop at the empty I3, so AZ3 is not read. Durand's final grade
    // is cut to "13,3", and Petit's AZ5 lies beyond the empty H5.
    void transferInsertsThenUpdates() {
        createTable();
        connectWindow();
        activate({1, 2, 5});
        storeFile({{"A3", "Martin"}, {"B3", "Léa"},
                   {"C3", "TA"},     {"D3", "PA"},
                   {"E3", "NA"},     {"F3", "12,5"},
                   {"G3", "12,5"},   {"H3", "NA"},
                   {"A4", "Durand"}, {"B4", "NA"},
                   {"C4", "NA"},     {"D4", "NA"},
                   {"E4", "TA"},     {"F4", "13,3333333333333"},
                   {"A5", "Petit"},  {"B5", "Noé"},
                   {"C5", "PA"},     {"D5", "TA"},
                   {"E5", "TA"},     {"F5", "10"},
                   {"G5", "8"},      {"AZ5", "ignoré"},
                   {"AZ3", "2"}});
        openWorkbook();

        // Builds the expected values. The 14 inactive rows read "PA", except rows 16 and 17
        // (indexes 15 and 16), which read "0.00". Grades not listed are left at the default
        // StudentValues gives them.
        auto values = [](const QString& nom, const QString& prenom, const QString& c1, const QString& c2,
                         const QString& c5, const QString& note, const QStringList& grades) {
            StudentValues v;
            v.nom = nom;
            v.prenom = prenom;
            v.c.fill(QStringLiteral("PA"));
            v.c[0] = c1;
            v.c[1] = c2;
            v.c[4] = c5;
            v.c[15] = v.c[16] = QStringLiteral("0.00");
            v.note = note;
            for (int i = 0; i < grades.size(); ++i)
                v.q[i] = grades[i];
            return v;
        };
        // Martin's row reads on to its first empty cell (I3); AZ3 lies beyond it.
        const QList<StudentValues> students{
            values("Martin", "Léa", "TA", "PA", "NA", "12,5", {"12,5", "NA"}),
            values("Durand", "NA", "NA", "NA", "TA", "13,3", {}),
            values("Petit", "Noé", "PA", "TA", "TA", "10", {"8"}),
        };
        // An escape that changes nothing, so the expected statements are built from the raw texts;
        // none of these names holds a quote.
        const Escape same = [](const QString& s) { return s; };
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QStringList expected;
        // Each student in row order: the existence test, then the insert, since the table starts
        // empty.
        for (const StudentValues& v : students)
            expected << existencestatement(table) << insertstatement(table, v, same);
        QCOMPARE(sent, expected);
        QCOMPARE(form->statusLine->text(), QStringLiteral("3 élèves transférés"));
        for (const StudentValues& v : students)
            QCOMPARE(storedRow(v.nom), tableRowOf(v));

        // Again: every student is found and updated; the first names stay as stored. Durand was
        // stored without one ("NA"), so the one the workbook now holds names no other student.
        sent.clear();
        // The application is closed so that the new version of classe.xls stored below can be
        // opened in its place.
        spreadsheet->closeByUser();
        storeFile({{"A3", "Martin"},
                   {"B3", "Léa"},
                   {"C3", "NA"},
                   {"D3", "NA"},
                   {"E3", "NA"},
                   {"F3", "2"},
                   {"A4", "Durand"},
                   {"B4", "Autre"},
                   {"C4", "TA"},
                   {"D4", "TA"},
                   {"E4", "TA"},
                   {"F4", "20"},
                   {"A5", "Petit"},
                   {"B5", "Noé"},
                   {"C5", "TA"},
                   {"D5", "TA"},
                   {"E5", "TA"},
                   {"F5", "20"}});
        openWorkbook();
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QList<StudentValues> updated{
            values("Martin", "Léa", "NA", "NA", "NA", "2", {}),
            values("Durand", "NA", "TA", "TA", "TA", "20", {}),
            values("Petit", "Noé", "TA", "TA", "TA", "20", {}),
        };
        expected.clear();
        // Now each student exists, so a first-name query comes between the test and the update.
        // Durand's stored "NA" is kept, although the workbook now reads "Autre".
        for (const StudentValues& v : updated)
            expected << existencestatement(table) << firstNameStatement(table, v.nom, same)
                     << updatestatement(table, v, same);
        QCOMPARE(sent, expected);
        for (const StudentValues& v : updated)
            QCOMPARE(storedRow(v.nom), tableRowOf(v));
    }

    // The transfer sends the row-16 and row-17 marks and the final grade cut to their first four
    // characters, whatever longer text the workbook holds there.
    void transferCutsMarksToFour_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cut");
        // The first four characters are kept, with no rounding: "9,89999961853027" gives "9,89",
        // not "9,90". Texts of four characters or fewer pass unchanged.
        QTest::newRow("stepped row-16 mark") << "9,89999961853027"
                                             << "9,89";
        QTest::newRow("forty thirds") << "13,3333333333333"
                                      << "13,3";
        QTest::newRow("twelve and a half") << "12,5"
                                           << "12,5";
        QTest::newRow("ten") << "10"
                             << "10";
        QTest::newRow("a word") << "excellent"
                                << "exce";
    }
    // Rows 16 and 17 active puts their marks in C and D and the final grade in E. The same text in
    // all three shows that each is cut.
    void transferCutsMarksToFour() {
        QFETCH(QString, text);
        QFETCH(QString, cut);
        createTable();
        connectWindow();
        activate({16, 17});
        // Rows 16 and 17 in columns C and D, the final grade in E.
        storeFile({{"A3", "Martin"}, {"B3", "Léa"}, {"C3", text}, {"D3", text}, {"E3", text}});
        openWorkbook();
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        StudentValues v;
        v.nom = QStringLiteral("Martin");
        v.prenom = QStringLiteral("Léa");
        v.c.fill(QStringLiteral("PA"));
        v.c[15] = v.c[16] = v.note = cut;
        const Escape same = [](const QString& s) { return s; };
        QCOMPARE(sent, (QStringList{existencestatement(table), insertstatement(table, v, same)}));
        const QStringList row = storedRow(QStringLiteral("Martin"));
        // Stored indexes 17 and 18 are rows 16 and 17 (2 + 15 and 2 + 16); index 19 is the final
        // grade.
        QCOMPARE(row.mid(17, 3), (QStringList{cut, cut, cut}));
    }

    void transferStops_data() {
        // The transfer stops at the first row whose A or C cell is empty, and it reads no further
        // than row 39.
        QTest::addColumn<QStringList>("rows"); // "A|B|C" per workbook row from row 3
        QTest::addColumn<QStringList>("names");
        QTest::newRow("C4 empty") << QStringList{"E3|p|10", "E4|p|", "E5|p|10"} << QStringList{"E3"};
        QTest::newRow("A4 empty, C4 filled")
            << QStringList{"E3|p|10", "|p|10", "E5|p|10"} << QStringList{"E3"};
        QStringList forty, sent39;
        for (int r = 3; r <= 40; ++r) {
            // Surnames are padded to two digits, "E03" to "E40", so that the sorted stored names
            // keep row order: an unpadded "E10" would sort before "E3".
            forty << QStringLiteral("E%1|p|10").arg(r, 2, 10, QLatin1Char('0'));
            if (r <= 39)
                sent39 << QStringLiteral("E%1").arg(r, 2, 10, QLatin1Char('0'));
        }
        QTest::newRow("rows 3 to 40") << forty << sent39;
    }
    void transferStops() {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, names);
        createTable();
        connectWindow();
        QList<QPair<QString, QString>> cells;
        // Each row string is split into A, B and C; a missing part gives an empty cell.
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList parts = rows[i].split(QLatin1Char('|'));
            for (int c = 0; c < 3; ++c)
                cells << qMakePair(celladdress(c + 1, 3 + i), parts[c]);
        }
        storeFile(cells);
        openWorkbook();
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(storedNames(), names);
        // Two statements, the test and the insert, for each student stored.
        QCOMPARE(sent.size(), 2 * names.size());
    }

    void transferAllRowsActive() {
        createTable();
        connectWindow();
        QList<int> all;
        for (int k = 1; k <= 17; ++k)
            all << k;
        // With all 17 rows active, C to Q hold rows 1 to 15, R and S rows 16 and 17, T the final
        // grade, and U to BN (21 to 66) the 46 grades. Cells past BN, up to lastReadColumn and
        // beyond it at CA and CB, must not reach the table.
        activate(all);
        // A full row written by hand, filled on beyond the layout up to BZ and further.
        QList<QPair<QString, QString>> cells{{"A3", "Martin"}, {"B3", "Léa"}};
        for (int c = 3; c <= 17; ++c)
            cells << qMakePair(celladdress(c, 3), QStringLiteral("TA"));
        cells << qMakePair(QStringLiteral("R3"), QStringLiteral("9,89999961853027"));
        cells << qMakePair(QStringLiteral("S3"), QStringLiteral("10"));
        cells << qMakePair(QStringLiteral("T3"), QStringLiteral("13,3333333333333"));
        for (int n = 1; n <= questionCount; ++n)
            cells << qMakePair(celladdress(20 + n, 3), QStringLiteral("q%1").arg(n));
        for (int c = 67; c <= lastReadColumn; ++c)
            cells << qMakePair(celladdress(c, 3), QStringLiteral("x"));
        cells << qMakePair(QStringLiteral("CA3"), QStringLiteral("x"))
              << qMakePair(QStringLiteral("CB3"), QStringLiteral("x"));
        storeFile(cells);
        openWorkbook();
        // Confirms the layout before transferring: questions 45 and 46 sit in BM and BN.
        QCOMPARE(cell("BM3"), QStringLiteral("q45"));
        QCOMPARE(cell("BN3"), QStringLiteral("q46"));
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        const QStringList row = storedRow(QStringLiteral("Martin"));
        // 66 values: name, first name, 17 rows, final grade and 46 grades. None of the "x" cells
        // is stored.
        QCOMPARE(row.size(), 66);
        QCOMPARE(row.mid(2, 15), QStringList(15, QStringLiteral("TA")));
        // Rows 16 and 17 and the final grade are cut to four characters, as in
        // transferCutsMarksToFour.
        QCOMPARE(row[17], QStringLiteral("9,89"));
        QCOMPARE(row[18], QStringLiteral("10"));
        QCOMPARE(row[19], QStringLiteral("13,3"));
        QCOMPARE(row[20], QStringLiteral("q1"));
        QCOMPARE(row[64], QStringLiteral("q45"));
        QCOMPARE(row[65], QStringLiteral("q46"));
    }

    void recordThenTransfer() {
        createTable();
        connectWindow();
        form->sheetFile = true;
        // Row 1 is inactive, so it is transferred as "PA". Row 17 is inactive too and is
        // transferred as "0.00".
        activate({2, 16});
        // Row 2 counts its level with coefficient 1; row 16 has no coefficient, as a sheet saved with
        // coefficient 0 loads.
        form->coeffBoxes[1]->setCurrentIndex(0);
        form->coeffBoxes[15]->setCurrentIndex(-1);
        storeFile({});
        openWorkbook();
        form->levelGroups[1]->setItemIndex(0);
        // One step up makes row 16's mark 10,1000003814697, which the transfer cuts to "10,1".
        form->up();
        setGrade(46, QStringLiteral("7"));
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        // Durand's row 2 level is PA, which with coefficient 1 gives the final grade 10 where
        // Martin's TA gave 20.
        form->levelGroups[1]->setItemIndex(1); // "NA" would give the final grade 0, which is refused
        // The cleared grade is recorded for Durand as "NA".
        setGrade(46, QString());
        record(QStringLiteral("Durand"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        transfer();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));

        QStringList martin = storedRow(QStringLiteral("Martin"));
        QCOMPARE(martin.mid(0, 4), (QStringList{"Martin", "Léa", "PA", "TA"}));
        QCOMPARE(martin[17], QStringLiteral("10,1"));
        QCOMPARE(martin[18], QStringLiteral("0.00"));
        QCOMPARE(martin[19], QStringLiteral("20"));
        // Questions 1 to 45 were never graded; question 46's 7 is the last stored value.
        QCOMPARE(martin.mid(20, 45), QStringList(45, QStringLiteral("NA")));
        QCOMPARE(martin[65], QStringLiteral("7"));
        QStringList durand = storedRow(QStringLiteral("Durand"));
        // No first name was given for Durand, so "NA" is stored.
        QCOMPARE(durand.mid(0, 4), (QStringList{"Durand", "NA", "PA", "PA"}));
        QCOMPARE(durand[19], QStringLiteral("10"));
        QCOMPARE(durand[65], QStringLiteral("NA"));
    }

    void transferFailures_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("tableExists");
        // The number of messages each of the 30 students produces: one without a connection; two
        // when the table is missing, whose texts are all the same.
        QTest::addColumn<int>("messagesPerStudent");
        QTest::newRow("not connected") << false << true << 1;
        QTest::newRow("table missing") << true << false << 2;
    }
    void transferFailures() {
        QFETCH(bool, connected);
        QFETCH(bool, tableExists);
        QFETCH(int, messagesPerStudent);
        if (tableExists)
            createTable();
        if (connected)
            connectWindow();
        QList<QPair<QString, QString>> cells;
        // Rows 3 to 32 give 30 students, each with the A and C cells the transfer needs.
        for (int r = 3; r <= 32; ++r) {
            cells << qMakePair(QStringLiteral("A%1").arg(r), QStringLiteral("E%1").arg(r));
            cells << qMakePair(QStringLiteral("B%1").arg(r), QStringLiteral("p"));
            cells << qMakePair(QStringLiteral("C%1").arg(r), QStringLiteral("10"));
        }
        storeFile(cells);
        openWorkbook();
        transfer();
        const QStringList messages = prompts.messages();
        QCOMPARE(messages.size(), 30 * messagesPerStudent);
        const QString expected =
            connected ? QStringLiteral("La table 'note.%1' n'existe pas").arg(table) : noConnection;
        for (const QString& m : messages)
            QCOMPARE(m, expected);
        // Connected, both statements are still sent for every student although each fails. Without
        // a connection, nothing is sent.
        QCOMPARE(sent.size(), connected ? 60 : 0);
    }

    void refusedStudentDoesNotStopTheOthers() {
        createTable();
        // A server that refuses a value longer than its column, for the window's next connection.
        const QString mode = query(QStringLiteral("SELECT @@GLOBAL.sql_mode")).value(0).value(0);
        query(QStringLiteral("SET GLOBAL sql_mode='STRICT_TRANS_TABLES'"));
        connectWindow();
        query(QStringLiteral("SET GLOBAL sql_mode='%1'").arg(mode));
        // The middle student's first grade does not fit its column: that student only is refused.
        storeFile({{"A3", "E3"},
                   {"B3", "p"},
                   {"C3", "10"},
                   {"A4", "E4"},
                   {"B4", "p"},
                   {"C4", "10"},
                   {"D4", "1234567890"},
                   {"A5", "E5"},
                   {"B5", "p"},
                   {"C5", "10"}});
        openWorkbook();
        transfer();
        // E4's grade is refused before anything is sent: E3 test and insert, E5 test and insert.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(prompts.messages(),
                 QStringList{"la note de la question 1 ne doit pas dépasser 6 caractères"});
        QCOMPARE(storedNames(), (QStringList{"E3", "E5"}));
    }

    void rowReadMatchesCellReads() {
        // C7 and BZ7 are spread along row 7. CA7 and B8, another row, check that the row read
        // stays within its columns and its row.
        storeFile({{"A7", "a"}, {"C7", "c"}, {"BZ7", "bz"}, {"CA7", "ca"}, {"B8", "autre ligne"}});
        openWorkbook();
        QStringList cellByCell;
        for (int c = 1; c <= lastReadColumn; ++c)
            cellByCell << form->sheet->range(celladdress(c, 7))->value();
        // Counted after the cell-by-cell reads, so that reading the whole row is seen to take a
        // single call.
        const int calls = spreadsheet->calls();
        QCOMPARE(form->sheet->rowValues(7, 1, lastReadColumn), cellByCell);
        QCOMPARE(spreadsheet->calls(), calls + 1);
        QCOMPARE(cellByCell.value(2), QStringLiteral("c"));
        // Index 77 is column 78, BZ.
        QCOMPARE(cellByCell.value(77), QStringLiteral("bz"));
    }
};

QTEST_MAIN(TestWorkbook)
#include "tst_workbook.moc"
