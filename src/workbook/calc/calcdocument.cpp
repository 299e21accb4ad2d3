#include "workbook/calc/calcdocument.h"

#include "workbook/calc/calcspreadsheet.h"
#include "workbook/formats.h"

#include <QFileInfo>
#include <QUrl>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotationAnchor.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XCloseable.hpp>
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
    // The width of a digit of its default font, in 1/100 mm, once measured.
    std::optional<double> digit;

    // A column width of `characters` digits, in the 1/100 mm Calc takes.
    Any columnWidth(int characters) {
        if (!digit)
            digit = measureDigit(model);
        return Any(static_cast<sal_Int32>(std::lround(characters * *digit)));
    }
};

QString cellText(const Reference<css::table::XCell>& cell) {
    return toQString(Reference<css::text::XTextRange>(cell, UNO_QUERY_THROW)->getString());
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

    QString value() override {
        return guarded([&] { return cellText(range_->getCellByPosition(0, 0)); });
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

    // One call reads the whole block. Its text cells come as they are, which is what their cell
    // reading gives; any other cell (a number, a formula's number, an error) is read on its own,
    // so that it shows as Calc formats it.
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
                    values << ((line[c] >>= text) ? toQString(text)
                                                  : cellText(cells->getCellByPosition(c, r)));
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
        const QString path = save ? workbookfilename(fileName) : fileName;
        if (save)
            document_->connection->guarded(
                QStringLiteral("Enregistrement du classeur sous « %1 »").arg(path), [&] {
                    Reference<css::frame::XStorable>(document_->model, UNO_QUERY_THROW)
                        ->storeToURL(fileUrl(path), properties({{"FilterName", Any(filterName(path))},
                                                                {"Overwrite", Any(true)}}));
                });
        document_->connection->guarded(QStringLiteral("Fermeture du classeur"), [&] {
            Reference<css::util::XCloseable>(document_->model, UNO_QUERY_THROW)->close(true);
        });
    }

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

    std::shared_ptr<Workbook> open(const QString& fileName) override {
        if (!QFileInfo(fileName).isFile())
            throw SpreadsheetError(QStringLiteral("Le fichier « %1 » n'existe pas").arg(fileName));
        return connection_->guarded(QStringLiteral("Ouverture de « %1 »").arg(fileName), [&] {
            const Reference<css::lang::XComponent> component = load(fileUrl(fileName));
            const Reference<css::sheet::XSpreadsheetDocument> model(component, UNO_QUERY);
            if (!model.is()) {
                if (const Reference<css::util::XCloseable> closeable{component, UNO_QUERY}; closeable.is())
                    closeable->close(true);
                throw SpreadsheetError(
                    QStringLiteral("Le fichier « %1 » n'est pas un classeur").arg(fileName));
            }
            return workbook(model);
        });
    }

private:
    Reference<css::lang::XComponent> load(const OUString& url) {
        const Sequence<css::beans::PropertyValue> arguments =
            properties({{"Hidden", Any(!connection_->office->visible)},
                        {"MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)}});
        const Reference<css::lang::XComponent> component =
            Reference<css::frame::XComponentLoader>(connection_->desktop, UNO_QUERY_THROW)
                ->loadComponentFromURL(url, OUString("_blank"), 0, arguments);
        if (!component.is())
            throw SpreadsheetError(QStringLiteral("LibreOffice n'a rien chargé"));
        return component;
    }

    std::shared_ptr<Workbook> workbook(const Reference<css::sheet::XSpreadsheetDocument>& model) {
        auto document = std::make_shared<Document>();
        document->connection = connection_;
        document->model = model;
        return std::make_shared<CalcWorkbook>(document);
    }

    std::shared_ptr<Connection> connection_;
};

} // namespace

std::shared_ptr<Workbooks> calcWorkbooks(std::shared_ptr<Connection> connection) {
    return std::make_shared<CalcWorkbooks>(std::move(connection));
}

} // namespace calc
