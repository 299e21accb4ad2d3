#pragma once

#include "common/prompts.h"

#include <QString>

class TForm2;

// What Grille remembers of a teacher between runs, in the user's settings of the application:
// the connection's host, user and database and whether it reached the private server, the
// activity name, the class workbook last opened, and the last folders of activity sheets and class
// workbooks. Never the password.
struct Remembered {
    QString host = QStringLiteral("127.0.0.1");
    QString user = QStringLiteral("root");
    QString database = QStringLiteral("note");
    bool privateServer = false; // the connection reached the teacher's private server
    QString activity;
    QString workbook; // its path, whether it is still there or not
    QString sheetFolder;
    QString workbookFolder;
};

// What was remembered; a fresh account gets the window's own start values and no folders.
Remembered recall();
// Keeps the connection's host, user and database, and whether it reached the private server.
void rememberconnection(const QString& host, const QString& user, const QString& database,
                        bool privateServer = false);

// Fills the connection fields of the window with what was remembered (the password stays empty)
// and the activity name, and remembers them again: the connection each time "Connexion" connects,
// the activity name as it changes, the workbook each time one opens. « Rouvrir <classeur> » in
// "fichier" opens the workbook remembered (greyed when its file is gone; absent when none is).
//
// Once the event loop turns (right after the window shows), a remembered connection to the private
// server is made again without a click: the server is found, or started, on a thread of its own
// while the window goes on, and the window connects once it answers, unless the teacher connected
// or changed the connection fields meanwhile; a failure is said as the click says it. A remembered
// workbook that is still there has the spreadsheet application started aside (Automation::prepare).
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
    QString chooseName(const QString& text, const QString& caption, const QStringList& names) override {
        return inner_.chooseName(text, caption, names);
    }

private:
    Prompts& inner_;
};
