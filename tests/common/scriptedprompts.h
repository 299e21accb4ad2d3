#pragma once

#include "common/prompts.h"

#include <QQueue>
#include <QString>
#include <QStringList>

// Answers every prompt from a script and records what the user was shown, in order. Each entry of
// `shown` is "message: <text>", "confirm: <caption>: <text>", "open: <dialog name>",
// "save: <dialog name>", "print" or "shell: <path>"; a confirmation whose default is No shows as
// "confirm, default No: <caption>: <text>". An unscripted file dialog is cancelled and an
// unscripted confirmation is answered No.
class ScriptedPrompts : public Prompts {
public:
    void message(const QString& text) override;
    bool confirm(const QString& text, const QString& caption) override;
    bool confirmNoByDefault(const QString& text, const QString& caption) override;
    QString openFile(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    bool print(QPrinter& printer) override;
    void openDocument(const QString& path) override;
    // Shown as "message: <text>", its details kept in `details`.
    void detailedMessage(const QString& text, const QString& details) override;
    // Shown as "choose: <caption>: <text> [<choice>|<choice>…]", the default choice marked with a
    // leading '*', its details kept in `details`; answered from `choices`, or -1 (Cancel) when
    // unscripted.
    int choose(const QString& text, const QString& caption, const QStringList& choices, int defaultChoice,
               const QString& details) override;
    // Shown as "name: <caption>: <text>", the names offered kept in `offeredNames`; answered from
    // `names`, or "" (Cancel) when unscripted.
    QString chooseName(const QString& text, const QString& caption, const QStringList& names) override;

    // Only the texts of the plain message boxes, in order.
    QStringList messages() const;
    void clear() { shown.clear(); }

    QStringList shown;
    QList<FileDialog> dialogs; // every file dialog shown, as it was shown
    QQueue<QString> files;     // answers of file dialogs; "" cancels
    QQueue<bool> confirmations;
    QQueue<int> choices; // answers of choose: the index of a choice, -1 for Cancel
    QStringList details; // the details of every detailed message and choice, in order
    QQueue<bool> printAnswers;
    // When set, an accepted print dialog directs the printer to this PDF file: an A4 page without
    // margins, so that the printable area is the whole page.
    QString printFile;
    QStringList openedDocuments;
    // Answers of chooseName ("" cancels), and the names each one offered, in order.
    QQueue<QString> names;
    QList<QStringList> offeredNames;
};
