#include "app/gridkeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>

GridKeys::GridKeys(QTableWidget* grid, int firstEditableRow, Next next)
    : QStyledItemDelegate(grid), grid_(grid), firstEditableRow_(firstEditableRow), next_(std::move(next)) {
    grid->setItemDelegate(this);
    grid->installEventFilter(this);
    // An open editor shows what its cell holds when the window writes the cell (a student loaded,
    // the grades emptied): when it closes, it must not write its older text back.
    connect(grid->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                const QModelIndex current = grid_->currentIndex();
                if (!current.isValid() || current.row() < topLeft.row() ||
                    current.row() > bottomRight.row() || current.column() < topLeft.column() ||
                    current.column() > bottomRight.column())
                    return;
                if (QWidget* editor = grid_->indexWidget(current))
                    setEditorData(editor, current);
            });
}

void GridKeys::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
    // Typing into a cell just entered replaces its text rather than adding to it.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
}

namespace {

// A number typed with a point where the locale writes another decimal separator, read as such:
// "1.5" becomes "1,5" in French. Any other text is kept as typed.
QString localenumber(const QString& text) {
    const QLocale locale;
    const QString separator = locale.decimalPoint();
    if (separator == QLatin1String(".") || !text.contains(QLatin1Char('.')) || text.contains(separator))
        return text;
    bool number = false;
    locale.toDouble(text.trimmed(), &number);
    if (number)
        return text; // the point means something else in this locale
    QLocale::c().toDouble(text.trimmed(), &number);
    return number ? QString(text).replace(QLatin1Char('.'), separator) : text;
}

} // namespace

void GridKeys::finishEditing() {
    if (QWidget* editor = grid_->indexWidget(grid_->currentIndex()))
        closeEditorOf(editor);
}

void GridKeys::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QVariant before = index.data(Qt::EditRole);
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && numbers_)
        line->setText(localenumber(line->text()));
    QStyledItemDelegate::setModelData(editor, model, index);
    if (index.data(Qt::EditRole).toString() != before.toString())
        emit const_cast<GridKeys*>(this)->edited(index);
}

bool GridKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QWidget* editor = watched == grid_ ? nullptr : qobject_cast<QWidget*>(watched);
        if (handleKey(key->key(), key->modifiers(), grid_->currentIndex(), editor))
            return true;
    }
    if (watched == grid_)
        return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

bool GridKeys::handleKey(int key, Qt::KeyboardModifiers modifiers, const QModelIndex& at, QWidget* editor) {
    if (!at.isValid())
        return false;
    const bool lastCell = at.row() == grid_->rowCount() - 1 && at.column() == grid_->columnCount() - 1;
    const bool firstCell = at.row() <= firstEditableRow_ && at.column() == 0;
    const bool tab = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    const bool backtab = key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier));
    if ((tab && lastCell) || (backtab && firstCell)) {
        closeEditorOf(editor);
        leavegrid(grid_, tab);
        return true;
    }
    // The keypad's decimal key, as spreadsheets read it: the locale's separator, wherever the key
    // sits on the keyboard's layout. Without an editor, the key opens one, as any typed key does.
    if (numbers_ && (modifiers & Qt::KeypadModifier) && (key == Qt::Key_Period || key == Qt::Key_Comma) &&
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier)) && (at.flags() & Qt::ItemIsEditable)) {
        if (!editor) {
            grid_->edit(at);
            editor = grid_->indexWidget(at);
            if (auto* line = qobject_cast<QLineEdit*>(editor))
                line->clear();
        }
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->insert(QLocale().decimalPoint());
            return true;
        }
    }
    const bool onward = key == Qt::Key_Return || key == Qt::Key_Enter || (editor && key == Qt::Key_Down);
    if (onward && next_ && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        closeEditorOf(editor);
        next_(at);
        return true;
    }
    return false;
}

void GridKeys::closeEditorOf(QWidget* editor) {
    if (!editor)
        return;
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void leavegrid(QTableWidget* grid, bool forward) {
    QWidget* candidate = grid;
    for (;;) {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == grid)
            return;
        if (!grid->isAncestorOf(candidate) && (candidate->focusPolicy() & Qt::TabFocus) &&
            candidate->isVisible() && candidate->isEnabled() && !candidate->focusProxy())
            break;
    }
    candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}
