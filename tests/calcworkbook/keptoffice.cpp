#include "keptoffice.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <cppuhelper/bootstrap.hxx>

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

QString saveKeptDocuments(const QByteArray& pipe) {
    try {
        // The backend has pointed this process's UNO runtime at LibreOffice's registries already.
        // A context of the test's own, disposed at the end: its service manager and the context
        // hold each other, and only disposing breaks that cycle.
        const Reference<css::uno::XComponentContext> local = cppu::defaultBootstrap_InitialComponentContext();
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
        const Reference<css::uno::XComponentContext> remote(
            css::bridge::UnoUrlResolver::create(local)->resolve(OUString::createFromAscii(
                QByteArray("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext").constData())),
            UNO_QUERY_THROW);
        const Reference<css::frame::XDesktop2> desktop = css::frame::Desktop::create(remote);
        const Reference<css::container::XEnumeration> documents =
            desktop->getComponents()->createEnumeration();
        int saved = 0;
        while (documents->hasMoreElements()) {
            const Reference<css::frame::XStorable> document(documents->nextElement(), UNO_QUERY);
            if (document.is() && document->hasLocation()) {
                document->store();
                ++saved;
            }
        }
        return saved > 0 ? QString() : QStringLiteral("no document to save");
    } catch (const css::uno::Exception& e) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(e.Message.getStr()),
                                  e.Message.getLength());
    } catch (const cppu::BootstrapException& e) {
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(e.getMessage().getStr()),
                                  e.getMessage().getLength());
    }
}
