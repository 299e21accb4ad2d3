// The class workbook remembered from the last run, on a real, headless LibreOffice Calc: the office
// is started aside once the window shows, while the window goes on, and « Rouvrir <classeur> » opens
// the workbook in that office without starting another.
#include "app/remembered.h"
#include "app/tform2.h"
#include "offices.h"
#include "scriptedprompts.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestStartupCalc : public QObject {
    Q_OBJECT

    QTemporaryDir temp;

private slots:
    void initTestCase() {
        ignoreBrokenPipes();
        QVERIFY(temp.isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.path() + QStringLiteral("/cache")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path() + QStringLiteral("/config")));
    }

    void officeStartedAsideForTheRememberedWorkbook() {
        const CalcOptions headless{CalcOptions::Display::Headless};
        const QString path = temp.path() + QStringLiteral("/classe.xls");
        {
            CalcAutomation calc(headless);
            const auto application = calc.create();
            application->workbooks()->add()->close(true, path);
            application->quit();
        }
        QVERIFY(waitUntil([] { return ourOffices().isEmpty(); }, 30000));
        QSettings().setValue(QStringLiteral("classeurs/dernier"), path);
        QSettings().sync();

        CalcAutomation calc(headless);
        ScriptedPrompts prompts;
        TForm2 form(prompts, &calc);
        offerremembered(form);
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, &form, [&] { ++ticks; });
        ticking.start(20);
        QElapsedTimer timer;
        timer.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // No click: the office of the window starts all the same, and the window goes on.
        QVERIFY2(waitUntil([] { return !ourOffices().isEmpty(); }, 30000), "no office started aside");
        QTest::qWait(3000);
        const qint64 took = timer.elapsed();
        QVERIFY2(ticks >= took / 100, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        const QList<pid_t> started = ourOffices();

        QVERIFY(form.rouvrirclasseur->isVisible() && form.rouvrirclasseur->isEnabled());
        form.rouvrirclasseur->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QVERIFY(form.openWorkbook);
        QCOMPARE(form.workbookFileName, path);
        // The office started aside holds it: no other was started.
        QCOMPARE(ourOffices(), started);
        form.releaseworkbook();
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Grille"));
    QApplication::setApplicationName(QStringLiteral("Grille"));
    TestStartupCalc test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupcalc.moc"
