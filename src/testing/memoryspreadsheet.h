#pragma once

#include "workbook/automation.h"

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <utility>

// A spreadsheet application that keeps everything in memory: sheets of text cells, column widths,
// and a file store in place of the disk. It behaves as the class workbook expects of the real
// application (a new workbook holds "Feuil1", Close saves under the name given and fails when the
// name's folder on the disk cannot take a file, Open reads a stored
// file, Quit ends the instance) and can play the failures the user meets: the application not
// installed, or closed by the user while the program still holds its references; a full disk; a
// stored file gone or changed since it was opened (saving over it is refused, as the real backend
// refuses it); a file another program holds (opening it is refused).

// The cells of one sheet: texts by (row, column), both 1-based; empty cells are absent. A cell
// written as a number holds floattext of it, what reading it gives, and is in `numbers`. Widths by
// column; a column whose width was never set is absent.
struct MemorySheet {
    std::map<std::pair<int, int>, QString> cells;
    std::set<std::pair<int, int>> numbers;
    std::map<int, int> widths;

    // The text of the cell at `address` ("A2"), "" when empty or when the address is not a cell.
    QString text(const QString& address) const;
    // A text cell (a number cell no more).
    void setText(const QString& address, const QString& text);
    // Whether the cell at `address` was written as a number.
    bool isNumber(const QString& address) const;
    // The width set on `column`, 0 when none was set.
    int width(int column) const;

    bool operator==(const MemorySheet&) const = default;
};

// A workbook: its sheets by name.
struct MemoryBook {
    std::map<QString, MemorySheet> sheets;
    // A new workbook as Add gives it: one empty sheet "Feuil1".
    static MemoryBook blank();

    bool operator==(const MemoryBook&) const = default;
};

// Reads a single-cell address ("A2", "BN1"; letters in either case): true with its column and row.
bool parsecelladdress(const QString& address, int& column, int& row);

class MemorySpreadsheet : public Automation {
public:
    MemorySpreadsheet();

    std::shared_ptr<SpreadsheetApplication> create() override;
    std::shared_ptr<SpreadsheetApplication> attach() override;

    // The files saved so far (and any the caller places there), by file name.
    std::map<QString, MemoryBook>& files();

    // Not installed: every creation fails.
    void setInstalled(bool installed);
    // The user closes the running application: every call on it fails, attaching fails.
    void closeByUser();
    // The user closes the running application after `calls` more calls have succeeded.
    void closeAfter(int calls);
    // The disk is full: every save fails (with unsavedworkbook's DiskFull text) until it is not.
    void setDiskFull(bool full);
    // Another program holds the stored file `fileName`: opening it is refused.
    void holdElsewhere(const QString& fileName);

    bool running() const;
    bool visible() const;      // whether the running application is shown
    int openWorkbooks() const; // workbooks open in the running application
    bool leftToUser() const;   // whether the running application was handed over to the user

    int started() const;  // instances created
    int attached() const; // successful attachments
    int quits() const;    // Quit calls that ended an instance
    int calls() const;    // every call made, failed ones included

    // The cells behind a sheet of this backend, read without a call (so also after the application
    // has gone); null for a sheet of another backend.
    static const MemorySheet* cellsOf(const Worksheet* sheet);

    struct State;

private:
    std::shared_ptr<State> state_;
};
