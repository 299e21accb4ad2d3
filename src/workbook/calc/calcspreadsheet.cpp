#include "workbook/calc/calcspreadsheet.h"

#include "workbook/formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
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
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a terminating LibreOffice may take to end before its process group is killed.
constexpr milliseconds terminateTimeout{20000};
constexpr milliseconds endTimeout{10000};
// How long a call that lost its bridge waits for the office to be seen gone.
constexpr milliseconds lostOfficeGrace{2000};

// Text crosses UNO as UTF-16, as QString holds it: no conversion through 8-bit text.
OUString toOUString(const QString& text) {
    return OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()), static_cast<sal_Int32>(text.size()));
}

QString toQString(const OUString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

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

// The UNO runtime of this process, bootstrapped once from LibreOffice's own type and service
// registries. The variable that points the runtime at them is this process's own: the soffice we
// start must not see it (it would take it for its own bootstrap file).
Reference<css::uno::XComponentContext> localContext() {
    static Reference<css::uno::XComponentContext> context;
    if (context.is())
        return context;
    qputenv("URE_BOOTSTRAP",
            QByteArrayLiteral("vnd.sun.star.pathname:" GRILLE_LIBREOFFICE_PROGRAM "/fundamentalrc"));
    // A write on the pipe of an office that has just died must turn into an exception of the
    // bridge, not into SIGPIPE ending this program.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    try {
        context = cppu::defaultBootstrap_InitialComponentContext();
    } catch (const cppu::BootstrapException& e) {
        throw SpreadsheetError(QStringLiteral("Le moteur UNO de LibreOffice ne démarre pas : %1")
                                   .arg(toQString(e.getMessage())));
    } catch (const css::uno::Exception& e) {
        throw SpreadsheetError(
            QStringLiteral("Le moteur UNO de LibreOffice ne démarre pas : %1").arg(toQString(e.Message)));
    }
    return context;
}

// What this process has sent to its offices: the calls (queryInterface included), and apart from
// them the releases of remote references, one-way messages that wait for nothing.
std::atomic<long> callsSent{0};
std::atomic<long> releasesSent{0};

// The function number of a request of the UNO remote protocol (URP) that releases a reference.
constexpr int releaseFunction = 2;

// Counts one message of the UNO remote protocol as the bridge writes it: a block header (size and
// message count, 4 bytes each), then the message, whose first byte tells a request from a reply
// and how its function number follows.
void countMessage(const Sequence<sal_Int8>& bytes) {
    const auto byte = [&](sal_Int32 at) {
        return at < bytes.getLength() ? static_cast<quint8>(bytes[at]) : 0;
    };
    const quint8 flags = byte(8);
    int function = 0;
    if (flags & 0x80) {
        if (!(flags & 0x40))
            return; // a reply to a call of the office's
        const sal_Int32 at = (flags & 0x01) ? 10 : 9;
        function = (flags & 0x04) ? (byte(at) << 8 | byte(at + 1)) : byte(at);
    } else {
        function = (flags & 0x40) ? ((flags & 0x3f) << 8 | byte(9)) : (flags & 0x3f);
    }
    if (function == releaseFunction)
        ++releasesSent;
    else
        ++callsSent;
}

// The pipe to an office, counting what goes out on it. The bridge writes each message whole.
class CountingConnection : public cppu::WeakImplHelper1<css::connection::XConnection> {
public:
    explicit CountingConnection(Reference<css::connection::XConnection> inner) : inner_(std::move(inner)) {}

    sal_Int32 SAL_CALL read(Sequence<sal_Int8>& bytes, sal_Int32 count) override {
        return inner_->read(bytes, count);
    }
    void SAL_CALL write(const Sequence<sal_Int8>& bytes) override {
        countMessage(bytes);
        inner_->write(bytes);
    }
    void SAL_CALL flush() override { inner_->flush(); }
    void SAL_CALL close() override { inner_->close(); }
    OUString SAL_CALL getDescription() override { return inner_->getDescription(); }

private:
    Reference<css::connection::XConnection> inner_;
};

// The message of the UNO exception being handled; its type name when it carries none.
QString caughtMessage() {
    const Any caught = cppu::getCaughtException();
    css::uno::Exception e;
    if ((caught >>= e) && !e.Message.isEmpty())
        return toQString(e.Message);
    return toQString(caught.getValueTypeName());
}

} // namespace

// One soffice started by us. It leads a process group of its own, so that the soffice.bin that the
// start-up script's launcher spawns can be found and, as a last resort, ended with it.
struct CalcAutomation::Office {
    pid_t pid = -1;
    QString pipe;
    QString profile;
    QString log;
    bool headless = true;
    // Whether documents show their window (set by setVisible, never with a headless office).
    bool visible = false;
    // Handed over to the user: left running, with its profile, when this program ends.
    bool kept = false;
    bool reaped = false;
    int status = 0;

    // Reaps the launcher when it has ended; true while any process of the group lives.
    bool running() {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid)
            reaped = true;
        return kill(-pid, 0) == 0;
    }

    bool waitEnded(milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (running()) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return true;
    }

    void killGroup() {
        kill(-pid, SIGKILL);
        waitEnded(endTimeout);
    }

    QString logTail() const {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = file.readAll();
        return QString::fromUtf8(all.right(600)).trimmed();
    }
};

namespace {

using Office = CalcAutomation::Office;

// Every office started by this process, whatever CalcAutomation started it: pipe names and
// profiles must not be shared between two of them.
std::vector<std::weak_ptr<Office>>& startedOffices() {
    static std::vector<std::weak_ptr<Office>> offices;
    return offices;
}

// The file whose presence beside a profile says that its office was handed over to the user.
QString keptMarker(const QString& profile) {
    return profile + QStringLiteral(".kept");
}

bool profileInUse(const QString& profile) {
    return std::any_of(startedOffices().begin(), startedOffices().end(),
                       [&](const std::weak_ptr<Office>& weak) {
                           const std::shared_ptr<Office> office = weak.lock();
                           return office && office->profile == profile && office->running();
                       });
}

// One UNO connection (bridge) to an office.
struct Connection {
    std::shared_ptr<Office> office;
    Reference<css::frame::XDesktop2> desktop;

    // Runs a UNO call; every UNO failure leaves as a SpreadsheetError with LibreOffice's message.
    template <typename F> auto guarded(const QString& what, F&& call) -> decltype(call()) {
        try {
            return call();
        } catch (const css::lang::DisposedException&) {
            // The bridge goes as soon as soffice.bin dies, while its launcher may still be ending:
            // give the office a moment to be seen gone, so the user learns that it stopped.
            const QString message = caughtMessage();
            if (!office->waitEnded(lostOfficeGrace))
                throw SpreadsheetError(QStringLiteral("%1 : %2").arg(what, message));
            throw SpreadsheetError(
                QStringLiteral("LibreOffice ne fonctionne plus (%1) : %2").arg(what, message));
        } catch (const css::uno::Exception&) {
            const QString message = caughtMessage();
            if (!office->running())
                throw SpreadsheetError(
                    QStringLiteral("LibreOffice ne fonctionne plus (%1) : %2").arg(what, message));
            throw SpreadsheetError(QStringLiteral("%1 : %2").arg(what, message));
        }
    }
};

std::shared_ptr<Connection> connect(const std::shared_ptr<Office>& office) {
    const Reference<css::uno::XComponentContext> context = localContext();
    const Reference<css::connection::XConnection> pipe = css::connection::Connector::create(context)->connect(
        toOUString(QStringLiteral("pipe,name=%1").arg(office->pipe)));
    // An unnamed bridge, as a URL resolver makes: it ends with the last reference through it.
    const Reference<css::bridge::XBridge> bridge = css::bridge::BridgeFactory::create(context)->createBridge(
        OUString(), OUString("urp"), new CountingConnection(pipe), nullptr);
    const Reference<css::uno::XComponentContext> remote(
        bridge->getInstance(OUString("StarOffice.ComponentContext")), UNO_QUERY_THROW);
    auto connection = std::make_shared<Connection>();
    connection->office = office;
    connection->desktop = css::frame::Desktop::create(remote);
    return connection;
}

// Asks the office to end and waits for its processes, within bounds: the call itself runs aside so
// that an office that no longer answers cannot hold the program; a group still alive after it is
// killed.
void endOffice(Office& office, const Reference<css::frame::XDesktop2>& desktop) {
    if (desktop.is()) {
        auto terminated = std::async(std::launch::async, [desktop] {
            try {
                return bool(desktop->terminate());
            } catch (const css::uno::Exception&) {
                // The connection dropped while the office ended.
                return true;
            }
        });
        if (terminated.wait_for(terminateTimeout) == std::future_status::timeout)
            office.killGroup(); // the pending call returns as the bridge breaks
        terminated.get();
    }
    if (!office.waitEnded(endTimeout))
        office.killGroup();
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

    std::shared_ptr<SpreadsheetApplication> application() override;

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

class CalcApplication : public SpreadsheetApplication {
public:
    explicit CalcApplication(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    // Documents loaded from now on show their window; those already open show theirs now.
    void setVisible(bool visible) override {
        Office& office = *connection_->office;
        if (office.headless)
            return;
        office.visible = visible;
        connection_->guarded(QStringLiteral("Affichage de LibreOffice"), [&] {
            const Reference<css::container::XIndexAccess> frames(connection_->desktop->getFrames(),
                                                                 UNO_QUERY_THROW);
            for (sal_Int32 i = 0; i < frames->getCount(); ++i) {
                const Reference<css::frame::XFrame> frame(frames->getByIndex(i), UNO_QUERY);
                if (frame.is() && frame->getContainerWindow().is())
                    frame->getContainerWindow()->setVisible(visible);
            }
        });
    }

    std::shared_ptr<Workbooks> workbooks() override {
        if (!connection_->office->running())
            throw SpreadsheetError(QStringLiteral("LibreOffice ne fonctionne plus"));
        return std::make_shared<CalcWorkbooks>(connection_);
    }

    void quit() override {
        Office& office = *connection_->office;
        if (!office.running())
            return;
        endOffice(office, connection_->desktop);
    }

    // The office outlives this program: nothing ends it, and its profile stays in use. The marker
    // beside the profile tells the clean-up of a later start to spare it while it runs.
    void leaveToUser() override {
        Office& office = *connection_->office;
        if (!office.running())
            return;
        office.kept = true;
        QFile marker(keptMarker(office.profile));
        if (marker.open(QIODevice::WriteOnly))
            marker.write(QByteArray::number(getpid()));
        if (!office.headless)
            setVisible(true);
    }

private:
    std::shared_ptr<Connection> connection_;
};

std::shared_ptr<SpreadsheetApplication> CalcWorkbook::application() {
    return std::make_shared<CalcApplication>(document_->connection);
}

// The environment of the started soffice: ours without the UNO bootstrap variable.
std::vector<char*> officeEnvironment() {
    std::vector<char*> variables;
    for (char** v = environ; *v; ++v)
        if (qstrncmp(*v, "URE_BOOTSTRAP=", 14) != 0)
            variables.push_back(*v);
    variables.push_back(nullptr);
    return variables;
}

QString cacheFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/grille");
}

// An office process some Grille started: its pipe name carries the pid of that Grille, its
// command line the profile it runs in.
struct StartedProcess {
    pid_t pid;
    QString owner;   // the pid of the Grille that started it
    QString profile; // the profile folder
};

QList<StartedProcess> startedProcesses() {
    static const QRegularExpression pipeName(QStringLiteral("pipe,name=grille-(\\d+)-(?:[0-9a-f]+-)?\\d+;"));
    static const QRegularExpression installation(QStringLiteral("-env:UserInstallation=([^\\x{0}]+)"));
    QList<StartedProcess> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isProcess = false;
        const pid_t pid = entry.toInt(&isProcess);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!isProcess || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromLocal8Bit(cmdline.readAll());
        const QRegularExpressionMatch pipe = pipeName.match(line);
        if (!pipe.hasMatch())
            continue;
        const QRegularExpressionMatch profile = installation.match(line);
        found << StartedProcess{pid, pipe.captured(1),
                                profile.hasMatch() ? QUrl(profile.captured(1)).toLocalFile() : QString()};
    }
    return found;
}

bool processGone(const QString& pid) {
    return !QFileInfo::exists(QStringLiteral("/proc/") + pid);
}

// Offices left running by a Grille that ended without ending them (a crash), but not those it
// handed over to the user.
void endOrphanedOffices(const QList<StartedProcess>& processes) {
    for (const StartedProcess& process : processes)
        if (processGone(process.owner) &&
            (process.profile.isEmpty() || !QFileInfo::exists(keptMarker(process.profile))))
            kill(process.pid, SIGKILL);
}

// Profiles left by a Grille that ended without removing them (its process is gone), with their
// log and marker; the profile of an office handed over to the user stays while that office runs.
void removeStaleProfiles(const QString& folder, const QList<StartedProcess>& processes) {
    static const QRegularExpression profileName(QStringLiteral("^lo-profile-(\\d+)(-\\d+)?$"));
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = profileName.match(entry);
        if (!match.hasMatch() || !processGone(match.captured(1)))
            continue;
        const QString profile = QDir(folder).absoluteFilePath(entry);
        const bool inUse = std::any_of(processes.begin(), processes.end(), [&](const StartedProcess& p) {
            return QFileInfo(p.profile).absoluteFilePath() == profile && !processGone(QString::number(p.pid));
        });
        if (inUse && QFileInfo::exists(keptMarker(profile)))
            continue;
        QDir(profile).removeRecursively();
        QFile::remove(profile + QStringLiteral(".log"));
        QFile::remove(keptMarker(profile));
    }
}

} // namespace

long CalcAutomation::unoCalls() {
    return callsSent;
}

long CalcAutomation::unoReleases() {
    return releasesSent;
}

CalcAutomation::CalcAutomation(CalcOptions options) : options_(std::move(options)) {}

CalcAutomation::~CalcAutomation() {
    for (const std::shared_ptr<Office>& office : offices_) {
        if (office->kept && office->running())
            continue;
        if (office->running()) {
            Reference<css::frame::XDesktop2> desktop;
            try {
                desktop = connect(office)->desktop;
            } catch (...) {
                // No answer: the group is killed below.
            }
            endOffice(*office, desktop);
        }
        if (!profileInUse(office->profile)) {
            QDir(office->profile).removeRecursively();
            QFile::remove(office->log);
            // An office handed over that the user has ended since.
            QFile::remove(keptMarker(office->profile));
        }
    }
}

std::shared_ptr<SpreadsheetApplication> CalcAutomation::attach() {
    for (auto office = offices_.rbegin(); office != offices_.rend(); ++office) {
        if (!(*office)->running())
            continue;
        try {
            return std::make_shared<CalcApplication>(connect(*office));
        } catch (const css::uno::Exception&) {
            throw SpreadsheetError(QStringLiteral("LibreOffice ne répond pas : %1").arg(caughtMessage()));
        }
    }
    throw SpreadsheetError(QStringLiteral("LibreOffice n'est pas lancé"));
}

std::shared_ptr<SpreadsheetApplication> CalcAutomation::create() {
    const QString program = options_.program.contains(QLatin1Char('/'))
                                ? options_.program
                                : QStandardPaths::findExecutable(options_.program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        throw SpreadsheetError(
            QStringLiteral("LibreOffice Calc n'est pas installé (commande « %1 » introuvable)")
                .arg(options_.program));
    localContext();

    auto office = std::make_shared<Office>();
    office->headless =
        options_.display == CalcOptions::Display::Headless ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    // A profile is reused by the next instance once its office has ended (a first start in a fresh
    // profile costs more), but never shared by two running ones: LibreOffice would hand the second
    // start over to the first.
    const QString folder = cacheFolder();
    if (startedOffices().empty()) {
        const QList<StartedProcess> processes = startedProcesses();
        endOrphanedOffices(processes);
        removeStaleProfiles(folder, processes);
    }
    // A profile handed over with its office (by an earlier Grille that had our pid, or by us) is
    // not ours to take.
    for (int slot = 0;; ++slot) {
        office->profile = QStringLiteral("%1/lo-profile-%2%3")
                              .arg(folder)
                              .arg(getpid())
                              .arg(slot == 0 ? QString() : QStringLiteral("-%1").arg(slot));
        if (!profileInUse(office->profile) && !QFileInfo::exists(keptMarker(office->profile)))
            break;
    }
    QDir().mkpath(office->profile);
    office->log = office->profile + QStringLiteral(".log");
    // Unique among the offices of any Grille, those left running by an earlier one that had our
    // pid included.
    office->pipe = QStringLiteral("grille-%1-%2-%3")
                       .arg(getpid())
                       .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))
                       .arg(startedOffices().size() + 1);

    QList<QByteArray> arguments{QFile::encodeName(program)};
    if (office->headless)
        arguments << "--headless";
    arguments << "--invisible"
              << "--norestore"
              << "--nologo"
              << "--nodefault"
              << "--nolockcheck"
              << "-env:UserInstallation=" + QUrl::fromLocalFile(office->profile).toEncoded()
              << "--accept=pipe,name=" + office->pipe.toUtf8() + ";urp;";
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const QByteArray log = QFile::encodeName(office->log);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    // Nothing else of ours (a database connection, the pipes of whoever started us) lives on in
    // an office that may outlast it.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> environment = officeEnvironment();
    const int failure =
        posix_spawn(&office->pid, argv[0], &files, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failure != 0)
        throw SpreadsheetError(QStringLiteral("LibreOffice ne démarre pas (%1) : %2")
                                   .arg(program, QString::fromLocal8Bit(strerror(failure))));
    offices_.push_back(office);
    startedOffices().push_back(office);

    // Ready when it answers on its pipe.
    const auto deadline = Clock::now() + milliseconds(options_.startTimeoutMs);
    for (;;) {
        try {
            return std::make_shared<CalcApplication>(connect(office));
        } catch (const css::connection::NoConnectException&) {
        } catch (const css::uno::Exception&) {
            // The pipe may accept before the office is ready for calls.
        }
        if (!office->running()) {
            const int code = WIFEXITED(office->status) ? WEXITSTATUS(office->status) : -1;
            throw SpreadsheetError(QStringLiteral("LibreOffice s'est arrêté au démarrage (code %1) %2")
                                       .arg(code)
                                       .arg(office->logTail()));
        }
        if (Clock::now() >= deadline) {
            office->killGroup();
            throw SpreadsheetError(
                QStringLiteral("LibreOffice ne répond pas après %1 s").arg(options_.startTimeoutMs / 1000.0));
        }
        // Knocking on a pipe that is not there yet costs nothing: the sooner it is seen, the sooner
        // the workbook is ready.
        std::this_thread::sleep_for(milliseconds(10));
    }
}
