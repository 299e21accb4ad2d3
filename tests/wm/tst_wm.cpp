// The main window under a real window manager (openbox on Xvfb, started by underwm.sh): focus
// moves to our own message boxes and comes back when they close, as on a teacher's desktop.
#include "app/tform2.h"
#include "app/widgetprompts.h"
#include "expectedtexts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// The real message boxes, each closed with its OK button once the window manager has made it the
// active window, as a user answers it. Every text shown is counted; past `limit` boxes none is
// shown any more, so that a window that keeps showing them lets the test end.
class ClosingPrompts : public WidgetPrompts {
public:
    using WidgetPrompts::WidgetPrompts;
    void message(const QString& text) override {
        shown << text;
        if (shown.size() > limit)
            return;
        QTimer closer;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&closer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A box the manager never activates is closed all the same after 5 s.
            if (box && (box->isActiveWindow() || waited.elapsed() > 5000))
                box->button(QMessageBox::Ok)->click();
        });
        closer.start(50);
        WidgetPrompts::message(text);
        if (!QApplication::activeModalWidget())
            ++closed;
    }
    QStringList shown;
    int closed = 0;
    int limit = 12;
};

} // namespace

class TestWm : public QObject {
    Q_OBJECT

    std::unique_ptr<ClosingPrompts> prompts;
    std::unique_ptr<TForm2> form;

    // How long the window manager may take to hand the focus back: a box it never activates is
    // closed after 5 s.
    static constexpr int focusWait = 10000;

    // Moves the focus into `target` with a click, as the user does.
    static void clickInto(QWidget* target) {
        QWidget* inner = target;
        if (auto* box = qobject_cast<QComboBox*>(target); box && box->lineEdit())
            inner = box->lineEdit();
        QTest::mouseClick(inner, Qt::LeftButton, {}, QPoint(10, inner->height() / 2));
    }

private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run through tests/wm/underwm.sh");
    }
    void init() {
        prompts = std::make_unique<ClosingPrompts>();
        form = std::make_unique<TForm2>(*prompts);
        prompts->setParent(form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        // The focus starts outside both lists.
        clickInto(form->Edit2);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form->Edit2, focusWait);
    }
    void cleanup() {
        form.reset();
        prompts.reset();
    }

    void enteringAListShowsOneMessage_data() {
        QTest::addColumn<QString>("list");
        QTest::newRow("student list") << "ComboBox1";
        QTest::newRow("activity list") << "ComboBox2";
    }
    // Not connected, entering a list shows the message once: the focus that the window manager
    // gives back to the list when the box closes is not the user entering it again.
    void enteringAListShowsOneMessage() {
        QFETCH(QString, list);
        auto* box = form->findChild<QComboBox*>(list);
        QVERIFY(box);

        // The box is shown and answered; then the manager gives the window, and the list, the
        // focus back.
        clickInto(box);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->closed, 1, focusWait);
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow() && box->hasFocus(), focusWait);
        QCOMPARE(prompts->shown, QStringList{noConnection});
        QCOMPARE(prompts->closed, 1);

        // Opening and closing its drop-down is not entering it either (an item, so that it opens).
        box->addItem(QStringLiteral("tp1"));
        QWidget* popup = box->view()->window();
        box->showPopup();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        box->hidePopup();
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible() && form->isActiveWindow() && box->hasFocus(), focusWait);
        QCOMPARE(prompts->shown.size(), 1);

        // Leaving the list and entering it again, by mouse or keyboard, runs it again, once each.
        clickInto(form->Edit2);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form->Edit2, focusWait);
        clickInto(box);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->closed, 2, focusWait);
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow() && box->hasFocus(), focusWait);
        QCOMPARE(prompts->shown, QStringList(2, noConnection));
        clickInto(form->Edit2);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), form->Edit2, focusWait);
        box->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE_WITH_TIMEOUT(prompts->closed, 3, focusWait);
        QTRY_VERIFY_WITH_TIMEOUT(form->isActiveWindow() && box->hasFocus(), focusWait);
        QCOMPARE(prompts->shown, QStringList(3, noConnection));
        QCOMPARE(prompts->closed, 3);
    }
};

QTEST_MAIN(TestWm)
#include "tst_wm.moc"
