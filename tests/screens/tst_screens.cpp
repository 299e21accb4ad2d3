// The windows on a screen smaller than their layouts, as the test run's offscreen screen sets it
// (a 1280 x 720 screen, or a 1920 x 1080 one at a scale of 1.5, which leaves 1280 x 720 logical
// pixels): every control can be scrolled into view, the status bar stays in sight, and every window
// lies inside the screen's available area.
#include "app/clientscroll.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "app/tform2_layout.h"
#include "scriptedprompts.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QApplication>
#include <QChartView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QtTest>

#include <algorithm>

namespace {

QString text(const QRect& r) {
    return QStringLiteral("%1,%2 %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The controls on `page` under a layout name (their accessible description), shown. A control
// that holds others (the tab control, taller than a small screen) is reached through them.
QList<QWidget*> namedControls(QWidget* page) {
    const auto named = [page](const QWidget* w) {
        return !w->accessibleDescription().isEmpty() && w->isVisibleTo(page);
    };
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        const QList<QWidget*> inside = w->findChildren<QWidget*>();
        if (named(w) && std::none_of(inside.begin(), inside.end(), named))
            controls << w;
    }
    return controls;
}

// Each control of `window` that scrolls in `area`, scrolled into view, lies whole inside the
// viewport and the window.
void verifyEveryControlReachable(QWidget* window, QScrollArea* area) {
    const QList<QWidget*> controls = namedControls(area->widget());
    QVERIFY(controls.size() > 2);
    for (QWidget* w : controls) {
        area->ensureWidgetVisible(w, 0, 0);
        const QRect place(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        QVERIFY2(area->viewport()->rect().contains(place),
                 qPrintable(w->objectName() + QStringLiteral(" at ") + text(place) + QStringLiteral(" in ") +
                            text(area->viewport()->rect())));
        // and the window shows that part of the viewport
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        QVERIFY2(window->rect().contains(inWindow), qPrintable(w->objectName()));
    }
}

} // namespace

class TestScreens : public QObject {
    Q_OBJECT

    ScriptedPrompts prompts;
    QRect available;

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        available = QGuiApplication::primaryScreen()->availableGeometry();
        // The screen the run asked for, in logical pixels: the test is about that screen.
        const QString expected = qEnvironmentVariable("GRILLE_LOGICAL_SCREEN");
        QVERIFY2(!expected.isEmpty(), "GRILLE_LOGICAL_SCREEN names the screen's logical size");
        QCOMPARE(QStringLiteral("%1x%2").arg(available.width()).arg(available.height()), expected);
    }

    // The main window: inside the screen, its status bar in sight under the part that scrolls, each
    // control reachable by scrolling, and the client keeping the layout's places.
    void mainWindow() {
        TForm2 form(prompts);
        ClientScroll* scroll = ClientScroll::around(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY2(available.contains(form.frameGeometry()), qPrintable(text(form.frameGeometry())));

        QStatusBar* bar = form.statusBar();
        QVERIFY(bar->isVisible());
        QVERIFY(!scroll->isAncestorOf(bar));
        const QRect barPlace(bar->mapTo(&form, QPoint(0, 0)), bar->size());
        QVERIFY2(form.rect().contains(barPlace), qPrintable(text(barPlace)));
        QVERIFY(bar->isAncestorOf(form.statusLine));
        form.showDone(QStringLiteral("Dupont enregistré dans tpn1"));
        QVERIFY(form.statusLine->isVisible());
        const QRect linePlace(form.statusLine->mapTo(&form, QPoint(0, 0)), form.statusLine->size());
        QVERIFY2(form.rect().contains(linePlace), qPrintable(text(linePlace)));
        QVERIFY(form.statusLine->width() >= form.statusLine->sizeHint().width());
        QVERIFY(form.menuBar()->isVisible());
        // For the record: the window as it shows on this screen.
        if (const QString shot = qEnvironmentVariable("GRILLE_SCREENSHOT"); !shot.isEmpty())
            form.grab().save(shot);

        // The client is the layout's, at its places.
        QCOMPARE(scroll->widget()->size(), form2Layout::client);
        QCOMPARE(form.Button3->geometry(), form2Layout::Button3);
        QCOMPARE(form.iSevenSegmentAnalog2->geometry(), form2Layout::iSevenSegmentAnalog2);
        verifyEveryControlReachable(&form, scroll);
        // The two the layout puts furthest down and right, reached and working.
        scroll->ensureWidgetVisible(form.Button10, 0, 0);
        QTest::mouseClick(form.Button10, Qt::LeftButton); // no connection: says so
        QCOMPARE(prompts.messages().size(), 1);
    }

    // The contents and statistics windows: inside the screen, every control reachable.
    void otherWindows() {
        TForm1 contents(prompts);
        TForm3 statistics(prompts);
        for (QWidget* window : {static_cast<QWidget*>(&contents), static_cast<QWidget*>(&statistics)}) {
            // Placed where part of it would lie off the screen: it comes back inside.
            window->move(available.topLeft() + QPoint(available.width() / 2, available.height() / 2));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QTRY_VERIFY2(available.contains(window->frameGeometry()),
                         qPrintable(window->objectName() + QLatin1Char(' ') + text(window->frameGeometry())));
            auto* area = window->findChild<QScrollArea*>(QStringLiteral("pageScroll"));
            QVERIFY(area);
            verifyEveryControlReachable(window, area);
        }
        // The statistics window is larger than the screen: it scrolls, its layout kept.
        QVERIFY(statistics.width() < 1143 || statistics.height() < 741);
        QCOMPARE(statistics.Chart2->geometry(), QRect(8, 368, 1113, 305));
    }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
