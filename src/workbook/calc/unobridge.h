#pragma once

#include "workbook/automation.h"
#include "workbook/calc/officeprocess.h"

#include <QString>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <chrono>
#include <memory>

// The UNO side of the Calc backend: this process's UNO runtime, the bridges to our offices, and
// what crosses them.

namespace calc {

namespace css = com::sun::star;

// Text crosses UNO as UTF-16, as QString holds it: no conversion through 8-bit text.
inline rtl::OUString toOUString(const QString& text) {
    return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.utf16()),
                         static_cast<sal_Int32>(text.size()));
}

inline QString toQString(const rtl::OUString& text) {
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getStr()), text.getLength());
}

// The UNO runtime of this process, bootstrapped once from LibreOffice's own type and service
// registries.
css::uno::Reference<css::uno::XComponentContext> localContext();

// The message of the UNO exception being handled; its type name when it carries none.
QString caughtMessage();

// The UNO calls this process has made to its offices so far, each counted as it goes out on a pipe:
// every method call or property access, queryInterface included, but not the release of a remote
// reference, a one-way message that waits for nothing.
long unoCallsSent();

// One UNO connection (bridge) to an office.
struct Connection {
    std::shared_ptr<Office> office;
    css::uno::Reference<css::frame::XDesktop2> desktop;

    // Runs a UNO call; every UNO failure leaves as a SpreadsheetError that names `what`, with
    // LibreOffice's own text as its details: the office gone (or its bridge lost) as
    // ApplicationGone, anything else as a refusal.
    template <typename F> auto guarded(const QString& what, F&& call) -> decltype(call()) {
        try {
            return call();
        } catch (const css::lang::DisposedException&) {
            // The bridge goes as soon as soffice.bin dies, while its launcher may still be ending:
            // give the office a moment to be seen gone, so the user learns that it stopped.
            const QString message = caughtMessage();
            if (!office->waitEnded(lostOfficeGrace))
                throw SpreadsheetError(QStringLiteral("%1 : LibreOffice ne répond plus").arg(what), message,
                                       SpreadsheetError::Kind::ApplicationGone);
            throw SpreadsheetError(QStringLiteral("LibreOffice ne fonctionne plus (%1)").arg(what), message,
                                   SpreadsheetError::Kind::ApplicationGone);
        } catch (const css::uno::Exception&) {
            const QString message = caughtMessage();
            if (!office->running())
                throw SpreadsheetError(QStringLiteral("LibreOffice ne fonctionne plus (%1)").arg(what),
                                       message, SpreadsheetError::Kind::ApplicationGone);
            throw SpreadsheetError(QStringLiteral("%1 : LibreOffice a refusé l'opération").arg(what),
                                   message);
        }
    }

    // How long a call that lost its bridge waits for the office to be seen gone.
    static constexpr std::chrono::milliseconds lostOfficeGrace{2000};
};

// A new bridge to the office, on its pipe; the UNO exception of the attempt when it does not answer.
std::shared_ptr<Connection> connectOffice(const std::shared_ptr<Office>& office);

} // namespace calc
