#include "workbook/calc/calcdocument.h"

#include "sheet/floattext.h"
#include "workbook/calc/calcspreadsheet.h"
#include "workbook/calc/officeprocess.h"
#include "workbook/calc/workbookfile.h"
#include "workbook/formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/i18n/NumberFormatIndex.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotationAnchor.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormatTypes.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace calc {

namespace {

// A file name as the URL LibreOffice loads and stores by.
OUString fileUrl(const QString& fileName) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath());
    return toOUString(QString::fromLatin1(url.toEncoded()));
}

// The named arguments of a UNO call.
Sequence<css::beans::PropertyValue> properties(std::initializer_list<std::pair<const char*, Any>> values) {
    Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(values.size()));
    css::beans::PropertyValue* p = sequence.getArray();
    for (const auto& [name, value] : values) {
        p->Name = OUString::createFromAscii(name);
        p->Value = value;
        ++p;
    }
    return sequence;
}

// A column of n characters is n digits of the document's default font: that is how Calc's own
// Excel filters turn a width in characters into 1/100 mm and back (an .xls stores a column width
// in 1/256 of that digit), so the saved file holds n characters. The digit is measured once per
// document, in the document itself, because the default font is the document's (a new document's
// is Liberation Sans 10 pt, from fonts-liberation; without it a fallback font would change every
// width, and a file written elsewhere may bring another font): the optimal widths Calc gives a
// text of one digit and of ten differ by nine digits, its cell margins cancelling out. The
// measure is taken on a scratch sheet removed at once.
double measureDigit(const Reference<css::sheet::XSpreadsheetDocument>& document) {
    const Reference<css::sheet::XSpreadsheets> sheets = document->getSheets();
    const Reference<css::container::XIndexAccess> indexes(sheets, UNO_QUERY_THROW);
    OUString name = OUString("grille-mesure");
    while (sheets->hasByName(name))
        name += "-";
    sheets->insertNewByName(name, static_cast<sal_Int16>(indexes->getCount()));
    const Reference<css::sheet::XSpreadsheet> scratch(sheets->getByName(name), UNO_QUERY_THROW);
    const Reference<css::text::XTextRange> cell(scratch->getCellByPosition(0, 0), UNO_QUERY_THROW);
    const Reference<css::beans::XPropertySet> column(
        Reference<css::table::XColumnRowRange>(scratch, UNO_QUERY_THROW)->getColumns()->getByIndex(0),
        UNO_QUERY_THROW);
    auto optimalWidth = [&](const OUString& text) {
        cell->setString(text);
        column->setPropertyValue(OUString("OptimalWidth"), Any(true));
        return column->getPropertyValue(OUString("Width")).get<sal_Int32>();
    };
    const sal_Int32 one = optimalWidth(OUString("0"));
    const sal_Int32 ten = optimalWidth(OUString("0000000000"));
    sheets->removeByName(name);
    return (ten - one) / 9.0;
}

// Calc's export filter for the format of a file name.
OUString filterName(const QString& fileName) {
    switch (workbookformat(fileName)) {
    case WorkbookFormat::OpenDocument:
        return OUString("calc8");
    case WorkbookFormat::OfficeOpenXml:
        return OUString("Calc MS Excel 2007 XML");
    case WorkbookFormat::Excel97:
        break;
    }
    return OUString("MS Excel 97");
}

// What the objects of one document share.
struct Document {
    std::shared_ptr<Connection> connection;
    Reference<css::sheet::XSpreadsheetDocument> model;
    // The file it was opened from (absolute; empty for a new workbook), and that file as it was
    // then, or as the last save over it left it.
    QString location;
    FileIdentity opened;
    // The width of a digit of its default font, in 1/100 mm, once measured.
    std::optional<double> digit;
    // The key of its two-decimal number format, once looked up.
    std::optional<sal_Int32> twoDecimalsKey;

    // A column width of `characters` digits, in the 1/100 mm Calc takes.
    Any columnWidth(int characters) {
        if (!digit)
            digit = measureDigit(model);
        return Any(static_cast<sal_Int32>(std::lround(characters * *digit)));
    }

    // The built-in "0.00" of the office's own locale (the empty locale names it), so that the
    // decimal separator shown is the teacher's; a file keeps the format's code, which another
    // reader shows in its own locale.
    Any twoDecimals() {
        if (!twoDecimalsKey)
            twoDecimalsKey =
                Reference<css::util::XNumberFormatTypes>(
                    Reference<css::util::XNumberFormatsSupplier>(model, UNO_QUERY_THROW)->getNumberFormats(),
                    UNO_QUERY_THROW)
                    ->getFormatIndex(css::i18n::NumberFormatIndex::NUMBER_DEC2, css::lang::Locale());
        return Any(*twoDecimalsKey);
    }
};

QString cellText(const Reference<css::table::XCell>& cell) {
    return toQString(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
}

// What reading a cell gives: a number (typed, or a formula's result) as floattext of it, whatever
// its format shows, so that a number written reads back as the text it was written for; any other
// cell as Calc shows it.
QString cellValue(const Reference<css::table::XCell>& cell) {
    switch (cell->getType()) {
    case css::table::CellContentType_VALUE:
        return floattext(cell->getValue());
    case css::table::CellContentType_FORMULA:
        if (Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)
                ->getPropertyValue(OUString("FormulaResultType2"))
                .get<sal_Int32>() == css::sheet::FormulaResult::VALUE)
            return floattext(cell->getValue());
        break;
    default:
        break;
    }
    return cellText(cell);
}

class CalcCell : public CalcRange {
public:
    CalcCell(std::shared_ptr<Document> document, QString address, Reference<css::table::XCellRange> range)
        : document_(std::move(document)), address_(std::move(address)), range_(std::move(range)) {}

    void setColumnWidth(int width) override {
        guarded([&] { column()->setPropertyValue(OUString("Width"), document_->columnWidth(width)); });
    }

    // A string cell holding exactly this text: no conversion to a number, a date or a formula.
    void setValue(const QString& text) override {
        guarded([&] { textRange()->setString(toOUString(text)); });
    }

    void setNumber(double value) override {
        guarded([&] {
            const Reference<css::table::XCell> cell = range_->getCellByPosition(0, 0);
            cell->setValue(value);
            Reference<css::beans::XPropertySet>(cell, UNO_QUERY_THROW)
                ->setPropertyValue(OUString("NumberFormat"), document_->twoDecimals());
        });
    }

    QString value() override {
        return guarded([&] { return cellValue(range_->getCellByPosition(0, 0)); });
    }

    QString storage() override {
        return guarded([&] {
            const Reference<css::table::XCell> cell = range_->getCellByPosition(0, 0);
            static const char* const types[] = {"EMPTY", "VALUE", "TEXT", "FORMULA"};
            const auto type = static_cast<std::size_t>(cell->getType());
            const Reference<css::beans::XPropertySet> properties(cell, UNO_QUERY_THROW);
            const sal_Int32 key = properties->getPropertyValue(OUString("NumberFormat")).get<sal_Int32>();
            const Reference<css::util::XNumberFormatsSupplier> supplier(document_->model, UNO_QUERY_THROW);
            const OUString format = supplier->getNumberFormats()
                                        ->getByKey(key)
                                        ->getPropertyValue(OUString("FormatString"))
                                        .get<OUString>();
            QString text = QStringLiteral("%1 %2").arg(
                QLatin1String(type < std::size(types) ? types[type] : "?"), toQString(format));
            const QString note = toQString(
                Reference<css::text::XTextRange>(
                    Reference<css::sheet::XSheetAnnotationAnchor>(cell, UNO_QUERY_THROW)->getAnnotation(),
                    UNO_QUERY_THROW)
                    ->getString());
            if (!note.isEmpty())
                text += QStringLiteral(" note: ") + note;
            return text;
        });
    }

    int columnWidthHundredthsMm() override {
        return guarded([&] { return column()->getPropertyValue(OUString("Width")).get<sal_Int32>(); });
    }

private:
    template <typename F> auto guarded(F&& call) -> decltype(call()) {
        return document_->connection->guarded(QStringLiteral("cellule %1").arg(address_), call);
    }

    Reference<css::text::XTextRange> textRange() const {
        return Reference<css::text::XTextRange>(range_->getCellByPosition(0, 0), UNO_QUERY_THROW);
    }

    Reference<css::beans::XPropertySet> column() const {
        return Reference<css::beans::XPropertySet>(
            Reference<css::table::XColumnRowRange>(range_, UNO_QUERY_THROW)->getColumns()->getByIndex(0),
            UNO_QUERY_THROW);
    }

    std::shared_ptr<Document> document_;
    QString address_;
    Reference<css::table::XCellRange> range_;
};

class CalcWorksheet : public Worksheet {
public:
    CalcWorksheet(std::shared_ptr<Document> document, QString name, Reference<css::sheet::XSpreadsheet> sheet)
        : document_(std::move(document)), name_(std::move(name)), sheet_(std::move(sheet)) {}

    std::shared_ptr<Range> range(const QString& address) override {
        return guarded(QStringLiteral("cellule %1").arg(address), [&]() -> std::shared_ptr<Range> {
            Reference<css::table::XCellRange> cell = sheet_->getCellRangeByName(toOUString(address));
            return std::make_shared<CalcCell>(document_, address, cell);
        });
    }

    QStringList rowValues(int row, int firstColumn, int count) override {
        if (count <= 0)
            return {};
        return blockValues(row, firstColumn, 1, count).value(0);
    }

    // One call reads the whole block. Its text cells come as they are and its numbers (typed or a
    // formula's) as floattext of them, which is what their cell reading gives; any other cell (an
    // error) is read on its own, so that it shows as Calc formats it.
    QList<QStringList> blockValues(int firstRow, int firstColumn, int rows, int columns) override {
        if (rows <= 0 || columns <= 0)
            return {};
        const QString what = rows == 1
                                 ? QStringLiteral("ligne %1").arg(firstRow)
                                 : QStringLiteral("lignes %1 à %2").arg(firstRow).arg(firstRow + rows - 1);
        return guarded(what, [&] {
            const Reference<css::table::XCellRange> cells = sheet_->getCellRangeByPosition(
                firstColumn - 1, firstRow - 1, firstColumn + columns - 2, firstRow + rows - 2);
            const Sequence<Sequence<Any>> data =
                Reference<css::sheet::XCellRangeData>(cells, UNO_QUERY_THROW)->getDataArray();
            QList<QStringList> block;
            for (sal_Int32 r = 0; r < data.getLength(); ++r) {
                const Sequence<Any>& line = data[r];
                QStringList values;
                for (sal_Int32 c = 0; c < line.getLength(); ++c) {
                    OUString text;
                    double number = 0;
                    if (line[c] >>= text)
                        values << toQString(text);
                    else if (line[c] >>= number)
                        values << floattext(number);
                    else
                        values << cellText(cells->getCellByPosition(c, r));
                }
                block << values;
            }
            return block;
        });
    }

    // One call writes the whole row. Calc's array write stores each text as a text cell, as the
    // cell's own text write does; it also empties the cells first, notes included, so a row that
    // holds a note is written cell by cell, which keeps it.
    void setRowValues(int row, int firstColumn, const QStringList& values) override {
        if (values.isEmpty())
            return;
        if (hasNotes()) {
            Worksheet::setRowValues(row, firstColumn, values);
            return;
        }
        guarded(QStringLiteral("ligne %1").arg(row), [&] {
            Sequence<Any> line(static_cast<sal_Int32>(values.size()));
            Any* cell = line.getArray();
            for (const QString& value : values)
                *cell++ <<= toOUString(value);
            const Reference<css::table::XCellRange> cells = sheet_->getCellRangeByPosition(
                firstColumn - 1, row - 1, firstColumn + static_cast<sal_Int32>(values.size()) - 2, row - 1);
            Reference<css::sheet::XCellRangeData>(cells, UNO_QUERY_THROW)
                ->setDataArray(Sequence<Sequence<Any>>(&line, 1));
        });
    }

    // One call writes the whole row, numbers as numbers, and one more gives the two-decimal format
    // to the cells from the first number to the last (a text among them stays a text). A row that
    // holds a note is written cell by cell, as setRowValues writes it.
    void setRowCells(int row, int firstColumn, const QList<CellValue>& cells) override {
        if (cells.isEmpty())
            return;
        if (hasNotes()) {
            Worksheet::setRowCells(row, firstColumn, cells);
            return;
        }
        guarded(QStringLiteral("ligne %1").arg(row), [&] {
            Sequence<Any> line(static_cast<sal_Int32>(cells.size()));
            Any* cell = line.getArray();
            int firstNumber = -1;
            int lastNumber = -1;
            for (int i = 0; i < cells.size(); ++i) {
                if (cells[i].number) {
                    *cell++ <<= *cells[i].number;
                    if (firstNumber < 0)
                        firstNumber = i;
                    lastNumber = i;
                } else {
                    *cell++ <<= toOUString(cells[i].text);
                }
            }
            const sal_Int32 left = firstColumn - 1;
            const Reference<css::table::XCellRange> written = sheet_->getCellRangeByPosition(
                left, row - 1, left + static_cast<sal_Int32>(cells.size()) - 1, row - 1);
            Reference<css::sheet::XCellRangeData>(written, UNO_QUERY_THROW)
                ->setDataArray(Sequence<Sequence<Any>>(&line, 1));
            if (firstNumber < 0)
                return;
            Reference<css::beans::XPropertySet>(
                written->getCellRangeByPosition(firstNumber, 0, lastNumber, 0), UNO_QUERY_THROW)
                ->setPropertyValue(OUString("NumberFormat"), document_->twoDecimals());
        });
    }

    // All the columns at once, through Calc's collection of them, which takes one width for all.
    // The collection only names columns, whatever rows come and go, so it is kept for the next
    // time.
    void setColumnWidths(int firstColumn, int count, int width) override {
        if (count <= 0)
            return;
        guarded(QStringLiteral("colonnes %1 à %2")
                    .arg(columnletters(firstColumn), columnletters(firstColumn + count - 1)),
                [&] {
                    Reference<css::beans::XPropertySet>& columns = columns_[{firstColumn, count}];
                    if (!columns.is())
                        columns.set(Reference<css::table::XColumnRowRange>(
                                        sheet_->getCellRangeByPosition(firstColumn - 1, 0,
                                                                       firstColumn + count - 2, 0),
                                        UNO_QUERY_THROW)
                                        ->getColumns(),
                                    UNO_QUERY_THROW);
                    columns->setPropertyValue(OUString("Width"), document_->columnWidth(width));
                });
    }

private:
    template <typename F> auto guarded(const QString& what, F&& call) -> decltype(call()) {
        return document_->connection->guarded(QStringLiteral("feuille %1, %2").arg(name_, what), call);
    }

    // Whether a cell of the sheet holds a note. The sheet's collection of notes is kept.
    bool hasNotes() {
        return guarded(QStringLiteral("notes"), [&] {
            if (!notes_.is())
                notes_.set(Reference<css::sheet::XSheetAnnotationsSupplier>(sheet_, UNO_QUERY_THROW)
                               ->getAnnotations(),
                           UNO_QUERY_THROW);
            return notes_->getCount() > 0;
        });
    }

    std::shared_ptr<Document> document_;
    QString name_;
    Reference<css::sheet::XSpreadsheet> sheet_;
    Reference<css::container::XIndexAccess> notes_;
    std::map<std::pair<int, int>, Reference<css::beans::XPropertySet>> columns_;
};

class CalcWorkbook : public Workbook {
public:
    explicit CalcWorkbook(std::shared_ptr<Document> document) : document_(std::move(document)) {}

    std::shared_ptr<Worksheet> worksheets(const QString& name) override {
        return document_->connection->guarded(QStringLiteral("feuille %1").arg(name), [&] {
            // A closed document answers with no sheets at all.
            const Reference<css::sheet::XSpreadsheets> sheets = document_->model->getSheets();
            if (!sheets.is())
                throw SpreadsheetError(QStringLiteral("Le classeur est fermé"));
            if (!sheets->hasByName(toOUString(name)))
                throw SpreadsheetError(
                    QStringLiteral("Le classeur n'a pas de feuille nommée « %1 »").arg(name));
            Reference<css::sheet::XSpreadsheet> sheet(sheets->getByName(toOUString(name)), UNO_QUERY_THROW);
            return std::make_shared<CalcWorksheet>(document_, name, sheet);
        });
    }

    // Stored in the format the extension names (Excel 97 by default); a name without extension
    // gets ".xls".
    void close(bool save, const QString& fileName) override {
        if (save)
            store(workbookfilename(fileName), false);
        document_->connection->guarded(QStringLiteral("Fermeture du classeur"), [&] {
            Reference<css::util::XCloseable>(document_->model, UNO_QUERY_THROW)->close(true);
        });
    }

    void saveAs(const QString& fileName) override { store(workbookfilename(fileName), true); }

private:
    // Stores the document under `path`. Over the file it was opened from, the new file is written
    // beside it and takes its place once whole, and only while that file is still the one opened
    // unless the user chose the name (`chosen`).
    void store(const QString& path, bool chosen) {
        const QString target = QFileInfo(path).absoluteFilePath();
        const bool over = !document_->location.isEmpty() && target == document_->location;
        if (over && !chosen) {
            const FileIdentity now = fileidentity(target);
            if (std::optional<SaveProblem> problem = changedsinceopened(document_->opened, now)) {
                const QString folder = QFileInfo(target).absolutePath();
                if (*problem == SaveProblem::FileGone && !QFileInfo(folder).isDir())
                    problem = SaveProblem::FolderGone;
                throw SpreadsheetError(unsavedworkbook(path, *problem, folder),
                                       QStringLiteral("À l'ouverture : %1. Maintenant : %2.")
                                           .arg(describe(document_->opened), describe(now)));
            }
        }
        if (!over) {
            storeTo(path, target);
            return;
        }
        ReplacingFile replacing(target);
        if (!replacing.reserved())
            throw unsaved(path, replacing.error(), replacing.errorText());
        storeTo(path, replacing.path());
        if (!replacing.replace())
            throw unsaved(path, replacing.error(), replacing.errorText());
        document_->opened = fileidentity(target);
    }

    // One store of the document into the file `file`, for the save under `path`.
    void storeTo(const QString& path, const QString& file) {
        try {
            document_->connection->guarded(
                QStringLiteral("Enregistrement du classeur sous « %1 »").arg(path), [&] {
                    Reference<css::frame::XStorable>(document_->model, UNO_QUERY_THROW)
                        ->storeToURL(fileUrl(file), properties({{"FilterName", Any(filterName(path))},
                                                                {"Overwrite", Any(true)}}));
                });
        } catch (const SpreadsheetError& failure) {
            if (failure.kind() == SpreadsheetError::Kind::ApplicationGone)
                throw;
            throw unsaved(path, 0, failure.details());
        }
    }

    // The failure of the save under `path`, as the disk tells it now.
    SpreadsheetError unsaved(const QString& path, int error, const QString& details) const {
        const QString target = QFileInfo(path).absoluteFilePath();
        const SaveProblem problem = diagnosesave(target, error, document_->connection->office->profile);
        return SpreadsheetError(unsavedworkbook(path, problem, QFileInfo(target).absolutePath()), details);
    }

public:
    std::shared_ptr<SpreadsheetApplication> application() override {
        return calcApplication(document_->connection);
    }

private:
    std::shared_ptr<Document> document_;
};

class CalcWorkbooks : public Workbooks {
public:
    explicit CalcWorkbooks(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    std::shared_ptr<Workbook> add() override {
        return connection_->guarded(QStringLiteral("Création d'un classeur"), [&] {
            const Reference<css::sheet::XSpreadsheetDocument> model(load(OUString("private:factory/scalc")),
                                                                    UNO_QUERY_THROW);
            const Reference<css::container::XIndexAccess> sheets(model->getSheets(), UNO_QUERY_THROW);
            Reference<css::container::XNamed>(sheets->getByIndex(0), UNO_QUERY_THROW)
                ->setName(OUString("Feuil1"));
            return workbook(model);
        });
    }

    // A file another LibreOffice holds is refused before the office sees it: the office would ask
    // what to do, in a dialog that waits for an answer. The lock file of an office of ours that
    // has ended holds nothing and goes.
    std::shared_ptr<Workbook> open(const QString& fileName) override {
        if (!QFileInfo(fileName).isFile())
            throw SpreadsheetError(QStringLiteral("Le fichier « %1 » n'existe pas").arg(fileName));
        const QString location = QFileInfo(fileName).absoluteFilePath();
        if (const std::optional<LockFile> lock = lockfile(location)) {
            const bool stale =
                !lock->profile.isEmpty() &&
                (abandonedProfile(lock->profile) ||
                 (lock->profile == QDir::cleanPath(connection_->office->profile) && !showing(location)));
            if (!stale)
                throw SpreadsheetError(workbookOpenElsewhere, heldBy(fileName, *lock));
            QFile::remove(lock->path);
        }
        // The file as the office reads it.
        const FileIdentity opened = fileidentity(location);
        return connection_->guarded(QStringLiteral("Ouverture de « %1 »").arg(fileName), [&] {
            const Reference<css::lang::XComponent> component = load(fileUrl(fileName));
            const Reference<css::sheet::XSpreadsheetDocument> model(component, UNO_QUERY);
            const auto closeIt = [&] {
                if (const Reference<css::util::XCloseable> closeable{component, UNO_QUERY}; closeable.is())
                    closeable->close(true);
            };
            if (!model.is()) {
                closeIt();
                throw SpreadsheetError(
                    QStringLiteral("Le fichier « %1 » n'est pas un classeur").arg(fileName));
            }
            // Opened read-only (another office took it meanwhile, or the file or its disk takes no
            // writing): nothing recorded in it could be saved.
            if (Reference<css::frame::XStorable>(model, UNO_QUERY_THROW)->isReadonly()) {
                closeIt();
                if (const std::optional<LockFile> lock = lockfile(location);
                    lock && lock->profile != QDir::cleanPath(connection_->office->profile))
                    throw SpreadsheetError(workbookOpenElsewhere, heldBy(fileName, *lock));
                throw SpreadsheetError(
                    readonlyworkbook(fileName),
                    QStringLiteral("LibreOffice a ouvert « %1 » en lecture seule.").arg(fileName));
            }
            return workbook(model, location, opened);
        });
    }

private:
    // No macro runs and no link of the document is brought up to date: opening a workbook fetches
    // nothing (the office's own settings also keep it off the network, see officeprocess.cpp).
    Reference<css::lang::XComponent> load(const OUString& url) {
        // A workbook shown beside the main window is loaded hidden, placed, then shown: it never
        // shows over the window first.
        const Office& office = *connection_->office;
        const bool placed = office.visible && office.place && !office.place().isEmpty();
        const Sequence<css::beans::PropertyValue> arguments =
            properties({{"Hidden", Any(!office.visible || placed)},
                        {"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)},
                        {"UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)}});
        const Reference<css::lang::XComponent> component =
            Reference<css::frame::XComponentLoader>(connection_->desktop, UNO_QUERY_THROW)
                ->loadComponentFromURL(url, OUString("_blank"), 0, arguments);
        if (!component.is())
            throw SpreadsheetError(QStringLiteral("LibreOffice n'a rien chargé"));
        if (placed)
            if (const Reference<css::frame::XModel> model{component, UNO_QUERY}; model.is())
                if (const Reference<css::frame::XController> controller = model->getCurrentController();
                    controller.is() && controller->getFrame().is()) {
                    const Reference<css::awt::XWindow> window = controller->getFrame()->getContainerWindow();
                    placeWindow(office, window);
                    if (window.is())
                        window->setVisible(true);
                }
        return component;
    }

    std::shared_ptr<Workbook> workbook(const Reference<css::sheet::XSpreadsheetDocument>& model,
                                       const QString& location = {}, const FileIdentity& opened = {}) {
        auto document = std::make_shared<Document>();
        document->connection = connection_;
        document->model = model;
        document->location = location;
        document->opened = opened;
        return std::make_shared<CalcWorkbook>(document);
    }

    // Whether this office shows a document loaded from `location`: the lock file of its profile
    // may be that of an earlier office of ours, ended, that ran in the same profile.
    bool showing(const QString& location) {
        return connection_->guarded(QStringLiteral("Documents de LibreOffice"), [&] {
            const Reference<css::container::XEnumeration> documents =
                connection_->desktop->getComponents()->createEnumeration();
            while (documents->hasMoreElements()) {
                const Reference<css::frame::XModel> document(documents->nextElement(), UNO_QUERY);
                if (document.is() && QUrl(toQString(document->getURL())).toLocalFile() == location)
                    return true;
            }
            return false;
        });
    }

    // Who holds the file, for a details part.
    static QString heldBy(const QString& fileName, const LockFile& lock) {
        return QStringLiteral(
                   "« %1 » est tenu par %2 : fichier de verrou « %3 ». Si LibreOffice n'est ouvert "
                   "nulle part, supprimez ce fichier de verrou.")
            .arg(fileName, lock.owner.isEmpty() ? QStringLiteral("un autre programme") : lock.owner,
                 lock.path);
    }

    std::shared_ptr<Connection> connection_;
};

} // namespace

std::shared_ptr<Workbooks> calcWorkbooks(std::shared_ptr<Connection> connection) {
    return std::make_shared<CalcWorkbooks>(std::move(connection));
}

} // namespace calc
