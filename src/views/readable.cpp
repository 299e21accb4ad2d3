#include "views/readable.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>

#include <algorithm>

namespace {

// The desktop's look for narrow drop-down lists, with an arrow button of 11 pixels and 1 pixel of
// padding before the text.
class CompactComboStyle : public QProxyStyle {
public:
    static constexpr int arrowWidth = 11;
    static constexpr int padding = 1;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        if (control != CC_ComboBox)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const QRect frame = option->rect;
        const int border = 1;
        switch (part) {
        case SC_ComboBoxArrow:
            return visualRect(option->direction, frame,
                              QRect(frame.right() - border - arrowWidth + 1, frame.top() + border, arrowWidth,
                                    frame.height() - 2 * border));
        case SC_ComboBoxEditField:
            return visualRect(option->direction, frame,
                              QRect(frame.left() + border + padding, frame.top() + border,
                                    frame.width() - 2 * border - padding - arrowWidth - 1,
                                    frame.height() - 2 * border));
        default:
            return QProxyStyle::subControlRect(control, option, part, widget);
        }
    }
};

// One style serves every narrow list; it follows the application's style and lives as long as
// the application.
QStyle* compactStyle() {
    static QPointer<CompactComboStyle> style;
    if (!style) {
        style = new CompactComboStyle;
        style->setParent(qApp);
    }
    return style;
}

// The widest text, in fractions of a pixel as the text is laid out.
qreal widest(const QFont& font, const QStringList& texts) {
    const QFontMetricsF metrics(font);
    qreal width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    return width;
}

// `font` narrowed, as little as needed and down to 70 percent of its width, so that every text
// fits in `room` pixels; a pixel is kept spare for rounding. The main window's rows share their
// lists, font and room, so each answer is remembered: measuring every item at each width is most of
// what building the window costs otherwise.
QFont narrowed(QFont font, const QStringList& texts, int room) {
    static QHash<QString, QFont> known;
    const QString key =
        font.key() + QChar(u'\x1f') + QString::number(room) + QChar(u'\x1f') + texts.join(QChar(u'\x1e'));
    if (const auto found = known.constFind(key); found != known.cend())
        return *found;
    for (int stretch = 100; stretch >= 70; stretch -= 5) {
        font.setStretch(stretch);
        if (widest(font, texts) <= room - 1)
            break;
    }
    known.insert(key, font);
    return font;
}

// The pixels a narrow list's text may take: its edit field less the label's own margins.
int textroom(const QComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.subControls = QStyle::SC_All;
    // The label is drawn one pixel in from each side of the edit field.
    return box->style()
               ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
               .width() -
           2;
}

// The pixels the text of a grid cell of `width` may take between the cell's margins.
int textroom(const QTableWidgetItem* item, int width) {
    const QTableWidget* grid = item->tableWidget();
    const QStyle* style = grid ? grid->style() : QApplication::style();
    // A cell's text sits between margins of the style's focus frame and one more pixel on each
    // side; the grid line takes one pixel of the column.
    const int line = grid && !grid->showGrid() ? 0 : 1;
    return width - line - 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
}

} // namespace

void compactbox(QComboBox* box) {
    box->setStyle(compactStyle());
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    box->setFont(narrowed(box->font(), items, textroom(box)));
    box->setToolTip(box->currentText());
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [box](const QString& text) { box->setToolTip(text); });
}

void fitheading(QTableWidgetItem* item, int width) {
    item->setToolTip(item->text());
    const QTableWidget* grid = item->tableWidget();
    item->setFont(narrowed(grid ? grid->font() : item->font(), {item->text()}, textroom(item, width)));
}
