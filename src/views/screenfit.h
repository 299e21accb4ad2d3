#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

class QScrollArea;
class QWidget;

// A window of fixed layout that fits the screen it is shown on. Its controls lie on a page of the
// layout's size inside a scroll area that fills the window: where the screen's available area holds
// the whole layout the window keeps its size and nothing moves; on a smaller screen (or a larger
// scale) the window takes what is available and its page scrolls. Each time the window is shown it
// is also moved inside the available area.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    // Takes the controls of `window`, a window of fixed size, onto the page; returns the page, which
    // is what the window looks like whole (for printing).
    static QWidget* around(QWidget& window);

    // Sizes and places the window inside `available`, an available area in screen coordinates.
    void fit(const QRect& available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScreenFit(QWidget& window, QWidget* page, QScrollArea* area);
    QWidget& window_;
    QWidget* page_;
    QScrollArea* area_;
    QSize fittedFrame_; // the window manager's frame as the last fit knew it
};
