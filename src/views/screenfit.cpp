#include "views/screenfit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

QWidget* ScreenFit::around(QWidget& window) {
    const QSize full = window.size();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setFixedSize(full);
    // The controls move onto the page at the same places; those not hidden on purpose show with it.
    for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->isWindow())
            continue;
        const bool hidden = control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide);
        const QRect place = control->geometry();
        control->setParent(page);
        control->setGeometry(place);
        if (!hidden)
            control->show();
    }
    auto* area = new QScrollArea(&window);
    area->setObjectName(QStringLiteral("pageScroll"));
    area->setFrameShape(QFrame::NoFrame);
    // No stop of its own in the tab order: a control taking the focus is scrolled into view.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(false);
    area->setWidget(page);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    window.installEventFilter(new ScreenFit(window, page, area));
    return page;
}

ScreenFit::ScreenFit(QWidget& window, QWidget* page, QScrollArea* area)
    : QObject(&window), window_(window), page_(page), area_(area) {}

void ScreenFit::fit(const QRect& available) {
    // What the window manager draws around the window: known once it is framed.
    const QSize frame = window_.frameGeometry().size() - window_.geometry().size();
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    const QSize full = page_->size();
    // A scroll bar in one direction takes room from the other, which may then scroll as well.
    const int barWidth = area_->verticalScrollBar()->sizeHint().width();
    const int barHeight = area_->horizontalScrollBar()->sizeHint().height();
    bool across = full.width() > room.width();
    bool down = full.height() > room.height();
    for (int pass = 0; pass < 2; ++pass) {
        across = full.width() + (down ? barWidth : 0) > room.width();
        down = full.height() + (across ? barHeight : 0) > room.height();
    }
    const QSize size(std::min(full.width() + (down ? barWidth : 0), room.width()),
                     std::min(full.height() + (across ? barHeight : 0), room.height()));
    window_.setFixedSize(size);
    fittedFrame_ = frame;
    // Inside the available area, frame included.
    const QSize outer = size + frame;
    QPoint to = window_.frameGeometry().topLeft();
    to.setX(std::max(available.left(), std::min(to.x(), available.right() + 1 - outer.width())));
    to.setY(std::max(available.top(), std::min(to.y(), available.bottom() + 1 - outer.height())));
    if (to != window_.frameGeometry().topLeft())
        window_.move(to);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_)
        return QObject::eventFilter(watched, event);
    QScreen* screen = window_.screen();
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::ScreenChangeInternal:
        if (screen)
            fit(screen->availableGeometry());
        break;
    case QEvent::Move:
        // The window manager's frame arrives after the window is shown: the room shrinks by it.
        if (screen && window_.frameGeometry().size() - window_.geometry().size() != fittedFrame_)
            fit(screen->availableGeometry());
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
