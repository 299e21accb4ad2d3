// « Bilan de l'élève… » from the real main window against the real MariaDB server of the test run:
// the surnames offered, the statements sent, the summary's window, and its PDF page read back with
// pdftotext and pdfinfo and rendered with pdftoppm.
#include "app/tform2.h"
#include "db/statements.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheetfile/sheetdocument.h"
#include "sheetfile/sheetmemory.h"
#include "testserver.h"
#include "views/yearsummary.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A stored student: surname, first name, C1..C17 by row number, the final grade.
struct Stored {
    QString nom;
    QString prenom;
    // Keys are skill row numbers counted from 1; activity() stores each value at index key − 1 of
    // StudentValues::c.
    QMap<int, QString> levels;
    // Kept as text and inserted as given, so "8.5" reaches the table unchanged and shows as "8,50"
    // under the French locale.
    QString note;
};

// A skill row of a kept sheet: its number and its code's index in the competence list.
struct KeptRow {
    // Counted from 1, like the levels of Stored; keepSheet writes it at child row − 1 of the sheet
    // root.
    int row;
    int code;
};

// Runs a command-line tool and returns its standard output, waiting up to 60 s; on timeout, crash
// or a nonzero exit it logs standard error and returns an empty array, so callers then see no text
// and their checks fail.
QByteArray poppler(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << tool << args << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// The page's lines as pdftotext lays them out, blanks simplified, empty lines left out.
QStringList pdfLines(const QString& pdf) {
    QStringList lines;
    const QString text = QString::fromUtf8(
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    // simplified() folds the column padding of -layout into single spaces, so a table row reads as
    // its cells joined by one space, the form thePage looks for.
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.simplified().isEmpty())
            lines << line.simplified();
    return lines;
}

// Returns the value of one "Field: value" line of pdfinfo; MultilineOption lets ^ and $ anchor
// each line, the field is escaped so "Page size" matches literally, and a missing field gives an
// empty string.
QString pdfInfo(const QString& pdf, const QString& field) {
    const QString text = QString::fromUtf8(poppler(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(field) +
                                      QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

QStringList tableTexts(const QTableWidget* table, int row) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << (table->item(row, c) ? table->item(row, c)->text() : QStringLiteral("(none)"));
    return texts;
}

QStringList headerTexts(const QTableWidget* table) {
    QStringList texts;
    for (int c = 0; c < table->columnCount(); ++c)
        texts << table->horizontalHeaderItem(c)->text();
    return texts;
}

} // namespace

// The server stays open for the whole run, while init builds a new window and clears the tables
// and remembered sheets before each test, so tests share no data.
class TestYearSummary : public QObject {
    Q_OBJECT

    TestServer server;
    // initTestCase points XDG_DATA_HOME here, so per-user data the program writes during the run
    // stays in this temporary folder.
    QTemporaryDir dataHome;
    QTemporaryDir folder;
    // Holds the queued answers (names, files) the window's dialogs take and records each prompt
    // shown and message given.
    ScriptedPrompts prompts;
    std::unique_ptr<TForm2> form;
    // Every statement the window's database reports, gathered by the hook set in init.
    QStringList sent;

    void run(const QString& statement) {
        const QByteArray text = statement.toUtf8();
        // Goes through the admin connection, not the window's, so data set up here never appears
        // in `sent`.
        if (mysql_real_query(server.admin, text.constData(), static_cast<unsigned long>(text.size())) != 0)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2").arg(statement, QString::fromUtf8(mysql_error(server.admin)))));
        // Any result set is read and freed so the connection can take the next query.
        if (MYSQL_RES* res = mysql_store_result(server.admin))
            mysql_free_result(res);
    }
    // An activity table holding `students`, written with the program's own statements.
    void activity(const QString& table, const QList<Stored>& students) {
        run(creationstatement(table));
        // The output buffer is 2n + 1 bytes, the size mysql_real_escape_string needs; it returns
        // the escaped length, which trims the buffer: O"Neil (6 bytes) becomes O\"Neil (7 bytes).
        const Escape escape = [this](const QString& value) {
            QByteArray bytes = value.toUtf8();
            QByteArray escaped(bytes.size() * 2 + 1, '\0');
            escaped.resize(static_cast<qsizetype>(mysql_real_escape_string(
                server.admin, escaped.data(), bytes.constData(), static_cast<unsigned long>(bytes.size()))));
            return QString::fromUtf8(escaped);
        };
        for (const Stored& student : students) {
            StudentValues values;
            values.nom = student.nom;
            values.prenom = student.prenom;
            for (auto it = student.levels.begin(); it != student.levels.end(); ++it)
                values.c[it.key() - 1] = it.value();
            values.note = student.note;
            run(insertstatement(table, values, escape));
        }
    }
    // Keeps a sheet for `table` as the window keeps it: rows `active` with their codes, every other
    // row inactive.
    void keepSheet(const QString& table, const QList<KeptRow>& active) {
        QDomDocument document = sheettemplatedocument();
        const QDomElement root = sheetroot(document);
        // Every skill row is first marked inactive through child 2, then only the listed rows are
        // set active with their code in child 3.
        for (int p = 0; p < skillRows; ++p)
            setsheettext(sheetchild(sheetchild(root, p), 2), QStringLiteral("false"));
        for (const KeptRow& row : active) {
            setsheettext(sheetchild(sheetchild(root, row.row - 1), 2), QStringLiteral("true"));
            setsheettext(sheetchild(sheetchild(root, row.row - 1), 3), QString::number(row.code));
        }
        // Remembered under the host and database read from the window's connection fields plus the
        // table, the place the window looks the sheet up by.
        rememberSheet(ActivityPlace{form->Edit_host->text(), form->Edit_database->text(), table},
                      document.toByteArray());
    }
    // The year of Dupont: tpn1 and tpn2 with their sheets, tpn10 without one, tpautre without him, and a
    // table of another shape.
    void year() {
        // Dupont is in tpn1, tpn2 and tpn10; tpautre holds only Zoé and carnet has no student
        // columns, yet each still gets a row statement.
        activity(QStringLiteral("tpn1"),
                 {{"Dupont", "Jean", {{1, "TA"}, {2, "PA"}}, "12"}, {"Martin", "Léa", {{1, "NA"}}, "9"}});
        // Row 16 holds the mark "14,5", shown as "14,5 / 20"; O"Neil puts a quote in a stored
        // surname.
        activity(QStringLiteral("tpn2"), {{"Dupont", "Jean", {{1, "NA"}, {16, "14,5"}}, "8.5"},
                                          {"O\"Neil", "Ann", {{1, "TA"}}, "17"}});
        activity(QStringLiteral("tpn10"), {{"Dupont", "Jean", {{1, "TA"}}, "15"}});
        activity(QStringLiteral("tpautre"), {{"Zoé", "", {}, "10"}});
        run(QStringLiteral("CREATE TABLE carnet (jour INT)"));
        // C31 is item 22 of the competence list, C40 item 32.
        keepSheet(QStringLiteral("tpn1"), {{1, 22}, {2, 32}});
        keepSheet(QStringLiteral("tpn2"), {{1, 22}, {16, 32}});
    }
    // « Bilan de l'élève… » chosen from the menu, the name dialog answered with `name`.
    void summaryOf(const QString& name) {
        // The name is queued before the action fires so the name dialog it opens takes it; the
        // cancelled-dialog row of whoIsFound queues an empty name.
        prompts.names.enqueue(name);
        form->bilan->trigger();
    }
    QString path(const QString& name) const { return folder.filePath(name); }

private slots:
    void initTestCase() {
        QVERIFY(dataHome.isValid() && folder.isValid());
        // Set before the server opens and before any window exists, so all later writes follow it.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The French locale gives the comma decimals ("12,00", "14,5 / 20") and the order of
        // surnames the tests expect.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "poppler-utils is needed (scripts/deps.sh test)");
    }
    void cleanupTestCase() {
        server.dropAllTables();
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        server.dropAllTables();
        QDir(sheetMemoryFolder()).removeRecursively();
        // Prompts are reset before the window is built, connectWindow runs with them, and clear()
        // then drops what connecting recorded, so each test sees only its own prompts.
        prompts = ScriptedPrompts();
        sent.clear();
        form = std::make_unique<TForm2>(prompts);
        connectWindow(*form, prompts);
        prompts.clear();
        // Set last, so statements sent while connecting are not in `sent`.
        form->database().statementSent = [this](const QString& statement) { sent << statement; };
    }
    // The window, with its summary view and connection, is destroyed after each test so none
    // reaches the next.
    void cleanup() { form.reset(); }

    void theMenuItem() {
        const QMenu* file = form->findChild<QMenu*>(QStringLiteral("f1"));
        QVERIFY(file && file->actions().contains(form->bilan));
        QCOMPARE(form->bilan->text(), QStringLiteral("Bilan de l'élève…"));
    }

    void theStudentsYear() {
        year();
        summaryOf(QStringLiteral("dupont"));
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("name: Bilan de l'élève: Nom de l'élève :")});
        // Every surname of every activity table, each once, in the locale's order.
        const QList<QStringList> offered{{"Dupont", "Martin", "O\"Neil", "Zoé"}};
        QCOMPARE(prompts.offeredNames, offered);
        // One statement per table for the student, the name as typed, escaped.
        QStringList rowStatements;
        // Only the per-table student queries hold " WHERE Nom="; both lists are sorted because the
        // order the tables are queried in is not checked.
        for (const QString& statement : std::as_const(sent))
            if (statement.contains(QStringLiteral(" WHERE Nom=")))
                rowStatements << statement;
        QStringList expected;
        for (const char* table : {"carnet", "tpautre", "tpn1", "tpn10", "tpn2"})
            expected << studentrowstatement(QLatin1String(table), QStringLiteral("dupont"),
                                            [](const QString& v) { return v; });
        rowStatements.sort();
        expected.sort();
        QCOMPARE(rowStatements, expected);

        YearSummaryView* view = form->bilanView;
        QVERIFY(view && view->isVisible());
        // The label shows the stored spelling, not the lowercase one typed, so the lookup matched
        // regardless of case.
        QCOMPARE(view->LabelEleve->text(), QStringLiteral("Dupont Jean"));
        // Activities with a kept sheet come before tpn10, which has none; tpautre is absent
        // because Dupont is not in it.
        QCOMPARE(headerTexts(view->TableBilan),
                 (QStringList{"Compétence", "tpn1", "tpn2", "tpn10", "Dernier niveau", "Évaluations"}));
        QCOMPARE(view->TableBilan->rowCount(), 3);
        // "Dernier niveau" takes tpn2's NA over tpn1's TA, and "Évaluations" counts the two
        // activities rating C31; tpn10's cell stays empty for want of a sheet.
        QCOMPARE(tableTexts(view->TableBilan, 0), (QStringList{"C31", "TA", "NA", "", "NA", "2"}));
        QCOMPARE(tableTexts(view->TableBilan, 1),
                 (QStringList{"C40", "PA", "14,5 / 20", "", "14,5 / 20", "2"}));
        QCOMPARE(tableTexts(view->TableBilan, 2),
                 (QStringList{"Note finale", "12,00", "8,50", "15,00", "", ""}));
        QCOMPARE(view->LabelInconnues->text(),
                 QStringLiteral("Compétences inconnues : aucune fiche d'activité gardée pour tpn10"));
        QVERIFY(prompts.messages().isEmpty());
        if (!qEnvironmentVariableIsEmpty("GRILLE_KEEP_PAGES"))
            view->grab().save(qEnvironmentVariable("GRILLE_KEEP_PAGES") + QStringLiteral("/bilan-ecran.png"));
    }

    void whoIsFound_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("escapedName");
        QTest::addColumn<QStringList>("activities");
        QTest::addColumn<QString>("message");
        QTest::newRow("a quote in the name") << "O\"Neil"
                                             << "O\\\"Neil" << QStringList{"tpn2"} << "";
        QTest::newRow("a name no activity holds") << "Durand"
                                                  << "Durand" << QStringList{}
                                                  << "Aucune activité de la base « note » ne contient "
                                                     "l'élève « Durand » : vérifiez l'orthographe du nom.";
        // Text that would close the literal stays inside it: nobody is found.
        QTest::newRow("a name made to widen the statement")
            << "x\" OR \"1\"=\"1"
            << "x\\\" OR \\\"1\\\"=\\\"1" << QStringList{}
            << "Aucune activité de la base « note » ne contient l'élève « x\" OR \"1\"=\"1 » : vérifiez "
               "l'orthographe "
               "du nom.";
        QTest::newRow("the dialog cancelled") << ""
                                              << "" << QStringList{} << "";
    }
    void whoIsFound() {
        QFETCH(QString, typed);
        QFETCH(QString, escapedName);
        QFETCH(QStringList, activities);
        QFETCH(QString, message);
        year();
        summaryOf(typed);
        QCOMPARE(prompts.messages(), message.isEmpty() ? QStringList{} : QStringList{message});
        const QString condition = QStringLiteral(" WHERE Nom=\"%1\"").arg(escapedName);
        // Five queries, one for each table year() creates; a cancelled dialog sends none.
        QCOMPARE(sent.filter(QStringLiteral(" WHERE Nom=")).size(), typed.isEmpty() ? 0 : 5);
        if (!typed.isEmpty())
            QVERIFY2(sent.constLast().endsWith(condition), qPrintable(sent.constLast()));
        // The view is shown only when at least one activity holds the student, and its summary
        // then names exactly those activities.
        QCOMPARE(form->bilanView != nullptr && form->bilanView->isVisible(), !activities.isEmpty());
        if (!activities.isEmpty())
            QCOMPARE(form->bilanView->summary().activities, activities);
    }

    void noStudentAtAll() {
        // The table exists but holds nobody, so the message is the only prompt shown and the name
        // dialog never opens.
        activity(QStringLiteral("tpn1"), {});
        summaryOf(QStringLiteral("Dupont"));
        QCOMPARE(prompts.shown,
                 QStringList{QStringLiteral("message: Aucun élève n'est enregistré dans les activités "
                                            "de la base « note » : il n'y a pas de bilan à faire.")});
    }

    void notConnected() {
        // With the connection closed, the action shows only the connection message and asks for no
        // name.
        form->fermeturebdd();
        summaryOf(QStringLiteral("Dupont"));
        QCOMPARE(prompts.shown,
                 QStringList{QStringLiteral("message: pas de connexion à la base de données")});
    }

    // A year that fits upright stays upright; twenty activities side by side turn the page.
    void thePage_data() {
        QTest::addColumn<int>("activities");
        QTest::addColumn<bool>("landscape");
        QTest::newRow("three activities") << 3 << false;
        QTest::newRow("twenty activities") << 20 << true;
    }
    void thePage() {
        QFETCH(int, activities);
        QFETCH(bool, landscape);
        const QStringList levels{"TA", "PA", "NA"};
        for (int a = 1; a <= activities; ++a) {
            const QString table = QStringLiteral("tp%1").arg(a);
            // Grades run 1, 2, … 19, 0 by a % 20, so tp20 stores "0".
            Stored dupont{"Dupont", "Jean", {}, QString::number(a % 20)};
            QList<KeptRow> rows;
            for (int k = 1; k <= 6; ++k) {
                // Levels and codes shift with a, e.g. a = 1, k = 1 gives levels[2] = "NA" and code
                // 1 + 2 % 12 = 3, so the activities differ row by row.
                dupont.levels[k] = levels[(a + k) % 3];
                rows << KeptRow{k, 1 + (a + k) % 12}; // codes C10..C21
            }
            activity(table, {dupont});
            // tp2 gets no sheet, which yields the closing "Compétences inconnues" line checked
            // below.
            if (a != 2)
                keepSheet(table, rows);
        }
        summaryOf(QStringLiteral("Dupont"));
        YearSummaryView* view = form->bilanView;
        QVERIFY(view);
        // The file name carries the activity count, so the two data rows keep separate PDFs in the
        // folder.
        const QString pdf = path(QStringLiteral("bilan-%1.pdf").arg(activities));
        // The queued path answers the save dialog the button opens.
        prompts.files.enqueue(pdf);
        view->ButtonPdf->click();
        QCOMPARE(prompts.messages(), QStringList{});
        QCOMPARE(prompts.dialogs.constLast().name, QStringLiteral("SaveDialogBilan"));
        QCOMPARE(view->LabelExport->text(),
                 QStringLiteral("Bilan exporté dans bilan-%1.pdf").arg(activities));

        QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("([\\d.]+) x ([\\d.]+) pts"))
                                                 .match(pdfInfo(pdf, QStringLiteral("Page size")));
        QVERIFY(size.hasMatch());
        const double width = size.captured(1).toDouble();
        const double height = size.captured(2).toDouble();
        // A4 is 595 × 842 pt, so its long side rounds to 842 whichever way the page is turned.
        QCOMPARE(qRound(std::max(width, height)), 842); // A4
        QCOMPARE(width > height, landscape);

        // The page holds the same table as the screen, row by row.
        const QStringList lines = pdfLines(pdf);
        QVERIFY2(lines.size() > 3, qPrintable(lines.join('\n')));
        QCOMPARE(lines[0], QStringLiteral("Bilan de l'élève"));
        QCOMPARE(lines[1], QStringLiteral("Dupont Jean"));
        QVERIFY(lines[2].startsWith(QStringLiteral("Édité le ")));
        for (int r = 0; r < view->TableBilan->rowCount(); ++r) {
            QStringList cells = tableTexts(view->TableBilan, r);
            // Empty cells leave no text in the PDF, so they are dropped before the row is looked
            // for as one line of cells joined by single spaces.
            cells.removeAll(QString());
            QVERIFY2(
                lines.contains(cells.join(QLatin1Char(' '))),
                qPrintable(cells.join(QLatin1Char(' ')) + QStringLiteral("\nnot in\n") + lines.join('\n')));
        }
        QCOMPARE(lines.constLast(),
                 QStringLiteral("Compétences inconnues : aucune fiche d'activité gardée pour tp2"));

        // Rendered for a look: the table's lines are drawn, and nothing reaches the page's edges.
        const QString image = path(QStringLiteral("bilan-%1").arg(activities));
        // At 40 dpi an upright A4 page renders about 331 × 468 px.
        poppler(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), pdf, image});
        const QImage page(image + QStringLiteral(".png"));
        QVERIFY(!page.isNull());
        // GRILLE_KEEP_PAGES names a folder where the page is kept, to be looked at.
        if (!qEnvironmentVariableIsEmpty("GRILLE_KEEP_PAGES"))
            QFile::copy(pdf, qEnvironmentVariable("GRILLE_KEEP_PAGES") + QLatin1Char('/') +
                                 QFileInfo(pdf).fileName());
        // For 331 px the band is 8 px (about 5 mm); turned, 468 px gives 11 px (about 7 mm), both
        // inside the page's margins.
        const int edge = page.width() / 40; // within the margins (12 mm of 210 or 297)
        int inked = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QRgb pixel = page.pixel(x, y);
                // Gray above 240 counts as paper, so faint anti-aliasing does not count as ink.
                if (qGray(pixel) > 240)
                    continue;
                ++inked;
                QVERIFY2(x >= edge && y >= edge && x < page.width() - edge && y < page.height() - edge,
                         qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
            }
        // More than a thousand inked pixels shows the table and its text were drawn at all.
        QVERIFY(inked > 1000);
    }

    void aPageThatCannotBeWritten() {
        year();
        summaryOf(QStringLiteral("Dupont"));
        // The subfolder "absent" is never created, so the file cannot be opened for writing.
        const QString pdf = path(QStringLiteral("absent/bilan.pdf"));
        prompts.files.enqueue(pdf);
        form->bilanView->ButtonPdf->click();
        // A single message names the file, gives the reason and says the summary is not exported.
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages().constFirst().startsWith(
                     QStringLiteral("le fichier « %1 » n'a pas pu être créé : ").arg(pdf)),
                 qPrintable(prompts.messages().constFirst()));
        QVERIFY(prompts.messages().constFirst().contains(
            QStringLiteral("Le bilan de l'élève n'est pas exporté")));
        QVERIFY(!QFile::exists(pdf));
        // No file is left behind and the export label stays empty, unlike the success case in
        // thePage.
        QVERIFY(form->bilanView->LabelExport->text().isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot in turn; the moc include
// is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestYearSummary)
#include "tst_yearsummary.moc"
