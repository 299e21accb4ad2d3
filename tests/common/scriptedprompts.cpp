/*
 * Answers the Prompts interface for tests. Each call appends a tagged line to `shown` and takes
 * its answer from a queue that the test fills beforehand, so answers are used in the order the
 * prompts appear. An empty queue gives the cancelling or refusing answer. messages() later filters
 * `shown` back to the plain message texts.
 */
#include "scriptedprompts.h"

#include <QPrinter>

void ScriptedPrompts::message(const QString& text) {
    shown << QStringLiteral("message: ") + text;
}

bool ScriptedPrompts::confirm(const QString& text, const QString& caption) {
    shown << QStringLiteral("confirm: %1: %2").arg(caption, text);
    // confirm and confirmNoByDefault share this one queue, so the test enqueues their answers in
    // the order both kinds are asked.
    return !confirmations.isEmpty() && confirmations.dequeue();
}

bool ScriptedPrompts::confirmNoByDefault(const QString& text, const QString& caption) {
    shown << QStringLiteral("confirm, default No: %1: %2").arg(caption, text);
    return !confirmations.isEmpty() && confirmations.dequeue();
}

QString ScriptedPrompts::openFile(const FileDialog& dialog) {
    shown << QStringLiteral("open: ") + dialog.name;
    dialogs << dialog;
    // openFile and saveFile share the `files` queue, so a test that scripts both enqueues the
    // paths in the order the dialogs open.
    return files.isEmpty() ? QString() : files.dequeue();
}

QString ScriptedPrompts::saveFile(const FileDialog& dialog) {
    shown << QStringLiteral("save: ") + dialog.name;
    dialogs << dialog;
    return files.isEmpty() ? QString() : files.dequeue();
}

bool ScriptedPrompts::print(QPrinter& printer) {
    shown << QStringLiteral("print");
    const bool accepted = !printAnswers.isEmpty() && printAnswers.dequeue();
    // Without printFile, an accepted dialog leaves the printer as the caller set it up.
    if (accepted && !printFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printFile);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    }
    return accepted;
}

void ScriptedPrompts::openDocument(const QString& path) {
    shown << QStringLiteral("shell: ") + path;
    openedDocuments << path;
}

void ScriptedPrompts::detailedMessage(const QString& text, const QString& details) {
    shown << QStringLiteral("message: ") + text;
    this->details << details;
}

int ScriptedPrompts::choose(const QString& text, const QString& caption, const QStringList& choices,
                            int defaultChoice, const QString& details) {
    QStringList buttons = choices;
    if (defaultChoice >= 0 && defaultChoice < buttons.size())
        buttons[defaultChoice].prepend(QLatin1Char('*'));
    shown << QStringLiteral("choose: %1: %2 [%3]").arg(caption, text, buttons.join(QLatin1Char('|')));
    this->details << details;
    // The parameter named choices hides the queue of the same name, hence this->.
    return this->choices.isEmpty() ? -1 : this->choices.dequeue();
}

QString ScriptedPrompts::chooseName(const QString& text, const QString& caption, const QStringList& names) {
    shown << QStringLiteral("name: %1: %2").arg(caption, text);
    offeredNames << names;
    return this->names.isEmpty() ? QString() : this->names.dequeue();
}

QStringList ScriptedPrompts::messages() const {
    QStringList texts;
    const QString prefix = QStringLiteral("message: ");
    for (const QString& entry : shown)
        if (entry.startsWith(prefix))
            texts << entry.mid(prefix.size());
    return texts;
}
