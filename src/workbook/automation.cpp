/*
 * Gives the default, cell-by-cell forms of the bulk Worksheet operations, each built on range()
 * and celladdress() so that a backend overriding nothing still works. cellvalue decides whether a
 * text is written as a number or kept as a text. The file also builds the French save and opening
 * messages shown to the teacher, a NoSpreadsheet whose every start throws, and the A1-style column
 * letters all addresses go through.
 */
#include "workbook/automation.h"

#include "common/failure.h"
#include "sheet/floattext.h"

// Each cell is a separate range() and value() call, so a row of n cells costs n round trips to the
// backend.
QStringList Worksheet::rowValues(int row, int firstColumn, int count) {
    QStringList values;
    for (int c = firstColumn; c < firstColumn + count; ++c)
        values << range(celladdress(c, row))->value();
    return values;
}

QList<QStringList> Worksheet::blockValues(int firstRow, int firstColumn, int rows, int columns) {
    QList<QStringList> block;
    // Calls rowValues virtually, so a backend that overrides only rowValues also speeds up
    // blockValues.
    for (int r = firstRow; r < firstRow + rows; ++r)
        block << rowValues(r, firstColumn, columns);
    return block;
}

void Worksheet::setRowValues(int row, int firstColumn, const QStringList& values) {
    // Cells are written left to right, so an exception from one leaves every earlier cell already
    // written.
    for (int i = 0; i < values.size(); ++i)
        range(celladdress(firstColumn + i, row))->setValue(values[i]);
}

void Worksheet::setRowCells(int row, int firstColumn, const QList<CellValue>& cells) {
    for (int i = 0; i < cells.size(); ++i) {
        const std::shared_ptr<Range> cell = range(celladdress(firstColumn + i, row));
        // A cell holding a number is written with setNumber and its text is ignored; the text is
        // only what reading the cell back will give.
        if (cells[i].number)
            cell->setNumber(*cells[i].number);
        else
            cell->setValue(cells[i].text);
    }
}

CellValue cellvalue(const QString& text) {
    // An empty text is returned before parsing, so it always stays a text.
    if (text.isEmpty())
        return {text, std::nullopt};
    try {
        const double number = parsefloat(text);
        // Parsing alone is not enough: "7,50" parses to 7.5, but floattext(7.5) gives "7,5", which
        // differs, so "7,50" stays a text and reads back unchanged.
        if (floattext(number) == text)
            return {text, number};
    } catch (const Failure&) {
        // Not a number in the locale's form: a text.
    }
    return {text, std::nullopt};
}

void Worksheet::setColumnWidths(int firstColumn, int count, int width) {
    // A width applies to the whole column, so the row-1 cell of each column is enough to carry it.
    for (int c = firstColumn; c < firstColumn + count; ++c)
        range(celladdress(c, 1))->setColumnWidth(width);
}

const QString workbookOpenElsewhere =
    QStringLiteral("Ce classeur est déjà ouvert dans LibreOffice : fermez-le ou ouvrez-en une copie.");

QString unsavedworkbook(const QString& fileName, SaveProblem problem, const QString& folder) {
    QString why;
    QString then;
    // Each problem sets a reason, which is the middle of the sentence, and an action, which is its
    // last sentence; the folder is put only into the reasons that name it.
    switch (problem) {
    case SaveProblem::DiskFull:
        why = QStringLiteral("le disque est plein");
        then = QStringLiteral("Libérez de la place sur le disque ou enregistrez-le ailleurs.");
        break;
    case SaveProblem::ReadOnlyDisk:
        why = QStringLiteral("le disque du dossier « %1 » est en lecture seule").arg(folder);
        then = QStringLiteral("Enregistrez-le dans un autre dossier.");
        break;
    case SaveProblem::NotAllowed:
        why = QStringLiteral("le dossier « %1 » ou le fichier est protégé en écriture").arg(folder);
        then = QStringLiteral("Enregistrez-le dans un autre dossier.");
        break;
    case SaveProblem::FolderGone:
        why = QStringLiteral("le dossier « %1 » n'existe plus").arg(folder);
        then = QStringLiteral("Enregistrez-le dans un autre dossier.");
        break;
    case SaveProblem::FolderInTheWay:
        why = QStringLiteral("un dossier porte maintenant ce nom");
        then = QStringLiteral("Enregistrez-le sous un autre nom.");
        break;
    case SaveProblem::FileGone:
        why = QStringLiteral("le fichier n'est plus là (déplacé, renommé ou supprimé depuis son ouverture)");
        then = QStringLiteral("Enregistrez-le sous le nom de votre choix.");
        break;
    case SaveProblem::FileChanged:
        why = QStringLiteral("le fichier a été modifié ou remplacé par un autre programme depuis son "
                             "ouverture, et l'enregistrer l'écraserait");
        then = QStringLiteral("Enregistrez-le sous un autre nom.");
        break;
    case SaveProblem::OpenElsewhere:
        why = QStringLiteral("il est ouvert dans un autre programme");
        then = QStringLiteral("Fermez-le dans cet autre programme ou enregistrez-le ailleurs.");
        break;
    case SaveProblem::Other:
        why = QStringLiteral("LibreOffice n'a pas pu l'écrire");
        then = QStringLiteral("Réessayez ou enregistrez-le ailleurs.");
        break;
    }
    return QStringLiteral("Le classeur « %1 » n'a pas été enregistré : %2. %3").arg(fileName, why, then);
}

QString readonlyworkbook(const QString& fileName) {
    return QStringLiteral(
               "Le classeur « %1 » ne s'ouvre qu'en lecture seule : les élèves ne pourraient pas y "
               "être enregistrés. Ouvrez-en une copie placée dans un dossier où vous pouvez écrire.")
        .arg(fileName);
}

std::shared_ptr<SpreadsheetApplication> NoSpreadsheet::create() {
    // attach throws the same way, so callers see one single failure whichever they try.
    throw SpreadsheetError(QStringLiteral("aucun tableur n'est disponible"));
}

std::shared_ptr<SpreadsheetApplication> NoSpreadsheet::attach() {
    throw SpreadsheetError(QStringLiteral("aucun tableur n'est disponible"));
}

QString columnletters(int column) {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // Columns start at 1. For example, 28 takes the second branch and gives "A" + alphabet.at(1) =
    // "AB", and 53 gives "B" + alphabet.at(0) = "BA".
    if (column <= 26)
        return alphabet.at(column - 1);
    if (column <= 52)
        return QStringLiteral("A") + alphabet.at(column - 27);
    return QStringLiteral("B") + alphabet.at(column - 53);
}

QString celladdress(int column, int row) {
    return columnletters(column) + QString::number(row);
}
