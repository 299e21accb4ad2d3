#pragma once

#include "common/prompts.h"

#include <QString>

class TForm2;

// What Grille remembers of a teacher between runs, in the user's settings of the application:
// the connection's host, user and database, and the last folders of activity sheets and class
// workbooks. Never the password.
struct Remembered {
    QString host = QStringLiteral("127.0.0.1");
    QString user = QStringLiteral("root");
    QString database = QStringLiteral("note");
    QString sheetFolder;
    QString workbookFolder;
};

// What was remembered; a fresh account gets the window's own start values and no folders.
Remembered recall();
// Keeps the connection's host, user and database.
void rememberconnection(const QString& host, const QString& user, const QString& database);

// Fills the connection fields of the window with what was remembered (the password stays empty),
// and remembers them again each time "Connexion" connects.
void offerremembered(TForm2& form);

// The prompts of the window with the folders remembered: the activity-sheet dialogs open in the
// folder of the last sheet, the workbook dialogs in that of the last workbook; a chosen file makes
// its folder the one remembered. Everything else goes to `inner` unchanged.
class RememberingPrompts : public Prompts {
public:
    explicit RememberingPrompts(Prompts& inner) : inner_(inner) {}
    void message(const QString& text) override { inner_.message(text); }
    bool confirm(const QString& text, const QString& caption) override {
        return inner_.confirm(text, caption);
    }
    bool ask(const QString& text, const QString& caption) override { return inner_.ask(text, caption); }
    bool confirmNoByDefault(const QString& text, const QString& caption) override {
        return inner_.confirmNoByDefault(text, caption);
    }
    QString openFile(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    bool print(QPrinter& printer) override { return inner_.print(printer); }
    void openDocument(const QString& path) override { inner_.openDocument(path); }
    void detailedMessage(const QString& text, const QString& details) override {
        inner_.detailedMessage(text, details);
    }
    int choose(const QString& text, const QString& caption, const QStringList& choices, int defaultChoice,
               const QString& details) override {
        return inner_.choose(text, caption, choices, defaultChoice, details);
    }

private:
    Prompts& inner_;
};
