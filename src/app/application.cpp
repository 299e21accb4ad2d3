#include "app/application.h"

#include "app/tform2.h"
#include "common/prompts.h"
#include "db/privateserver.h"
#include "views/tform1.h"
#include "views/tform3.h"
#include "workbook/automation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

Windows::Windows() = default;
Windows::Windows(Windows&&) noexcept = default;
Windows& Windows::operator=(Windows&&) noexcept = default;
Windows::~Windows() {
    // The secondary windows go before the main window, as they were created after it.
    Form3.reset();
    Form1.reset();
    const bool ran = Form2 != nullptr;
    Form2.reset();
    // After the main window, whose last copy of the grades at its close needed the server: the
    // private server ends with the last Grille of the teacher that reached it.
    if (ran)
        PrivateServer().stopWhenLast([] {});
}

Windows createWindows(Prompts& prompts, Automation* automation) {
    Windows windows;
    windows.Form2 = std::make_unique<TForm2>(prompts, automation);
    windows.Form1 = std::make_unique<TForm1>(prompts);
    windows.Form3 = std::make_unique<TForm3>(prompts);
    // Only the main window ends the program when it closes.
    windows.Form1->setAttribute(Qt::WA_QuitOnClose, false);
    windows.Form3->setAttribute(Qt::WA_QuitOnClose, false);
    windows.Form2->Form1 = windows.Form1.get();
    windows.Form2->Form3 = windows.Form3.get();
    return windows;
}

bool installTranslations() {
    const QLocale locale;
    if (locale.language() != QLocale::French)
        return false;
    // Owned by the application object, which keeps it installed until the end.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
