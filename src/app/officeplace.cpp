/*
 * Works out where the office's window goes beside the main window and shares that place across
 * threads. besideWindow is pure geometry in logical pixels. PlaceKeeper, a child of the window
 * watching its show, move and resize events, recomputes the place in device pixels and writes it
 * under a mutex into a SharedPlace. placeBeside creates the keeper and returns a reader that
 * shares ownership of that SharedPlace, so the reader can still be called after the window and its
 * keeper are destroyed.
 */
#include "app/officeplace.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <mutex>

QRect besideWindow(const QRect& available, const QRect& window) {
    // A window wholly off the available area leaves all of it free.
    const QRect covered = window.intersected(available);
    if (covered.isEmpty())
        return available;
    // Each strip spans the whole available area along its other side; where the window touches an
    // edge, the strip on that side is invalid (its left is past its right) and is skipped.
    const QRect strips[] = {
        QRect(QPoint(covered.right() + 1, available.top()), available.bottomRight()),   // right
        QRect(available.topLeft(), QPoint(covered.left() - 1, available.bottom())),     // left
        QRect(QPoint(available.left(), covered.bottom() + 1), available.bottomRight()), // below
        QRect(available.topLeft(), QPoint(available.right(), covered.top() - 1)),       // above
    };
    // best starts empty with no area, so the first valid strip wins; on equal areas the earlier
    // one in the order right, left, below, above is kept.
    QRect best;
    for (const QRect& strip : strips)
        if (strip.isValid() && strip.width() * strip.height() > best.width() * best.height())
            best = strip;
    if (best.width() >= roomy.width() && best.height() >= roomy.height())
        return best;
    // Two thirds of 1920×1080 gives 1280×720.
    QRect corner(QPoint(), available.size() * 2 / 3);
    const QPoint centre = covered.center();
    // A centre nearer the left edge sends the corner right: with the centre at x 500 on 0 to 1919,
    // 500 < 1419, so the corner's left is 1920 − 1280 = 640.
    const bool toRight = centre.x() - available.left() < available.right() - centre.x();
    const bool toBottom = centre.y() - available.top() < available.bottom() - centre.y();
    corner.moveTopLeft({toRight ? available.right() + 1 - corner.width() : available.left(),
                        toBottom ? available.bottom() + 1 - corner.height() : available.top()});
    return corner;
}

namespace {

// What the office asks for: written on the window's thread, read on any.
struct SharedPlace {
    std::mutex lock;
    QRect place;
};

class PlaceKeeper : public QObject {
public:
    PlaceKeeper(QWidget& window, std::shared_ptr<SharedPlace> shared)
        : QObject(&window), window_(window), shared_(std::move(shared)) {
        window.installEventFilter(this);
        keep();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Move ||
                                    event->type() == QEvent::Resize))
            keep();
        return QObject::eventFilter(watched, event);
    }

private:
    void keep() {
        QScreen* screen = window_.screen();
        QRect place;
        if (screen && window_.isVisible()) {
            // The office asks for its frame's corner and its content's size (as X11 window managers
            // place a window): the frame drawn around it is taken to be as thick as the main
            // window's.
            const QRect frame = window_.frameGeometry();
            // The frame's thickness, summed over opposite sides.
            const QSize borders = frame.size() - window_.geometry().size();
            QRect logical = besideWindow(screen->availableGeometry(), frame);
            logical.setSize(logical.size() - borders);
            // The office counts the screen's own pixels.
            const qreal ratio = screen->devicePixelRatio();
            // At a ratio of 1.5, a left of 640 becomes 960.
            place = QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                          QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        }
        // A hidden window, or one with no screen, stores an empty rectangle.
        const std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->place = place;
    }

    QWidget& window_;
    std::shared_ptr<SharedPlace> shared_;
};

} // namespace

std::function<QRect()> placeBeside(QWidget& window) {
    auto shared = std::make_shared<SharedPlace>();
    // The keeper's parent is the window, which deletes it; the returned reader keeps only the
    // shared place.
    new PlaceKeeper(window, shared);
    return [shared] {
        const std::lock_guard<std::mutex> hold(shared->lock);
        return shared->place;
    };
}
