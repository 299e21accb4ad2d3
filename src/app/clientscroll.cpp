#include "app/clientscroll.h"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>

ClientScroll* ClientScroll::around(QMainWindow& window) {
    QWidget* client = window.takeCentralWidget();
    auto* scroll = new ClientScroll(window, client);
    window.setCentralWidget(scroll);
    window.installEventFilter(scroll);
    return scroll;
}

ClientScroll::ClientScroll(QMainWindow& window, QWidget* client) : QScrollArea(&window), window_(window) {
    setObjectName(QStringLiteral("clientScroll"));
    // No frame and no margin: at full size the client sits exactly where it sat without the area.
    setFrameShape(QFrame::NoFrame);
    // No stop of its own in the tab order: a control taking the focus is scrolled into view.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    setWidget(client);
}

QSize ClientScroll::sizeHint() const {
    const QSize full = widget() ? widget()->size() : QSize();
    if (!room_.isValid())
        return full;
    // A scroll bar in one direction takes room from the other, which may then scroll as well.
    const int barWidth = verticalScrollBar()->sizeHint().width();
    const int barHeight = horizontalScrollBar()->sizeHint().height();
    bool across = full.width() > room_.width();
    bool down = full.height() > room_.height();
    for (int pass = 0; pass < 2; ++pass) {
        across = full.width() + (down ? barWidth : 0) > room_.width();
        down = full.height() + (across ? barHeight : 0) > room_.height();
    }
    return {std::min(full.width() + (down ? barWidth : 0), room_.width()),
            std::min(full.height() + (across ? barHeight : 0), room_.height())};
}

void ClientScroll::fit(const QRect& available) {
    // What the window adds around this area: its menu bar, and the frame the window manager draws
    // (known once the window is shown and framed; nothing before).
    // The layout's hint holds the bars around the central widget, not the menu bar.
    QLayout* layout = window_.layout();
    QSize chrome = layout ? layout->sizeHint() - sizeHint() : QSize(0, 0);
    if (const QWidget* menu = window_.menuWidget(); menu && !menu->isHidden())
        chrome.rheight() += menu->sizeHint().height();
    const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
    const QSize room = (available.size() - chrome - frame).expandedTo(QSize(1, 1));
    const QSize full = widget() ? widget()->size() : QSize();
    // A screen that holds the whole client leaves everything as it was.
    const QSize bound = room.width() >= full.width() && room.height() >= full.height() ? QSize() : room;
    if (bound == room_)
        return;
    room_ = bound;
    updateGeometry();
    if (layout)
        layout->activate();
}

void ClientScroll::keepInside(const QRect& available) {
    if (!window_.isVisible() || !available.isValid())
        return;
    const QRect frameRect = window_.frameGeometry();
    QPoint to = frameRect.topLeft();
    to.setX(std::max(available.left(), std::min(to.x(), available.right() + 1 - frameRect.width())));
    to.setY(std::max(available.top(), std::min(to.y(), available.bottom() + 1 - frameRect.height())));
    if (to != frameRect.topLeft())
        window_.move(to);
}

void ClientScroll::fitToScreen() {
    QScreen* screen = window_.screen();
    if (!screen)
        return;
    follow(screen);
    fit(screen->availableGeometry());
    // A window that now reaches beyond the available area moves back into it.
    keepInside(screen->availableGeometry());
}

void ClientScroll::follow(QScreen* screen) {
    if (screen == followed_)
        return;
    if (followed_)
        disconnect(followed_, nullptr, this, nullptr);
    followed_ = screen;
    connect(screen, &QScreen::availableGeometryChanged, this, &ClientScroll::fitToScreen);
    connect(screen, &QObject::destroyed, this, [this] { followed_ = nullptr; });
}

bool ClientScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        switch (event->type()) {
        case QEvent::Show:
            if (QWindow* handle = window_.windowHandle())
                connect(handle, &QWindow::screenChanged, this, &ClientScroll::fitToScreen,
                        Qt::UniqueConnection);
            fitToScreen();
            break;
        case QEvent::ScreenChangeInternal:
            fitToScreen();
            break;
        case QEvent::Move:
            // The window manager's frame arrives after the window is shown: the room shrinks by
            // it. A window the teacher moves is not moved back.
            if (QScreen* screen = window_.screen())
                fit(screen->availableGeometry());
            break;
        default:
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}
