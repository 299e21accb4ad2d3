#include "views/widgetfactory.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

QLabel* textLabel(QWidget* parent, const QString& text, QPoint at, bool bold) {
    auto* label = new QLabel(text, parent);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    label->adjustSize();
    label->move(at);
    return label;
}

QLabel* namedLabel(QWidget* parent, const QString& name, QPoint at) {
    auto* label = named(new QLabel(parent), name);
    label->move(at);
    return label;
}

QPushButton* pushButton(QWidget* parent, const QString& name, const QString& text, const QRect& place) {
    return namedAt(new QPushButton(text, parent), name, place);
}

QComboBox* listBox(QWidget* parent, const QString& name, const QStringList& items, const QRect& place) {
    auto* box = named(new QComboBox(parent), name);
    box->addItems(items);
    box->setGeometry(place);
    return box;
}

QFrame* panel(QWidget* parent, const QString& name, const QRect& place) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setGeometry(place);
    return frame;
}

QTableWidget* plainGrid(QWidget* parent, const QString& name, int rows, int columns, QSize cell,
                        const QRect& place) {
    auto* grid = named(new QTableWidget(rows, columns, parent), name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    for (int c = 0; c < columns; ++c)
        grid->setColumnWidth(c, cell.width());
    for (int r = 0; r < rows; ++r)
        grid->setRowHeight(r, cell.height());
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setGeometry(place);
    return grid;
}
