// Reliability drills of the class workbook against a real, headless LibreOffice Calc: the office
// killed between two recordings, hostile texts in cells and file names, and workbooks saved where
// no file can be written.
#include "app/tform2.h"
#include "formdriving.h"
#include "offices.h"
#include "scriptedprompts.h"
#include "workbook/calc/calcspreadsheet.h"
#include "workbook/layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestDrillsCalc : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<CalcAutomation> calc;
    std::unique_ptr<TForm2> form;

    void setGrade(int n, const QString& text) { ::setGrade(*form, n, text); }
    void record(const QString& surname, const QString& firstName) {
        recordInWorkbook(*form, prompts, surname, firstName);
    }
    void openWorkbook(const QString& path) { ::openWorkbook(*form, prompts, path); }
    QString cell(const QString& address) { return form->sheet->range(address)->value(); }
    QString messagesText() const { return ::messagesText(prompts); }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        ignoreBrokenPipes();
        qputenv("XDG_CACHE_HOME", dir.path().toUtf8()); // the private profiles
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);
        calc = std::make_unique<CalcAutomation>(CalcOptions{CalcOptions::Display::Headless});
        form = std::make_unique<TForm2>(prompts, calc.get());
        // Row 1 active, question 1 linked to it: a final grade of 12,5.
        gradedSheet(*form);
        form->sheetFile = true;
    }
    void cleanupTestCase() {
        form.reset();
        calc.reset();
        QCOMPARE(ourOffices("soffice.bin").size(), 0);
    }

    // Hostile texts reach Calc's cells and the saved file exactly; the office is then killed between
    // two recordings: the next action says so, the program goes on, and a new opening works.
    void officeKilledBetweenRecordings() {
        const QString path = dir.filePath(QStringLiteral("classe « é\"' ».xls"));
        prompts.files.enqueue(path);
        click(form->Button7);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(QFile::exists(path));
        openWorkbook(path);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));

        const QList<QPair<QString, QString>> students{
            {QStringLiteral("O\"Bri'en \\"), QStringLiteral("a\nb")},
            {QStringLiteral("🙂 Éloïse"), QStringLiteral("مرحبا")},
            {QStringLiteral("שלום"), QString(10000, QLatin1Char('x'))},
        };
        setGrade(2, QStringLiteral("\"'\\"));
        for (const auto& [surname, firstName] : students)
            record(surname, firstName);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        for (int i = 0; i < students.size(); ++i) {
            QCOMPARE(cell(QStringLiteral("A%1").arg(3 + i)), students[i].first);
            QCOMPARE(cell(QStringLiteral("B%1").arg(3 + i)), students[i].second);
            QCOMPARE(cell(QStringLiteral("F%1").arg(3 + i)), QStringLiteral("\"'\\")); // C1, NOTE, Q1, Q2
        }
        click(form->Button11);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(!form->openWorkbook);

        // Opened again, the saved file holds the same texts.
        openWorkbook(path);
        for (int i = 0; i < students.size(); ++i) {
            QCOMPARE(cell(QStringLiteral("A%1").arg(3 + i)), students[i].first);
            QCOMPARE(cell(QStringLiteral("B%1").arg(3 + i)), students[i].second);
        }

        // The office dies between two recordings.
        record(QStringLiteral("Avant"), QStringLiteral("a"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        const QList<pid_t> offices = ourOffices("soffice.bin");
        QCOMPARE(offices.size(), 1);
        kill(offices[0], SIGKILL);
        QVERIFY(waitUntil([] { return ourOffices("soffice.bin").isEmpty(); }, 20000, 50));
        record(QStringLiteral("Après"), QStringLiteral("b"));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("LibreOffice ne fonctionne plus")),
                 qPrintable(messagesText()));
        // Saving cannot reach it either; the workbook still counts as open.
        prompts.clear();
        click(form->Button11);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(form->openWorkbook);

        // A new opening starts a new office and works.
        prompts.clear();
        openWorkbook(path);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(ourOffices("soffice.bin").size(), 1);
        QCOMPARE(cell(QStringLiteral("A3")), students[0].first);
        QCOMPARE(cell(QStringLiteral("A6")), QString()); // "Avant" died with the office, unsaved
        record(QStringLiteral("Après"), QStringLiteral("b"));
        click(form->Button11);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        openWorkbook(path);
        QCOMPARE(cell(QStringLiteral("A6")), QStringLiteral("Après"));
        click(form->Button11);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
    }

    // A workbook whose folder has gone, or is on a file system that takes no new file: the save
    // says why in French, with Calc's own text on request, and the workbook stays open with its
    // rows.
    void unwritableWorkbook() {
        const QString folder = dir.filePath(QStringLiteral("dossier"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/classe.xls");
        prompts.clear();
        prompts.files.enqueue(path);
        click(form->Button7);
        openWorkbook(path);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(QDir(folder).removeRecursively());
        prompts.clear();
        click(form->Button11); // the teacher cancels the choice
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY2(
            prompts.shown[0].startsWith(QStringLiteral("choose: Classeur non enregistré: Le classeur « %1 » "
                                                       "n'a pas été enregistré : le dossier « %2 » "
                                                       "n'existe plus.")
                                            .arg(path, folder)),
            qPrintable(prompts.shown[0]));
        QVERIFY(form->openWorkbook);
        QCOMPARE(cell(QStringLiteral("A3")), QStringLiteral("Martin"));
        QCOMPARE(form->workbookFileName, path);
        // Saved elsewhere from the same choice: the rows are in the new file.
        const QString elsewhere = dir.filePath(QStringLiteral("ailleurs.xls"));
        prompts.clear();
        prompts.choices.enqueue(0); // « Enregistrer sous… »
        prompts.files.enqueue(elsewhere);
        click(form->Button11);
        QVERIFY(!form->openWorkbook);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        openWorkbook(elsewhere);
        QCOMPARE(cell(QStringLiteral("A3")), QStringLiteral("Martin"));
        click(form->Button11);
        QVERIFY(!form->openWorkbook);

        // Created on sysfs, which takes no new file, or under a name holding a NUL: a message and
        // no file.
        for (const QString& bad : {QStringLiteral("/sys/classe.xls"),
                                   dir.filePath(QStringLiteral("a") + QChar(0) + QStringLiteral("b.xls"))}) {
            const QStringList before = QDir(dir.path()).entryList(QDir::Files);
            prompts.clear();
            prompts.files.enqueue(bad);
            click(form->Button7);
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY2(prompts.messages()[0].contains(bad), qPrintable(messagesText()));
            QVERIFY(!QFile::exists(bad));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
        }
    }
};

QTEST_MAIN(TestDrillsCalc)
#include "tst_drillscalc.moc"
