#pragma once
// The keys of the sheet's grids, as a teacher grading in a hurry expects them.
#include <QStyledItemDelegate>

#include <functional>

class QTableWidget;

// The cell editor of a grid of the sheet: the text of a cell entered is selected, so that typing
// replaces it; Enter (and, in a grade grid, the down arrow) hands over to `next` instead of
// leaving the editor on the same cell; Tab from the last cell (Shift+Tab from the first editable
// one) leaves the grid for the next control, as everywhere else, instead of cycling through its
// cells. Installed as the grid's item delegate; it also watches the grid itself for the keys that
// reach it while no editor is open.
class GridKeys : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Moves on from the cell `from`; empty: Enter keeps the grid's own behaviour.
    using Next = std::function<void(const QModelIndex& from)>;
    GridKeys(QTableWidget* grid, int firstEditableRow, Next next);

    // The cells hold numbers (grades and scales): the keypad's decimal key types the locale's
    // separator, and a number typed with a point where the locale writes a comma ("1.5" in French)
    // is kept in the locale's form ("1,5").
    void setNumbers(bool numbers) { numbers_ = numbers; }
    // Ends the editing of the current cell, if any: its text is kept and the editor closed, so that
    // nothing typed waits in an editor when the window reads or clears the cells.
    void finishEditing();

    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    // The user changed the text of the cell `index` in its editor.
    void edited(const QModelIndex& index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Handles `key` typed in the cell `at` (with `editor` open there, or none); true when done.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, const QModelIndex& at, QWidget* editor);
    void closeEditorOf(QWidget* editor);

    QTableWidget* grid_;
    int firstEditableRow_;
    Next next_;
    bool numbers_ = false;
};

// Gives the focus to the next (or previous) control of the window that takes it by Tab, outside
// `grid`.
void leavegrid(QTableWidget* grid, bool forward);
