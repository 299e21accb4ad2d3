#include "workbook/automation.h"

QStringList Worksheet::rowValues(int row, int firstColumn, int count) {
    QStringList values;
    for (int c = firstColumn; c < firstColumn + count; ++c)
        values << range(celladdress(c, row))->value();
    return values;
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
