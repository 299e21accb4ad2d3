#pragma once

#include <QRect>
#include <QScrollArea>
#include <QSize>

class QMainWindow;
class QScreen;

// The main window's fixed client area inside a scroll area. Where the screen's available area
// holds the whole window, the scroll area is exactly the client's size, shows no scroll bar and
// changes no position; on a smaller screen the window shrinks to the available area and its
// content scrolls both ways instead of being cut.
class ClientScroll : public QScrollArea {
    Q_OBJECT
public:
    // Takes the window's central widget into a new scroll area that becomes the central widget.
    // The window then fits itself to its screen whenever it is shown, moves to another screen or
    // the screen's available area changes.
    static ClientScroll* around(QMainWindow& window);

    // Fits the window to `available`, an available area in screen coordinates.
    void fit(const QRect& available);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ClientScroll(QMainWindow& window, QWidget* client);
    void fitToScreen();
    void keepInside(const QRect& available);
    void follow(QScreen* screen);

    QMainWindow& window_;
    QSize room_; // the most this area may take; invalid while unbounded
    QScreen* followed_ = nullptr;
};
