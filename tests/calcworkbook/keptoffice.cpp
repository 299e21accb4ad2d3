/*
 * Drives a LibreOffice process from tests over UNO, with an empty string meaning success
 * throughout. onDesktop bootstraps a local component context, resolves the office's remote context
 * over a named pipe and hands its desktop to a callback, turning UNO or bootstrap exceptions into
 * their message. saveKeptDocuments stores the loaded documents through that path. startLeftOffice
 * launches a detached headless soffice, then retries opening a blank workbook through onDesktop
 * until the office answers or a minute passes.
 */
#include "keptoffice.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <cppuhelper/bootstrap.hxx>

#include <functional>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace {

// Copies the UTF-16 code units directly, by length, so no conversion through another encoding
// takes place.
QString fromOUString(const OUString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

// Runs `work` on the desktop of the office on `pipe`, over a UNO connection of the test's own;
// gives what `work` gives, or the failure.
QString onDesktop(const QByteArray& pipe,
                  const std::function<QString(const Reference<css::frame::XDesktop2>&)>& work) {
    // Both catch clauses return the exception's message, so callers can only tell failure from
    // success by whether the string is empty.
    try {
        // The backend has pointed this process's UNO runtime at LibreOffice's registries already.
        // A context of the test's own, disposed at the end: its service manager and the context
        // hold each other, and only disposing breaks that cycle.
        const Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
        // Its destructor runs when the try block is left, even when work throws, so the local
        // context is disposed before either catch clause runs.
        struct Disposer {
            Reference<css::lang::XComponent> context;
            ~Disposer() {
                try {
                    if (context.is())
                        context->dispose();
                } catch (const css::uno::Exception&) {
                    // Nothing more to free.
                }
            }
        } disposer{Reference<css::lang::XComponent>(local, UNO_QUERY)};
        // Resolving throws when nothing listens on the pipe yet, so the exception reaches the
        // catch clauses; startLeftOffice's retry loop relies on this while the office is still
        // starting.
        const Reference<css::uno::XComponentContext> remote(
            css::bridge::UnoUrlResolver::create(local)->resolve(OUString::createFromAscii(
                QByteArray("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext").constData())),
            UNO_QUERY_THROW);
        // Exceptions thrown by work itself also end in the catch clauses below.
        return work(css::frame::Desktop::create(remote));
    } catch (const css::uno::Exception& e) {
        return fromOUString(e.Message);
    } catch (const cppu::BootstrapException& e) {
        return fromOUString(e.getMessage());
    }
}

} // namespace

QString saveKeptDocuments(const QByteArray& pipe) {
    return onDesktop(pipe, [](const Reference<css::frame::XDesktop2>& desktop) {
        const Reference<css::container::XEnumeration> documents =
            desktop->getComponents()->createEnumeration();
        int saved = 0;
        while (documents->hasMoreElements()) {
            // Components that do not implement XStorable come back as an empty reference and are
            // skipped, as are documents without a location, since store() needs one to write to.
            const Reference<css::frame::XStorable> document(documents->nextElement(), UNO_QUERY);
            if (document.is() && document->hasLocation()) {
                document->store();
                ++saved;
            }
        }
        // Failure is reported only when nothing was stored, so two stored documents plus one
        // skipped still give success.
        return saved > 0 ? QString() : QStringLiteral("no document to save");
    });
}

QString startLeftOffice(const QString& profile, const QByteArray& pipe, bool unsaved, qint64* pid) {
    QProcess office;
    office.setProgram(QStringLiteral("soffice"));
    office.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"),
                         QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                         QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("-env:UserInstallation=") +
                             QString::fromLatin1(QUrl::fromLocalFile(profile).toEncoded()),
                         QStringLiteral("--accept=pipe,name=%1;urp;").arg(QString::fromLatin1(pipe))});
    // The variable that points this process's UNO runtime at LibreOffice is not the office's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's environment loses the variable; this process keeps its own.
    environment.remove(QStringLiteral("URE_BOOTSTRAP"));
    office.setProcessEnvironment(environment);
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice());
    // startDetached fills pid with the launcher's process id, and the office keeps running after
    // the QProcess object is destroyed.
    if (!office.startDetached(pid))
        return office.errorString();
    QString failure;
    QElapsedTimer waited;
    waited.start();
    // Tries every 100 ms for up to 60000 ms, so at most about 600 attempts, keeping the last
    // failure to return if the office never answers.
    while (waited.elapsed() < 60000) {
        failure = onDesktop(pipe, [&](const Reference<css::frame::XDesktop2>& desktop) {
            Sequence<css::beans::PropertyValue> arguments(1);
            // Hidden set to true loads the document without showing a window.
            arguments.getArray()[0].Name = OUString("Hidden");
            arguments.getArray()[0].Value <<= true;
            const Reference<css::sheet::XSpreadsheetDocument> document(
                Reference<css::frame::XComponentLoader>(desktop, UNO_QUERY_THROW)
                    ->loadComponentFromURL(OUString("private:factory/scalc"), OUString("_blank"), 0,
                                           arguments),
                UNO_QUERY_THROW);
            if (unsaved) {
                const Reference<css::table::XCellRange> sheet(
                    Reference<css::container::XIndexAccess>(document->getSheets(), UNO_QUERY_THROW)
                        ->getByIndex(0),
                    UNO_QUERY_THROW);
                // Column 0, row 2 is cell A3 of the first sheet; writing to it leaves the workbook
                // modified.
                Reference<css::text::XTextRange>(sheet->getCellByPosition(0, 2), UNO_QUERY_THROW)
                    ->setString(OUString("Martin"));
            }
            return QString();
        });
        if (failure.isEmpty())
            return {};
        QThread::msleep(100);
    }
    return failure;
}
