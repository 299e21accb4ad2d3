#include "views/widgetfactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// On Linux, Qt gives a drop-down list the item it shows as its name and leaves the name to a
// label placed beside it; the lists of the sheet have no such label (17 code boxes would all be
// heard as "NC"). A list given a name of its own is heard by that name, its item as its value.
// Qt looks for an interface from the most derived class up: this one answers for ListBox before
// Qt's own is reached at QComboBox.
class NamedListAccessible : public QAccessibleWidget {
public:
    explicit NamedListAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override {
        const auto* box = static_cast<const QComboBox*>(widget());
        if (t == QAccessible::Name)
            return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
        if (t == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = static_cast<const QComboBox*>(widget())->isEditable();
        return state;
    }
};

QAccessibleInterface* namedLists(const QString& className, QObject* object) {
    if (className != QLatin1String("ListBox"))
        return nullptr;
    auto* box = qobject_cast<ListBox*>(object);
    return box ? new NamedListAccessible(box) : nullptr;
}

} // namespace

// Qt may make a control's interface as soon as the control is named: the first list installs
// the factory before that.
ListBox::ListBox(QWidget* parent) : QComboBox(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(namedLists);
        return true;
    }();
    (void)installed;
}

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

ListBox* listBox(QWidget* parent, const QString& name, const QStringList& items, const QRect& place) {
    auto* box = named(new ListBox(parent), name);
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
