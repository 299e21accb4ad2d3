#include "app/gridkeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

GridKeys::GridKeys(QTableWidget* grid, int firstEditableRow, Next next)
    : QStyledItemDelegate(grid), grid_(grid), firstEditableRow_(firstEditableRow), next_(std::move(next)) {
    grid->setItemDelegate(this);
    grid->installEventFilter(this);
}

void GridKeys::setEditorData(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::setEditorData(editor, index);
    // Typing into a cell just entered replaces its text rather than adding to it.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->selectAll();
}

void GridKeys::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const QVariant before = index.data(Qt::EditRole);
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
