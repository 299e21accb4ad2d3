#pragma once

#include <QString>
#include <QStringList>

class QPrinter;

// A file dialog as the window holds it: the title (empty for the system's default), the filter
// written the Qt way, the default extension (empty for none) and the folder it opens in (empty for
// the dialog's own choice).
struct FileDialog {
    QString name;
    QString title;
    QString filter;
    QString defaultSuffix;
    QString directory{};
};

// Every message box, confirmation, file dialog, print dialog and shell "open" goes through this
// seam, so that tests can answer them and record exactly what the user was shown.
class Prompts {
public:
    virtual ~Prompts() = default;
    // A plain message box with an OK button only.
    virtual void message(const QString& text) = 0;
    // A Yes/No/Cancel box with the question icon; true only for Yes.
    virtual bool confirm(const QString& text, const QString& caption) = 0;
    // A Yes/No box with the question icon; true only for Yes. Where no Cancel is wanted.
    virtual bool ask(const QString& text, const QString& caption) { return confirm(text, caption); }
    // A Yes/No/Cancel box like confirm whose default answer is No: Return and Escape change
    // nothing. True only for Yes. For what cannot be undone.
    virtual bool confirmNoByDefault(const QString& text, const QString& caption) {
        return confirm(text, caption);
    }
    // The chosen path, or an empty string when the user cancels.
    virtual QString openFile(const FileDialog& dialog) = 0;
    virtual QString saveFile(const FileDialog& dialog) = 0;
    // False when the user cancels.
    virtual bool print(QPrinter& printer) = 0;
    // Opens a document with the program the desktop associates with it; the result is not checked.
    virtual void openDocument(const QString& path) = 0;
    // A plain message box whose details part, shown on request, holds `details` (an application's
    // own text); a plain message box when `details` is empty.
    virtual void detailedMessage(const QString& text, const QString& details) = 0;
    // A box with the warning icon, one button per choice in order and a Cancel button; Return
    // presses choice `defaultChoice`. `details` as for detailedMessage. The index of the choice
    // pressed, or -1 for Cancel or a box closed otherwise (Escape).
    virtual int choose(const QString& text, const QString& caption, const QStringList& choices,
                       int defaultChoice, const QString& details) = 0;
    // A box asking for a name in a line that completes it from `names` (any part of a name, letter
    // case aside). The name typed, without outer blanks, or an empty string when the user cancels.
    virtual QString chooseName(const QString& text, const QString& caption, const QStringList& names) = 0;
};
