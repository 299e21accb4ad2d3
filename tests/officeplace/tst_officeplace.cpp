// The class workbook's window beside the main window, not over it: the place worked out from the
// screen's available area and the window's frame, and a real LibreOffice Calc showing a workbook
// there, on a private X server managed by openbox (tests/wm/underwm.sh).
#include "app/officeplace.h"
#include "app/tform2.h"
#include "offices.h"
#include "scriptedprompts.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

namespace {

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The shown top-level windows of LibreOffice on the display, with their geometry as the window
// manager placed them (xdotool).
QList<QRect> officeWindows() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--class"), QStringLiteral("libreoffice")});
    search.waitForFinished(10000);
    QList<QRect> found;
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                        QString::fromLatin1(id.trimmed())});
        geometry.waitForFinished(10000);
        QMap<QString, int> values;
        for (const QByteArray& line : geometry.readAllStandardOutput().split('\n'))
            if (const qsizetype equals = line.indexOf('='); equals > 0)
                values[QString::fromLatin1(line.left(equals))] = line.mid(equals + 1).toInt();
        const QRect place(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                          values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        // Calc's small helper windows are left out: a document's window is large.
        if (place.width() > 200 && place.height() > 150)
            found << place;
    }
    return found;
}

} // namespace

class TestOfficePlace : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ignoreBrokenPipes(); }
    // Screens and main windows as teachers have them.
    void besideWindow_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("window"); // its frame
        QTest::addColumn<QRect>("place");
        QTest::newRow("full HD, window at the top left: the strip on its right")
            << QRect(0, 0, 1920, 1050) << QRect(0, 0, 1265, 770) << QRect(1265, 0, 655, 1050);
        QTest::newRow("full HD, window on the right: the strip on its left")
            << QRect(0, 0, 1920, 1050) << QRect(655, 0, 1265, 770) << QRect(0, 0, 655, 1050);
        QTest::newRow("a panel on the left, window centred high: the strip under it")
            << QRect(60, 0, 1860, 1080) << QRect(300, 0, 1265, 640) << QRect(60, 640, 1860, 440);
        QTest::newRow("1280 x 720 filled by the window: two thirds in the far corner, not all of it")
            << QRect(0, 0, 1280, 720) << QRect(0, 0, 1280, 720) << QRect(427, 240, 853, 480);
        QTest::newRow("window on the right of a small screen, all its height: a corner on the left")
            << QRect(0, 0, 1366, 738) << QRect(101, 0, 1265, 738) << QRect(0, 246, 911, 492);
        QTest::newRow("window on another screen: the whole area is free")
            << QRect(0, 0, 1920, 1080) << QRect(1920, 0, 1265, 770) << QRect(0, 0, 1920, 1080);
    }
    void besideWindow() {
        QFETCH(QRect, available);
        QFETCH(QRect, window);
        QFETCH(QRect, place);
        QCOMPARE(::besideWindow(available, window), place);
        QVERIFY(available.contains(place));
    }

    // A workbook made by a real Calc shows beside the main window, not maximised over it.
    void workbookShownBesideTheWindow() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") ||
            qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: run through tests/wm/underwm.sh");
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        form.move(0, 0);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The window manager's frame arrives after the window shows.
        QTest::qWait(300);
        const QRect available = form.screen()->availableGeometry();
        const QRect expected = ::besideWindow(available, form.frameGeometry());

        const std::function<QRect()> place = placeBeside(form);
        // The place asked, inside a frame as thick as the window's.
        QVERIFY2(expected.contains(place()), qPrintable(text(place())));
        {
            CalcAutomation calc;
            calc.setDocumentPlace(place);
            const std::shared_ptr<SpreadsheetApplication> application = calc.create();
            application->setVisible(true);
            const std::shared_ptr<Workbook> workbook = application->workbooks()->add();
            QList<QRect> shown;
            QTRY_VERIFY_WITH_TIMEOUT(!(shown = officeWindows()).isEmpty(), 20000);
            // The window manager may take a moment to apply the place asked.
            QTRY_VERIFY_WITH_TIMEOUT(officeWindows().constFirst().intersects(expected), 10000);
            shown = officeWindows();
            QCOMPARE(shown.size(), 1);
            const QRect office = shown.constFirst();
            // For the record: what the screen looks like.
            if (const QString shot = qEnvironmentVariable("GRILLE_SCREENSHOT"); !shot.isEmpty()) {
                QTest::qWait(3000); // the office's window drawn whole
                form.screen()->grabWindow(0).save(shot);
            }
            // Where it was asked, its frame around it, inside the screen and off the main window.
            QVERIFY2(expected.contains(office),
                     qPrintable(text(office) + QStringLiteral(" for ") + text(expected) +
                                QStringLiteral(" asked ") + text(place())));
            QVERIFY(available.contains(office));
            // This screen leaves no strip large enough beside the window: the office takes a corner
            // and leaves most of the window in sight.
            const QRect covered = office.intersected(form.frameGeometry());
            QVERIFY2(covered.width() * covered.height() * 2 <
                         form.frameGeometry().width() * form.frameGeometry().height(),
                     qPrintable(text(covered)));
            QVERIFY2(office.width() * office.height() >= expected.width() * expected.height() * 3 / 4,
                     qPrintable(text(office)));
            // Not over the whole screen: the main window shows beside or above it.
            QVERIFY(office.width() < available.width() || office.height() < available.height());
            workbook->close(false, QString());
            application->quit();
        }
    }
};

QTEST_MAIN(TestOfficePlace)
#include "tst_officeplace.moc"
