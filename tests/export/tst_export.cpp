// « Exporter l'activité… » against the test run's real MariaDB: the chosen activity's stored rows
// written as a CSV file, byte for byte, and as .ods and .xlsx workbooks by a real headless
// LibreOffice Calc, read back with their cell types; then the exports refused or failed, which
// write nothing and claim nothing.
#include "app/tform2.h"
#include "db/statements.h"
#include "formdriving.h"
#include "offices.h"
#include "scriptedprompts.h"
#include "sheet/floattext.h"
#include "testserver.h"
#include "workbook/automation.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A double-quoted literal's contents, as the connection's escape would give them.
const Escape quoted = [](const QString& value) {
    return QString(value).replace(QLatin1Char('"'), QStringLiteral("\"\""));
};

// A stored row: every level "PA", rows 16 and 17 "0.00" as the transfer stores them, no grade.
StudentValues student(const QString& name, const QString& firstName, const QString& note) {
    StudentValues values;
    values.nom = name;
    values.prenom = firstName;
    for (int k = 0; k < skillRows; ++k)
        values.c[k] = k < levelRows ? QStringLiteral("PA") : QStringLiteral("0.00");
    values.note = note;
    return values;
}

// A headless office started by `program`.
CalcOptions headless(const QString& program = QStringLiteral("soffice")) {
    CalcOptions options;
    options.display = CalcOptions::Display::Headless;
    options.program = program;
    return options;
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

    TestServer server;
    QTemporaryDir folder;
    ScriptedPrompts prompts;
    std::unique_ptr<CalcAutomation> calc;
    std::unique_ptr<TForm2> form;

    void newWindow(const QString& program = QStringLiteral("soffice")) {
        form.reset();
        calc = std::make_unique<CalcAutomation>(headless(program));
        form = std::make_unique<TForm2>(prompts, calc.get());
        connectWindow(*form, prompts);
    }
    // The activity tpn1 with three students, and the window with rows 1 and 16 active, row 1
    // coded C31: the columns the export takes.
    void storeActivity() {
        StudentValues dupont =
            student(QStringLiteral("Dupont;Fils"), QStringLiteral("Léa \"la\""), QStringLiteral("15,7"));
        dupont.c[0] = QStringLiteral("TA");
        dupont.c[15] = QStringLiteral("10,1");
        dupont.q[0] = QStringLiteral("2,5");
        dupont.q[1] = QStringLiteral("NA");
        StudentValues martin = student(QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("8"));
        martin.q[0] = QStringLiteral("1");
        StudentValues abel = student(QStringLiteral("Abel"), QStringLiteral("=1+1"), QStringLiteral("12,5"));
        abel.c[0] = QStringLiteral("NA");
        server.query(creationstatement(QStringLiteral("tpn1")));
        for (const StudentValues& s : {dupont, martin, abel})
            server.query(insertstatement(QStringLiteral("tpn1"), s, quoted));
        form->rowChecks[0]->setChecked(true);
        form->rowChecks[15]->setChecked(true);
        form->compBoxes[0]->setCurrentIndex(form->compBoxes[0]->findText(QStringLiteral("C31")));
    }
    void chooseActivity() {
        enter(form->ComboBox2);
        choose(form->ComboBox2, QStringLiteral("tpn1"));
        prompts.clear();
    }
    void exportTo(const QString& path) {
        prompts.files.enqueue(path);
        form->exportactivite->trigger();
    }

private slots:
    void initTestCase() {
        ignoreBrokenPipes();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        qputenv("XDG_CACHE_HOME", folder.filePath(QStringLiteral("cache")).toUtf8());
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void init() {
        server.dropAllTables();
        prompts = ScriptedPrompts();
        newWindow();
    }
    void cleanupTestCase() {
        form.reset();
        calc.reset();
        server.dropAllTables();
    }

    // The menu entry follows « Restaurer les notes… » in "fichier".
    void menuEntry() {
        const QMenu* menu = form->findChild<QMenu*>(QStringLiteral("f1"));
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        const qsizetype at = actions.indexOf(form->restaurationnotes);
        QVERIFY(at >= 0);
        QCOMPARE(actions.value(at + 1), form->exportactivite);
        QCOMPARE(form->exportactivite->text(), QStringLiteral("Exporter l'activité…"));
    }

    // The CSV file, byte for byte: UTF-8 with its byte order mark, semicolons, decimal commas, a
    // field holding ; or " quoted, a text that a spreadsheet would take for a formula kept a text;
    // the students sorted by name; a grade that is no number kept as it is.
    void csvFile() {
        storeActivity();
        chooseActivity();
        const QString path = folder.filePath(QStringLiteral("tpn1.csv"));
        exportTo(path);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(prompts.dialogs.value(0).filter,
                 QStringLiteral("classeur OpenDocument (*.ods);;classeur Excel 2007-365 (*.xlsx);;texte CSV, "
                                "séparateur point-virgule (*.csv)"));
        const QByteArray expected =
            QByteArrayLiteral("\xEF\xBB\xBF") +
            QStringLiteral("Nom;Prénom;Note /20;Compétence 1 (C31);Compétence 16;"
                           "Question 1;Question 2\r\n"
                           "Abel;'=1+1;12,5;NA;0;;\r\n"
                           "\"Dupont;Fils\";\"Léa \"\"la\"\"\";15,7;TA;10,1;2,5;NA\r\n"
                           "Martin;Paul;8;PA;0;1;\r\n")
                .toUtf8();
        QCOMPARE(contentOf(path), expected);
        QCOMPARE(form->statusLine->text(), QStringLiteral("tpn1 exportée dans « tpn1.csv » : 3 élèves"));
    }

    // The workbooks, written by the office and read back by another: the same values, the marks and
    // grades as numbers, the names and levels as texts.
    void workbookFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("ods") << QStringLiteral("tpn1.ods");
        QTest::newRow("xlsx") << QStringLiteral("tpn1.xlsx");
    }
    void workbookFiles() {
        QFETCH(QString, name);
        storeActivity();
        chooseActivity();
        const QString path = folder.filePath(name);
        exportTo(path);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(form->statusLine->text(), QStringLiteral("tpn1 exportée dans « %1 » : 3 élèves").arg(name));

        CalcAutomation reader(headless());
        const std::shared_ptr<SpreadsheetApplication> office = reader.create();
        const std::shared_ptr<Workbook> workbook = office->workbooks()->open(path);
        const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
        QCOMPARE(sheet->blockValues(1, 1, 5, 8),
                 (QList<QStringList>{{"Nom", "Prénom", "Note /20", "Compétence 1 (C31)", "Compétence 16",
                                      "Question 1", "Question 2", ""},
                                     {"Abel", "=1+1", "12,5", "NA", "0", "", "", ""},
                                     {"Dupont;Fils", "Léa \"la\"", "15,7", "TA", "10,1", "2,5", "NA", ""},
                                     {"Martin", "Paul", "8", "PA", "0", "1", "", ""},
                                     {"", "", "", "", "", "", "", ""}}));
        const auto type = [&](const char* address) {
            return std::dynamic_pointer_cast<CalcRange>(sheet->range(QString::fromLatin1(address)))
                ->storage()
                .section(QLatin1Char(' '), 0, 0);
        };
        for (const char* number : {"C2", "C3", "E3", "F3", "F4"})
            QVERIFY2(type(number) == QStringLiteral("VALUE"), number);
        for (const char* text : {"A1", "C1", "A3", "B2", "D3", "G3"})
            QVERIFY2(type(text) == QStringLiteral("TEXT"), text);
        QCOMPARE(type("F2"), QStringLiteral("EMPTY"));
        workbook->close(false, QString());
        office->quit();
    }

    // The office Grille starts takes the teacher's locale, whatever its own environment says
    // (LC_ALL=C.UTF-8 in the tests): the two-decimal number format it gives a number written is
    // that locale's.
    void officeTakesTheTeachersLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("storage");
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "VALUE 0,00";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedStates) << "VALUE 0.00";
    }
    void officeTakesTheTeachersLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, storage);
        QLocale::setDefault(locale);
        const auto french =
            qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); });
        CalcAutomation office(headless());
        const std::shared_ptr<SpreadsheetApplication> application = office.create();
        const std::shared_ptr<Workbook> workbook = application->workbooks()->add();
        const std::shared_ptr<Range> cell =
            workbook->worksheets(QStringLiteral("Feuil1"))->range(QStringLiteral("A1"));
        cell->setNumber(12.5);
        QCOMPARE(std::dynamic_pointer_cast<CalcRange>(cell)->storage(), storage);
        QCOMPARE(cell->value(), floattext(12.5));
        workbook->close(false, QString());
        application->quit();
    }

    // Refused or failed: the French message says what was not done; no file, and the status line
    // claims nothing.
    void refused_data() {
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<QString>("file"); // under the test's folder; "ro/…" on a read-only disk
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("message"); // %1 the file, %2 its folder, %R the system's reason
        QTest::newRow("no activity chosen")
            << false << "refus.csv"
            << "soffice"
            << "Choisissez d'abord une activité dans la liste des activités : rien n'a été exporté.";
        QTest::newRow("another extension")
            << true << "refus.txt"
            << "soffice"
            << "« refus.txt » n'a pas été écrit : choisissez un nom finissant par .ods, .xlsx ou .csv.";
        QTest::newRow("folder gone")
            << true << "parti/refus.ods"
            << "soffice"
            << "Le dossier « %2 » n'existe pas : l'activité n'a pas été exportée. Choisissez un dossier "
               "existant.";
        QTest::newRow("csv, read-only disk")
            << true << "ro/refus.csv"
            << "soffice"
            << "Le fichier « %1 » n'a pas été écrit (%R) : l'activité n'a pas été exportée. Choisissez un "
               "dossier où vous pouvez écrire.";
        QTest::newRow("ods, read-only disk")
            << true << "ro/refus.ods"
            << "soffice"
            << "Le classeur « %1 » n'a pas été enregistré : le disque du dossier « %2 » est en lecture "
               "seule. Enregistrez-le dans un autre dossier.";
        QTest::newRow("office missing")
            << true << "refus.xlsx"
            << "/nonexistent/soffice"
            << "LibreOffice Calc n'a pas pu démarrer : « refus.xlsx » n'a pas été écrit. Installez "
               "LibreOffice Calc, ou exportez l'activité en .csv.";
    }
    void refused() {
        QFETCH(bool, chosen);
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QString, message);
        const QString path = folder.filePath(file);
        if (file.startsWith(QStringLiteral("ro/"))) {
            const QString disk = QFileInfo(path).absolutePath();
            QDir().mkpath(disk);
            QProcess mount;
            mount.start(QStringLiteral("mount"),
                        {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                         QStringLiteral("size=1m,ro"), QStringLiteral("tmpfs"), disk});
            mount.waitForFinished();
            if (mount.exitCode() != 0)
                QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") +
                                 QString::fromLocal8Bit(mount.readAllStandardError())));
        }
        const auto unmount = qScopeGuard([&] {
            if (file.startsWith(QStringLiteral("ro/")))
                QProcess::execute(QStringLiteral("umount"),
                                  {QStringLiteral("-l"), QFileInfo(path).absolutePath()});
        });
        newWindow(program);
        storeActivity();
        if (chosen)
            chooseActivity();
        const QString status = form->statusLine->text();
        exportTo(path);
        const QStringList messages = prompts.messages();
        QCOMPARE(messages.size(), 1);
        const QString expected = QString(message)
                                     .replace(QStringLiteral("%1"), path)
                                     .replace(QStringLiteral("%2"), QFileInfo(path).absolutePath());
        // The system's own reason stands for %R.
        const QRegularExpression pattern(
            QLatin1Char('^') +
            QRegularExpression::escape(expected).replace(QStringLiteral("\\%R"), QStringLiteral(".+")) +
            QLatin1Char('$'));
        QVERIFY2(pattern.match(messages[0]).hasMatch(), qPrintable(messages[0]));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(form->statusLine->text(), status);
        QVERIFY(!form->statusLine->text().contains(QStringLiteral("exportée")));
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
