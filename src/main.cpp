#include "app/application.h"
#include "app/clientscroll.h"
#include "app/officeplace.h"
#include "app/remembered.h"
#include "app/tform2.h"
#include "app/widgetprompts.h"
#include "common/guard.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int usageError = 2;

constexpr const char* usage = R"(Utilisation : grille [--help | --version]
Grille d'évaluation : compétences et notes des élèves sur une activité pratique, résultats
dans une base de données MariaDB et dans le classeur de la classe (LibreOffice Calc).
Sans option, ouvre la fenêtre principale.

  -h, --help     affiche cette aide et quitte
      --version  affiche la version et quitte

Voir aussi : man grille
)";

bool known(std::string_view argument) {
    return argument == "-h" || argument == "--help" || argument == "--version";
}

int refuse(const std::string& problem) {
    std::fprintf(stderr,
                 "grille : %s\n"
                 "Essayez « grille --help » pour plus d'informations.\n",
                 problem.c_str());
    return usageError;
}

// Read before any Qt object exists, so that asking for help or the version, or a wrong argument,
// needs no display and opens no window. No value: start the program.
std::optional<int> answerArguments(int argc, char* argv[]) {
    if (argc < 2)
        return std::nullopt;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (known(argument))
            continue;
        if (argument.size() > 1 && argument.front() == '-')
            return refuse("option inconnue « " + std::string(argument) + " »");
        return refuse("argument inattendu « " + std::string(argument) +
                      " » : Grille n'ouvre pas de fichier donné en argument");
    }
    if (argc > 2)
        return refuse("une seule option à la fois");
    if (std::string_view(argv[1]) == "--version")
        std::printf("grille %s\n", GRILLE_VERSION);
    else
        std::fputs(usage, stdout);
    // A full disk or a closed pipe is a failure, not a silent success.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// SIGTERM (a session that ends, kill), SIGINT (Ctrl+C) and SIGHUP (its terminal closed) end the
// event loop as a normal exit does, so the windows and the office Grille started are ended in
// order. The handler only writes a byte; the event loop reads it.
int quitSignal[2] = {-1, -1};

extern "C" void writeQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitSignal[1], &byte, 1);
    errno = saved;
}

void quitOnSignals(QObject* owner) {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, quitSignal) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitSignal[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    struct sigaction action {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> status = answerArguments(argc, argv))
        return *status;

    QApplication application(argc, argv);
    installTranslations();
    // The settings go to ~/.config/Grille/Grille.conf; the desktop entry's name lets the desktop
    // match the window with its icon.
    application.setOrganizationName(QStringLiteral("Grille"));
    application.setApplicationName(QStringLiteral("Grille"));
    application.setApplicationVersion(QStringLiteral(GRILLE_VERSION));
    application.setDesktopFileName(QStringLiteral("fr.grille.Grille"));
    quitOnSignals(&application);
    WidgetPrompts prompts;
    // The sheet and workbook dialogs open in the folders used last time.
    RememberingPrompts remembering(prompts);
    // The class workbook's spreadsheet: outlives the windows, and ends the LibreOffice it started.
    CalcAutomation calc;
    Windows windows;
    showingFailures(prompts, [&] {
        windows = createWindows(remembering, &calc);
        // A workbook shows beside the main window, not over it.
        calc.setDocumentPlace(placeBeside(*windows.Form2));
        prompts.setParent(windows.Form2.get());
        // The connection used last time is offered; a screen smaller than the window scrolls it.
        offerremembered(*windows.Form2);
        ClientScroll::around(*windows.Form2);
        windows.Form2->show();
        // A workbook that a crashed Grille left open with unsaved rows is left to the teacher.
        for (const QString& notice : calc.notices())
            prompts.message(notice);
        // Grades a run that ended without recording them left in the journal are offered back.
        windows.Form2->startJournal();
        QApplication::exec();
    });
    return 0;
}
