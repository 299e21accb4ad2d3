/*
 * Lays out the workbook from the active skill rows and turns rows read back into student values.
 * rowcolumns is the one source of the column order, and headercells uses it to place the header.
 * stagedvalues walks a staged row in that same order: active skill rows, final grade, then the 46
 * grades. A workbook therefore reads back correctly only under the same active rows.
 */
#include "workbook/layout.h"

#include "workbook/automation.h"

namespace {

constexpr int headerRow = 1;
constexpr int nameHeaderRow = 2;
constexpr int row16 = 16;

} // namespace

std::vector<HeaderCell> headercells(const ActiveRows& active, const QStringList& labels) {
    std::vector<HeaderCell> cells;
    cells.push_back({celladdress(1, nameHeaderRow), nameWidth, QStringLiteral("NOM")});
    cells.push_back({celladdress(2, nameHeaderRow), nameWidth, QStringLiteral("PRENOM")});
    const RowColumns columns = rowcolumns(active);
    for (std::size_t i = 0; i < columns.skills.size(); ++i)
        cells.push_back({celladdress(columns.skillColumn(static_cast<int>(i)), headerRow), skillWidth,
                         QStringLiteral("C%1").arg(columns.skills[i])});
    cells.push_back({celladdress(columns.note, headerRow), noteWidth, QStringLiteral("NOTE")});
    for (int n = 1; n <= questionCount; ++n)
        cells.push_back({celladdress(columns.questionColumn(n), headerRow), gradeWidth, labels.value(n - 1)});
    return cells;
}

RowColumns rowcolumns(const ActiveRows& active) {
    RowColumns columns;
    for (int k = 1; k <= skillRows; ++k)
        if (active[k - 1])
            columns.skills.push_back(k);
    // With rows 1, 4 and 16 active, the skills sit in columns 3 to 5 and the note in column 6.
    // Question 1 then falls in column 7.
    columns.note = columns.skillColumn(static_cast<int>(columns.skills.size()));
    return columns;
}

QStringList stagedrow(const QStringList& cells) {
    QStringList row = cells.mid(0, 2);
    while (row.size() < 2)
        row << QString();
    // From column B on, every cell is read while the last one read holds something; the empty cell
    // that ends the scan is kept too.
    for (int c = 2; c < cells.size() && c < lastReadColumn && !row.last().isEmpty(); ++c)
        row << cells[c];
    return row;
}

QString stagedcell(const QStringList& row, int index) {
    return row.value(index);
}

QString firstfour(const QString& text) {
    return text.left(4);
}

StudentValues stagedvalues(const QStringList& row, const ActiveRows& active) {
    StudentValues values;
    values.nom = stagedcell(row, 0);
    values.prenom = stagedcell(row, 1);
    int cursor = 2;
    for (int k = 1; k <= levelRows; ++k)
        values.c[k - 1] = active[k - 1] ? stagedcell(row, cursor++) : QStringLiteral("PA");
    for (int k = row16; k <= skillRows; ++k)
        values.c[k - 1] = active[k - 1] ? firstfour(stagedcell(row, cursor++)) : QStringLiteral("0.00");
    // "12.345" becomes "12.3". A cell past the end of the row reads as empty.
    values.note = firstfour(stagedcell(row, cursor++));
    for (int n = 1; n <= questionCount; ++n)
        values.q[n - 1] = stagedcell(row, cursor++);
    return values;
}
