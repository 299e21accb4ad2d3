#include "testing/memoryspreadsheet.h"

#include "sheet/floattext.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// The largest sheet the application offers: columns A..XFD, rows 1..1048576.
constexpr int maxColumn = 16384;
// Bounds used by parsecelladdress; an address beyond them is not a cell.
constexpr int maxRow = 1048576;

// One run of the application. Handles keep it alive after State drops it, and they read running to
// fail once it has ended; openBooks is raised by place and lowered by close.
struct Instance {
    bool running = true;
    bool visible = false;
    int openBooks = 0;
    bool leftToUser = false;
};

} // namespace

struct MemorySpreadsheet::State {
    std::map<QString, MemoryBook> files;
    bool installed = true;
    std::shared_ptr<Instance> current; // the running instance, if any
    int started = 0;
    int attached = 0;
    int quits = 0;
    int calls = 0;
    int closeCountdown = -1; // calls left before the user closes the application; -1: never
    bool diskFull = false;
    QStringList heldElsewhere;

    // The instance is marked stopped before it is dropped, so handles still holding it fail; with
    // current null, attach fails too.
    void end() {
        if (current)
            current->running = false;
        current.reset();
    }
    // Every call goes through here first: it is counted, and it fails when the application has gone.
    void call(const Instance& instance) {
        // The tick comes first, so a refused call is counted as well, and a countdown reaching its
        // end stops the instance within this very call.
        tick();
        if (!instance.running)
            throw SpreadsheetError(QStringLiteral("Le tableur ne répond plus : l'application a été fermée"),
                                   {}, SpreadsheetError::Kind::ApplicationGone);
    }
    void tick() {
        ++calls;
        // With closeAfter(1): the first call takes the countdown from 1 to 0 and succeeds; the
        // second finds 0, ends the instance and is refused.
        if (closeCountdown == 0) {
            closeCountdown = -1;
            end();
        } else if (closeCountdown > 0) {
            --closeCountdown;
        }
    }
};

namespace {

using State = MemorySpreadsheet::State;

// A workbook open in one instance.
struct OpenBook {
    std::shared_ptr<Instance> instance;
    MemoryBook data;
    bool open = true;
    // The stored file it was opened from, as it was then or as the last save over it left it.
    QString openedFrom{};
    MemoryBook openedAs{};
};

// The instance is checked before the book, so a gone application is reported as such even on a
// closed book.
void callOn(State& state, const OpenBook& book) {
    state.call(*book.instance);
    if (!book.open)
        throw SpreadsheetError(QStringLiteral("Le classeur a été fermé"));
}

// One cell, named by sheet, column and row; it writes through the OpenBook shared with its
// workbook, so every handle on that book sees the change.
class MemoryRange : public Range {
public:
    MemoryRange(std::shared_ptr<State> state, std::shared_ptr<OpenBook> book, QString sheet, int column,
                int row)
        : state_(std::move(state)), book_(std::move(book)), sheet_(std::move(sheet)), column_(column),
          row_(row) {}

    void setColumnWidth(int width) override {
        callOn(*state_, *book_);
        cells().widths[column_] = width;
    }
    void setValue(const QString& text) override {
        callOn(*state_, *book_);
        // A text overwrites a number cell and makes it a text cell; an empty text removes the
        // cell, so empty cells stay absent.
        cells().numbers.erase({row_, column_});
        if (text.isEmpty())
            cells().cells.erase({row_, column_});
        else
            cells().cells[{row_, column_}] = text;
    }
    void setNumber(double value) override {
        callOn(*state_, *book_);
        // Kept as text, and marked in numbers so that isNumber tells it from a typed text.
        cells().cells[{row_, column_}] = floattext(value);
        cells().numbers.insert({row_, column_});
    }
    QString value() override {
        callOn(*state_, *book_);
        const MemorySheet& sheet = cells();
        const auto found = sheet.cells.find({row_, column_});
        return found == sheet.cells.end() ? QString() : found->second;
    }

private:
    // operator[] would add a missing sheet, but handles are only made for a name worksheets()
    // found.
    MemorySheet& cells() { return book_->data.sheets[sheet_]; }

    std::shared_ptr<State> state_;
    std::shared_ptr<OpenBook> book_;
    QString sheet_;
    int column_;
    int row_;
};

class MemoryWorksheet : public Worksheet {
public:
    MemoryWorksheet(std::shared_ptr<State> state, std::shared_ptr<OpenBook> book, QString name)
        : state_(std::move(state)), book_(std::move(book)), name_(std::move(name)) {}

    std::shared_ptr<Range> range(const QString& address) override {
        callOn(*state_, *book_);
        int column = 0, row = 0;
        if (!parsecelladdress(address, column, row))
            throw SpreadsheetError(QStringLiteral("Adresse de cellule incorrecte : « %1 »").arg(address));
        return std::make_shared<MemoryRange>(state_, book_, name_, column, row);
    }
    // One call for the whole stretch, as the real application's array read.
    QStringList rowValues(int row, int firstColumn, int count) override {
        // blockValues with one row gives one list, so value(0) is that row; a count of zero or
        // less gives an empty list.
        return blockValues(row, firstColumn, 1, count).value(0);
    }
    // One call for a whole block.
    QList<QStringList> blockValues(int firstRow, int firstColumn, int rows, int columns) override {
        callOn(*state_, *book_);
        const MemorySheet& sheet = book_->data.sheets[name_];
        QList<QStringList> block;
        for (int row = firstRow; row < firstRow + rows; ++row) {
            QStringList values;
            for (int column = firstColumn; column < firstColumn + columns; ++column) {
                const auto found = sheet.cells.find({row, column});
                values << (found == sheet.cells.end() ? QString() : found->second);
            }
            block << values;
        }
        return block;
    }

    // Reads without a call: nothing is counted and it works after the application has gone.
    const MemorySheet& data() const { return book_->data.sheets.at(name_); }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<OpenBook> book_;
    QString name_;
};

class MemoryWorkbook : public Workbook {
public:
    MemoryWorkbook(std::shared_ptr<State> state, std::shared_ptr<OpenBook> book)
        : state_(std::move(state)), book_(std::move(book)) {}

    std::shared_ptr<Worksheet> worksheets(const QString& name) override {
        callOn(*state_, *book_);
        if (book_->data.sheets.find(name) == book_->data.sheets.end())
            throw SpreadsheetError(QStringLiteral("La feuille « %1 » n'existe pas").arg(name));
        return std::make_shared<MemoryWorksheet>(state_, book_, name);
    }
    // When the save throws, the book stays open and openBooks is unchanged.
    void close(bool save, const QString& fileName) override {
        callOn(*state_, *book_);
        if (save)
            store(fileName, false);
        book_->open = false;
        --book_->instance->openBooks;
    }
    // A chosen name skips the check that the stored file is unchanged since opening.
    void saveAs(const QString& fileName) override {
        callOn(*state_, *book_);
        store(fileName, true);
    }
    std::shared_ptr<SpreadsheetApplication> application() override;

private:
    // The content stays in memory, but a folder that cannot take a new file (missing, not a
    // folder, read-only) makes the save fail as it would on the disk.
    void store(const QString& fileName, bool chosen) {
        // Checks run in order (empty name; for a plain save over the source, gone or changed; full
        // disk; the folder), and the file map is written only when all pass.
        if (fileName.isEmpty())
            throw SpreadsheetError(QStringLiteral("Nom de fichier incorrect"));
        const QString folder = QFileInfo(fileName).absolutePath();
        // Example: open "a.xlsx", then the test changes files()["a.xlsx"]; close(true, "a.xlsx")
        // is refused as FileChanged, while saveAs("a.xlsx") writes over it.
        if (!chosen && fileName == book_->openedFrom) {
            const auto stored = state_->files.find(fileName);
            if (stored == state_->files.end())
                throw SpreadsheetError(unsavedworkbook(fileName, SaveProblem::FileGone, folder));
            if (stored->second != book_->openedAs)
                throw SpreadsheetError(unsavedworkbook(fileName, SaveProblem::FileChanged, folder));
        }
        if (state_->diskFull)
            throw SpreadsheetError(unsavedworkbook(fileName, SaveProblem::DiskFull, folder),
                                   QStringLiteral("No space left on device"));
        // A real file made in the real folder and removed when probe goes out of scope: whether it
        // opens decides whether the folder could take the save.
        QTemporaryFile probe(folder + QStringLiteral("/.grille-XXXXXX"));
        if (!probe.open())
            throw SpreadsheetError(
                unsavedworkbook(fileName,
                                QFileInfo(folder).isDir() ? SaveProblem::NotAllowed : SaveProblem::FolderGone,
                                folder),
                probe.errorString());
        state_->files[fileName] = book_->data;
        // After a save over the source, its content becomes the reference, so the next plain save
        // does not take its own write for a change.
        if (fileName == book_->openedFrom)
            book_->openedAs = book_->data;
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<OpenBook> book_;
};

class MemoryWorkbooks : public Workbooks {
public:
    MemoryWorkbooks(std::shared_ptr<State> state, std::shared_ptr<Instance> instance)
        : state_(std::move(state)), instance_(std::move(instance)) {}

    // A new book has no source name, and store refuses an empty name, so its first save never
    // meets the source checks.
    std::shared_ptr<Workbook> add() override {
        state_->call(*instance_);
        return place(MemoryBook::blank());
    }
    std::shared_ptr<Workbook> open(const QString& fileName) override {
        state_->call(*instance_);
        const auto file = state_->files.find(fileName);
        if (file == state_->files.end())
            throw SpreadsheetError(QStringLiteral("Impossible de trouver le fichier « %1 »").arg(fileName));
        // A missing file is reported before one held elsewhere.
        if (state_->heldElsewhere.contains(fileName))
            throw SpreadsheetError(workbookOpenElsewhere);
        return place(file->second, fileName);
    }

private:
    std::shared_ptr<Workbook> place(const MemoryBook& data, const QString& fileName = {}) {
        // data is the book's own copy: edits leave files() alone until a save; openedAs starts
        // equal to it.
        auto book = std::make_shared<OpenBook>(OpenBook{instance_, data, true, fileName, data});
        ++instance_->openBooks;
        return std::make_shared<MemoryWorkbook>(state_, std::move(book));
    }

    std::shared_ptr<State> state_;
    std::shared_ptr<Instance> instance_;
};

class MemoryApplication : public SpreadsheetApplication {
public:
    MemoryApplication(std::shared_ptr<State> state, std::shared_ptr<Instance> instance)
        : state_(std::move(state)), instance_(std::move(instance)) {}

    void setVisible(bool visible) override {
        state_->call(*instance_);
        instance_->visible = visible;
    }
    std::shared_ptr<Workbooks> workbooks() override {
        state_->call(*instance_);
        return std::make_shared<MemoryWorkbooks>(state_, instance_);
    }
    // Counted only when the call succeeds. current is cleared only when it is this instance, so
    // quitting an older instance leaves a newer one running.
    void quit() override {
        state_->call(*instance_);
        ++state_->quits;
        instance_->running = false;
        if (state_->current == instance_)
            state_->current.reset();
    }
    // Makes no call: it is not counted and does not fail on a gone instance.
    void leaveToUser() override {
        if (instance_->running)
            instance_->leftToUser = true;
    }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<Instance> instance_;
};

// Defined here because it needs MemoryApplication complete.
std::shared_ptr<SpreadsheetApplication> MemoryWorkbook::application() {
    callOn(*state_, *book_);
    return std::make_shared<MemoryApplication>(state_, book_->instance);
}

} // namespace

// An address that is not a cell reads as empty rather than failing.
QString MemorySheet::text(const QString& address) const {
    int column = 0, row = 0;
    if (!parsecelladdress(address, column, row))
        return QString();
    const auto found = cells.find({row, column});
    return found == cells.end() ? QString() : found->second;
}

void MemorySheet::setText(const QString& address, const QString& text) {
    int column = 0, row = 0;
    if (!parsecelladdress(address, column, row))
        return;
    numbers.erase({row, column});
    if (text.isEmpty())
        cells.erase({row, column});
    else
        cells[{row, column}] = text;
}

bool MemorySheet::isNumber(const QString& address) const {
    int column = 0, row = 0;
    return parsecelladdress(address, column, row) && numbers.count({row, column}) > 0;
}

int MemorySheet::width(int column) const {
    const auto found = widths.find(column);
    return found == widths.end() ? 0 : found->second;
}

// operator[] creates the empty sheet.
MemoryBook MemoryBook::blank() {
    MemoryBook book;
    book.sheets[QStringLiteral("Feuil1")];
    return book;
}

// Letters read as bijective base 26 (A=1 … Z=26, "BN" = 2×26+14 = 66), then decimal digits; both
// bounds are checked at each step, so neither value can overflow.
bool parsecelladdress(const QString& address, int& column, int& row) {
    qsizetype i = 0;
    int c = 0;
    for (; i < address.size(); ++i) {
        const QChar ch = address.at(i).toUpper();
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            break;
        c = c * 26 + (ch.unicode() - 'A' + 1);
        // "XFD" = 24×676 + 6×26 + 4 = 16384, the last column allowed.
        if (c > maxColumn)
            return false;
    }
    // Refused: no letters, no digits after them, or a row beginning with 0 ("A0", "A01").
    if (i == 0 || i == address.size() || address.at(i) == QLatin1Char('0'))
        return false;
    int r = 0;
    for (; i < address.size(); ++i) {
        const QChar ch = address.at(i);
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        r = r * 10 + (ch.unicode() - '0');
        if (r > maxRow)
            return false;
    }
    column = c;
    row = r;
    return true;
}

MemorySpreadsheet::MemorySpreadsheet() : state_(std::make_shared<State>()) {}

// The tick comes before the check, so a refused creation is a counted call. The new instance
// replaces current without ending the previous one, whose handles still work on it.
std::shared_ptr<SpreadsheetApplication> MemorySpreadsheet::create() {
    state_->tick();
    if (!state_->installed)
        throw SpreadsheetError(QStringLiteral("Impossible de créer l'objet : le tableur n'est pas installé"));
    // A new instance; the one attached to from now on.
    state_->current = std::make_shared<Instance>();
    ++state_->started;
    return std::make_shared<MemoryApplication>(state_, state_->current);
}

// Only the current instance can be reached; after closeByUser or a quit of it, this fails as
// ApplicationGone.
std::shared_ptr<SpreadsheetApplication> MemorySpreadsheet::attach() {
    state_->tick();
    if (!state_->current)
        throw SpreadsheetError(QStringLiteral("Aucun tableur n'est en cours d'exécution"), {},
                               SpreadsheetError::Kind::ApplicationGone);
    ++state_->attached;
    return std::make_shared<MemoryApplication>(state_, state_->current);
}

std::map<QString, MemoryBook>& MemorySpreadsheet::files() {
    return state_->files;
}

void MemorySpreadsheet::setInstalled(bool installed) {
    state_->installed = installed;
}

void MemorySpreadsheet::closeByUser() {
    state_->end();
}

// Counted down by tick on every call and every create or attach; see the trace in tick.
void MemorySpreadsheet::closeAfter(int calls) {
    state_->closeCountdown = calls;
}

void MemorySpreadsheet::setDiskFull(bool full) {
    state_->diskFull = full;
}

void MemorySpreadsheet::holdElsewhere(const QString& fileName) {
    state_->heldElsewhere << fileName;
}

// Only the current instance counts: an older instance still running is not reported.
bool MemorySpreadsheet::running() const {
    return state_->current != nullptr;
}

bool MemorySpreadsheet::visible() const {
    return state_->current && state_->current->visible;
}

int MemorySpreadsheet::openWorkbooks() const {
    return state_->current ? state_->current->openBooks : 0;
}

int MemorySpreadsheet::started() const {
    return state_->started;
}

bool MemorySpreadsheet::leftToUser() const {
    return state_->current && state_->current->leftToUser;
}

int MemorySpreadsheet::attached() const {
    return state_->attached;
}

int MemorySpreadsheet::quits() const {
    return state_->quits;
}

int MemorySpreadsheet::calls() const {
    return state_->calls;
}

// dynamic_cast gives null for a sheet of another backend.
const MemorySheet* MemorySpreadsheet::cellsOf(const Worksheet* sheet) {
    const auto* memory = dynamic_cast<const MemoryWorksheet*>(sheet);
    return memory ? &memory->data() : nullptr;
}
