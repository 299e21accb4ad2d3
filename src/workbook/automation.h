#pragma once

#include <QString>
#include <QStringList>

#include "common/failure.h"

#include <memory>
#include <optional>
#include <stdexcept>

// The spreadsheet application as the class workbook needs it: exactly the operations below. Every
// failing call throws SpreadsheetError: a French message the teacher can act on, and the
// application's (or the system's) own text as its details. Releasing a reference is dropping the
// shared pointer that holds it.

class SpreadsheetError : public Failure {
public:
    enum class Kind {
        // The application no longer runs or answers: nothing of its workbooks can be saved.
        ApplicationGone,
        // Anything else: the application still holds what it held.
        Other,
    };
    explicit SpreadsheetError(const QString& message, const QString& details = {}, Kind kind = Kind::Other)
        : Failure(message), details_(details), kind_(kind) {}
    // The application's own text, for a details part; empty when the message says it all.
    QString details() const { return details_; }
    Kind kind() const { return kind_; }

private:
    QString details_;
    Kind kind_;
};

// Why a workbook was not saved, as the teacher can act on it.
enum class SaveProblem {
    DiskFull,       // no room left on the disk
    ReadOnlyDisk,   // the disk (or the share) takes no writing
    NotAllowed,     // the folder or the file refuses writing to this user
    FolderGone,     // the folder is no longer there
    FolderInTheWay, // a folder now has the file's name
    FileGone,       // the file opened was moved, renamed or deleted since
    FileChanged,    // another file, or another version of it, lies there now
    OpenElsewhere,  // another program holds the file
    Other,          // the application refused without a known reason
};

// « Le classeur « <file> » n'a pas été enregistré : <why>. <what to do> » (`folder` names the folder
// where the problem names one).
QString unsavedworkbook(const QString& fileName, SaveProblem problem, const QString& folder = {});
// The opening refused because another LibreOffice (or another program) holds the file.
extern const QString workbookOpenElsewhere;
// The opening refused because the file opens read-only: nothing recorded could be saved.
QString readonlyworkbook(const QString& fileName);

// A value to write into a cell: a number when `number` holds one, a text otherwise. `text` is what
// reading the cell back gives, whichever it is.
struct CellValue {
    QString text;
    std::optional<double> number;

    bool operator==(const CellValue&) const = default;
};

// `text` as a cell: a number when it is one in the user's locale whose reading back gives `text`
// unchanged ("10", "7,5", "10,1000003814697" in French), a text otherwise ("NA", "7,50", "7.5",
// " 7", "", anything else), so that reading the cell always gives `text` again.
CellValue cellvalue(const QString& text);

// One cell, as `Range` returns it for a single-cell address such as "A2".
class Range {
public:
    virtual ~Range() = default;
    // Width of the cell's whole column, in characters of the default font (5, 10 or 15).
    virtual void setColumnWidth(int width) = 0;
    // A text cell holding exactly `text`: no conversion to a number, a date or a formula.
    virtual void setValue(const QString& text) = 0;
    // A number cell shown with two decimals ("7,50" in French); reading it gives floattext(value).
    virtual void setNumber(double value) = 0;
    // The cell's content as text: a text cell its text, a cell holding a number (typed, or a
    // formula's result) floattext of that number whatever its display, anything else as the
    // application shows it; an empty cell gives "".
    virtual QString value() = 0;
};

class Worksheet {
public:
    virtual ~Worksheet() = default;
    virtual std::shared_ptr<Range> range(const QString& address) = 0;
    // The values of `count` consecutive cells of `row` (1-based) from column `firstColumn` (1 for
    // A), exactly as reading each cell's `value()` would give them. Backends may do it at once.
    virtual QStringList rowValues(int row, int firstColumn, int count);
    // The values of a block of `rows` rows from `firstRow`, `columns` cells each from
    // `firstColumn`: one list per row, as rowValues would give it. Backends may do it at once.
    virtual QList<QStringList> blockValues(int firstRow, int firstColumn, int rows, int columns);
    // Writes `values` into consecutive cells of `row` from `firstColumn`, exactly as setValue on
    // each cell in turn would; by default it is that, so a failure leaves the cells before it
    // written. Backends may write them at once.
    virtual void setRowValues(int row, int firstColumn, const QStringList& values);
    // Writes `cells` into consecutive cells of `row` from `firstColumn`: the numbers as setNumber,
    // the texts as setValue would; by default it is that, cell by cell. Backends may write them at
    // once (and may give the two-decimal format to the text cells between two numbers too).
    virtual void setRowCells(int row, int firstColumn, const QList<CellValue>& cells);
    // Sets the width of `count` consecutive columns from `firstColumn`, as setColumnWidth on a
    // cell of each would. Backends may do it at once.
    virtual void setColumnWidths(int firstColumn, int count, int width);
};

class SpreadsheetApplication;

class Workbook {
public:
    virtual ~Workbook() = default;
    virtual std::shared_ptr<Worksheet> worksheets(const QString& name) = 0;
    // Saves under `fileName` without any question when `save` is true, then closes. Saving over
    // the file the workbook was opened from fails, before anything is written, when that file is no
    // longer the one opened (gone, a folder in its place, another file or another version of it):
    // the application would otherwise ask whether to write over it. A failed save leaves the
    // workbook open, as it was.
    virtual void close(bool save, const QString& fileName) = 0;
    // Saves under `fileName`, which the user chose, whatever lies there now, and keeps the workbook
    // open. A failure leaves it as it was.
    virtual void saveAs(const QString& fileName) = 0;
    // The running application that holds this workbook (not necessarily the latest started).
    virtual std::shared_ptr<SpreadsheetApplication> application() = 0;
};

class Workbooks {
public:
    virtual ~Workbooks() = default;
    // A new empty workbook holding a sheet named "Feuil1".
    virtual std::shared_ptr<Workbook> add() = 0;
    // The workbook of `fileName`, ready to be written and saved. A file that another program holds
    // (workbookOpenElsewhere) or that would open read-only (readonlyworkbook) is refused, and
    // nothing stays open; opening never waits on a question of the application.
    virtual std::shared_ptr<Workbook> open(const QString& fileName) = 0;
};

class SpreadsheetApplication {
public:
    virtual ~SpreadsheetApplication() = default;
    virtual void setVisible(bool visible) = 0;
    virtual std::shared_ptr<Workbooks> workbooks() = 0;
    virtual void quit() = 0;
    // Hands the running application over to the user: it goes on running with its workbooks open
    // (and shown where there is a display) when this program releases it or ends, and nothing of
    // this program ends it later. Does nothing when it no longer runs.
    virtual void leaveToUser() = 0;
};

// Starts or reaches the application.
class Automation {
public:
    virtual ~Automation() = default;
    // A new running instance; throws when the application is missing or cannot start.
    virtual std::shared_ptr<SpreadsheetApplication> create() = 0;
    // The instance already running, the one this program started; throws when there is none.
    virtual std::shared_ptr<SpreadsheetApplication> attach() = 0;
    // Starts an instance aside, without waiting for it, for the next `create` to take once it
    // answers: a workbook about to be opened opens sooner. Nothing by default.
    virtual void prepare() {}
    // What the user must be told once about instances found running from before (a workbook with
    // unsaved changes left open by a program that ended abruptly); each notice is given once.
    virtual QStringList notices() { return {}; }
};

// No spreadsheet application at all: every creation fails.
class NoSpreadsheet : public Automation {
public:
    std::shared_ptr<SpreadsheetApplication> create() override;
    std::shared_ptr<SpreadsheetApplication> attach() override;
};

// Column letters: 1 "A" .. 26 "Z", 27 "AA" .. 52 "AZ", 53 "BA" .. 78 "BZ".
QString columnletters(int column);
// A cell address: the column letters then the row number ("C1", "AB12").
QString celladdress(int column, int row);
