#include "workbook/automation.h"

QStringList Worksheet::rowValues(int row, int firstColumn, int count) {
    QStringList values;
    for (int c = firstColumn; c < firstColumn + count; ++c)
        values << range(celladdress(c, row))->value();
    return values;
}

QList<QStringList> Worksheet::blockValues(int firstRow, int firstColumn, int rows, int columns) {
    QList<QStringList> block;
    for (int r = firstRow; r < firstRow + rows; ++r)
        block << rowValues(r, firstColumn, columns);
    return block;
}

void Worksheet::setRowValues(int row, int firstColumn, const QStringList& values) {
    for (int i = 0; i < values.size(); ++i)
        range(celladdress(firstColumn + i, row))->setValue(values[i]);
}

void Worksheet::setColumnWidths(int firstColumn, int count, int width) {
    for (int c = firstColumn; c < firstColumn + count; ++c)
        range(celladdress(c, 1))->setColumnWidth(width);
}

std::shared_ptr<SpreadsheetApplication> NoSpreadsheet::create() {
    throw SpreadsheetError(QStringLiteral("aucun tableur n'est disponible"));
}

std::shared_ptr<SpreadsheetApplication> NoSpreadsheet::attach() {
    throw SpreadsheetError(QStringLiteral("aucun tableur n'est disponible"));
}

QString columnletters(int column) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (column <= 26)
        return alphabet.at(column - 1);
    if (column <= 52)
        return QStringLiteral("A") + alphabet.at(column - 27);
    return QStringLiteral("B") + alphabet.at(column - 53);
}

QString celladdress(int column, int row) {
    return columnletters(column) + QString::number(row);
}
