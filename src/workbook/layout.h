#pragma once

#include "db/statements.h"
#include "sheet/sheet.h"

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

// The class workbook's layout, without any widget: where the header goes, which column of a student
// row holds what, and how a row read back from the workbook becomes one student's values. The
// active skill rows (the row check boxes C0..C16) decide the columns, so a workbook only matches a
// sheet with the same rows active.

// Entry k - 1 is true when skill row k is active.
using ActiveRows = std::array<bool, skillRows>;

// The one sheet of a class workbook.
inline const QString workbookSheet = QStringLiteral("Feuil1");
// Student rows: 3 to 39, at most 37 students.
constexpr int firstStudentRow = 3;
constexpr int lastStudentRow = 39;
constexpr int studentRowCount = lastStudentRow - firstStudentRow + 1;
// The furthest column a student row is ever read to (BZ), whatever lies beyond.
constexpr int lastReadColumn = 78;

// Column widths.
constexpr int nameWidth = 15;
constexpr int skillWidth = 5;
constexpr int noteWidth = 10;
constexpr int gradeWidth = 5;

// One header cell, written in this order: get the cell, set its column's width, set its text.
struct HeaderCell {
    QString address;
    int width;
    QString text;
};

// The header of a new workbook: "A2" "NOM", "B2" "PRENOM", then in row 1 one "C<k>" per active skill
// row, "NOTE", and the 46 question labels (`labels`, question 1 first; a missing label is empty).
std::vector<HeaderCell> headercells(const ActiveRows& active, const QStringList& labels);

// The columns of a student row (1 for A): surname in A, first name in B, one column per active skill
// row from C on, the final grade just after them, then the 46 grades.
struct RowColumns {
    std::vector<int> skills; // the active skill rows, in order; row skills[i] is in column 3 + i
    int note = 0;            // the final grade's column

    int skillColumn(int index) const { return 3 + index; }
    int questionColumn(int n) const { return note + n; } // n = 1..46
};
RowColumns rowcolumns(const ActiveRows& active);

// A workbook row as the transfer keeps it: the cells from column A on (`cells`, as read from A up to
// BZ), up to and including the first empty cell after column B; A and B are always kept.
QStringList stagedrow(const QStringList& cells);
// Cell `index` of a staged row (0 for column A); a cell beyond the end reads "".
QString stagedcell(const QStringList& row, int index);
// A text cut to its first 4 characters (a shorter text stays whole).
QString firstfour(const QString& text);
// The values a staged row sends to the activity table: the cells of the active skill rows in
// order, "PA" for an inactive row 1..15 and "0.00" for an inactive row 16 or 17; C16, C17 and the
// final grade cut to 4 characters; then the next 46 cells as the grades.
StudentValues stagedvalues(const QStringList& row, const ActiveRows& active);
