#include "workbook/calc/unobridge.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/bridge/XBridgeFactory2.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/XConnection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>

#include <atomic>
#include <csignal>

using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace calc {

namespace {

// The calls this process has sent to its offices, queryInterface included.
std::atomic<long> callsSent{0};

// The function number of a request of the UNO remote protocol (URP) that releases a reference.
constexpr int releaseFunction = 2;

// Counts one message of the UNO remote protocol as the bridge writes it: a block header (size and
// message count, 4 bytes each), then the message, whose first byte tells a request from a reply
// and how its function number follows. Releases are not calls: nothing waits for them.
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
    if (function != releaseFunction)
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

} // namespace

// The variable that points the runtime at LibreOffice's registries is this process's own: the
// soffice we start must not see it (it would take it for its own bootstrap file).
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

QString caughtMessage() {
    const Any caught = cppu::getCaughtException();
    css::uno::Exception e;
    if ((caught >>= e) && !e.Message.isEmpty())
        return toQString(e.Message);
    return toQString(caught.getValueTypeName());
}

long unoCallsSent() {
    return callsSent;
}

std::shared_ptr<Connection> connectOffice(const std::shared_ptr<Office>& office) {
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

} // namespace calc
