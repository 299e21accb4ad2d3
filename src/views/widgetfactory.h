#pragma once
// The pieces the windows are built from. Every control carries its layout name as object name and
// as accessible description, so that tests and accessibility tools find it.

#include <QComboBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <type_traits>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;

// A drop-down list that a screen reader hears by its accessible name, once it has one, and its
// item as its value (Qt's own list is heard by its item on Linux).
class ListBox : public QComboBox {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
};

// `object` under its layout name. A menu entry has no accessible description of its own: a
// property of that name carries it.
template <class T> T* named(T* object, const QString& name) {
    object->setObjectName(name);
    if constexpr (std::is_base_of_v<QWidget, T>)
        object->setAccessibleDescription(name);
    else
        object->setProperty("accessibleDescription", name);
    return object;
}

// `widget` as a screen reader names it: a French name that says what the control holds or does,
// where its layout name or its caption alone would not (« Nom de l'élève »). The layout name stays
// its accessible description.
template <class W> W* spoken(W* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

// `widget` under its layout name, at `place` in its parent.
template <class W> W* namedAt(W* widget, const QString& name, const QRect& place) {
    named(widget, name)->setGeometry(place);
    return widget;
}

// A fixed text, as large as it needs, its top left corner at `at`; bold when asked.
QLabel* textLabel(QWidget* parent, const QString& text, QPoint at, bool bold = false);

// An empty label under its layout name, its top left corner at `at`: whoever writes its text later
// sizes it.
QLabel* namedLabel(QWidget* parent, const QString& name, QPoint at);

// A push button showing `text`.
QPushButton* pushButton(QWidget* parent, const QString& name, const QString& text, const QRect& place);

// A drop-down list holding `items`.
ListBox* listBox(QWidget* parent, const QString& name, const QStringList& items, const QRect& place);

// A raised panel that groups the controls placed on it: made before them, it lies under them. It
// is no control of its own for accessibility, so only its object name is the layout name.
QFrame* panel(QWidget* parent, const QString& name, const QRect& place);

// A grid of `rows` by `columns` cells of the size `cell`, with neither headers nor scroll bars.
QTableWidget* plainGrid(QWidget* parent, const QString& name, int rows, int columns, QSize cell,
                        const QRect& place);
