/*
 * Implements Busy. The first Busy alive becomes current: it sets the wait cursor, gates input to
 * the windows open at that moment, and starts a single-shot timer that shows the progress dialog
 * after dialogDelayMs. A Busy made while another lives keeps outer_ and forwards its texts there,
 * never becoming active itself. end releases everything once. wait runs work on its own thread
 * while a local event loop turns, then rethrows the work's exception on the calling thread.
 */
#include "app/busy.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <thread>

namespace {

// The Busy that gives the feedback now; one at a time.
Busy* current = nullptr;

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::Drop:
    // Close is treated as input, so the close box of a gated window does nothing.
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keeps input away from the windows that were open when the work began (and from their menu
// actions), while windows opened later (a message box) and the progress dialog go on as usual.
class Busy::InputGate : public QObject {
public:
    // A snapshot: windows opened after this point are not in the list and keep their input.
    InputGate() {
        for (QWidget* window : QApplication::topLevelWidgets())
            windows_ << window;
        qApp->installEventFilter(this);
    }
    ~InputGate() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isInput(event->type()))
            return false;
        if (!watched->isWidgetType())
            return event->type() == QEvent::Shortcut; // a menu action's shortcut
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (std::none_of(windows_.begin(), windows_.end(),
                         [window](const QPointer<QWidget>& w) { return w == window; }))
            return false;
        event->ignore();
        return true;
    }

private:
    QList<QPointer<QWidget>> windows_;
};

Busy::Busy(QWidget* window, const QString& text) : window_(window), text_(text) {
    // A nested Busy never becomes active, so its end and destructor do nothing.
    if (current) {
        outer_ = current;
        outer_->tick(text);
        return;
    }
    current = this;
    active_ = true;
    gate_ = std::make_unique<InputGate>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    delay_.setSingleShot(true);
    delay_.setInterval(dialogDelayMs);
    QObject::connect(&delay_, &QTimer::timeout, [this] { showDialog(); });
    delay_.start();
}

Busy::~Busy() {
    end();
}

void Busy::end() {
    // Makes end idempotent, since an explicit end is followed by the destructor.
    if (!active_)
        return;
    active_ = false;
    delay_.stop();
    delete dialog_;
    gate_.reset();
    QApplication::restoreOverrideCursor();
    // Cleared so that the next Busy made becomes the outer one.
    current = nullptr;
}

void Busy::tick(const QString& text, int step, int steps) {
    if (outer_) {
        outer_->tick(text, step, steps);
        return;
    }
    text_ = text;
    step_ = step;
    steps_ = steps;
    if (!active_)
        return;
    if (dialog_) {
        dialog_->setLabelText(text_);
        dialog_->setRange(0, steps_);
        // With steps at 0 the range is 0 to 0, which QProgressDialog shows as a busy indicator.
        dialog_->setValue(steps_ > 0 ? step_ : 0);
    }
    // Lets windows repaint and the delay timer fire between short steps.
    QCoreApplication::processEvents();
}

void Busy::showDialog() {
    if (!active_ || dialog_)
        return;
    dialog_ = new QProgressDialog(text_, QString(), 0, steps_, window_);
    dialog_->setObjectName(QStringLiteral("progression"));
    dialog_->setWindowTitle(window_ ? window_->windowTitle() : QString());
    dialog_->setCancelButton(nullptr);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(0);
    dialog_->setValue(steps_ > 0 ? step_ : 0);
    dialog_->show();
}

void Busy::wait(const std::function<void()>& work) {
    // Nothing is busy, so the work runs inline on the calling thread.
    if (!active_ && !outer_) {
        work();
        return;
    }
    // A failure of the work leaves its thread and comes out here, once the loop has ended.
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued, so the quit is delivered on the loop's thread. Work that finishes before exec
        // starts still ends the loop once it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joined before failure is read, so the worker's writes are complete.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}
