#pragma once

#include <QString>

#include <memory>

class Automation;
class Prompts;
class TForm1;
class TForm2;
class TForm3;

// The three windows of a running program, created in their start-up order: the main window
// first, then the database contents window and the statistics window, both hidden. Once they are
// gone, the private server is stopped when no other Grille of the teacher uses it
// (PrivateServer::stopWhenLast).
struct Windows {
    std::unique_ptr<TForm2> Form2;
    std::unique_ptr<TForm1> Form1;
    std::unique_ptr<TForm3> Form3;
    Windows();
    Windows(Windows&&) noexcept;
    Windows& operator=(Windows&&) noexcept;
    ~Windows();
};
Windows createWindows(Prompts& prompts, Automation* automation = nullptr);

// Installs Qt's own French catalogue (standard buttons, file and print dialogs) when the user's
// locale is French, so that "Yes" reads "Oui". Our own texts are French already. False when the
// locale is not French or the catalogue (package qt6-translations-l10n) is missing.
bool installTranslations();
