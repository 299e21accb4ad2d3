/*
 * Each prompt builds a modal Qt dialog on the stack with parent_ as its owner window, runs it with
 * exec() and turns the answer into a plain value. The value is true only for Yes, an empty string
 * for a cancelled file or name, and a button index or -1 for a choice. No state is kept between
 * prompts beyond parent_. Callers such as the workbook handlers treat the empty and negative
 * results as "the user backed out".
 */
#include "app/widgetprompts.h"

#include <QApplication>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

void WidgetPrompts::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent_);
    box.exec();
}

// No and Cancel both give false, so a caller cannot tell them apart; the default button is left to
// Qt.
bool WidgetPrompts::confirm(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    return box.exec() == QMessageBox::Yes;
}

bool WidgetPrompts::ask(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent_);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// Return and Escape both land on No, so only a deliberate click on Yes confirms; Cancel also gives
// false.
bool WidgetPrompts::confirmNoByDefault(const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

static QString runFileDialog(QWidget* parent, const FileDialog& dialog, QFileDialog::AcceptMode mode) {
    QFileDialog box(parent, dialog.title, dialog.directory, dialog.filter);
    box.setObjectName(dialog.name);
    box.setAcceptMode(mode);
    // Opening accepts only an existing file, while saving allows any name, including one not yet
    // on disk.
    box.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    box.setDefaultSuffix(dialog.defaultSuffix);
    // A rejected dialog or an empty selection yields an empty string, which callers read as
    // cancelled.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return box.selectedFiles().constFirst();
}

QString WidgetPrompts::openFile(const FileDialog& dialog) {
    return runFileDialog(parent_, dialog, QFileDialog::AcceptOpen);
}

QString WidgetPrompts::saveFile(const FileDialog& dialog) {
    return runFileDialog(parent_, dialog, QFileDialog::AcceptSave);
}

bool WidgetPrompts::print(QPrinter& printer) {
    QPrintDialog box(&printer, parent_);
    return box.exec() == QDialog::Accepted;
}

void WidgetPrompts::openDocument(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void WidgetPrompts::detailedMessage(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent_);
    box.setDetailedText(details);
    box.exec();
}

int WidgetPrompts::choose(const QString& text, const QString& caption, const QStringList& choices,
                          int defaultChoice, const QString& details) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, parent_);
    QList<QAbstractButton*> buttons;
    for (const QString& choice : choices)
        buttons << box.addButton(choice, QMessageBox::AcceptRole);
    // The Cancel button is kept out of buttons, so clicking it, pressing Escape or closing the box
    // all make indexOf return -1.
    box.setEscapeButton(box.addButton(QMessageBox::Cancel));
    // An out-of-range default is ignored rather than clamped.
    if (defaultChoice >= 0 && defaultChoice < buttons.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons[defaultChoice]));
    box.setDetailedText(details);
    box.exec();
    return static_cast<int>(buttons.indexOf(box.clickedButton()));
}

QString WidgetPrompts::chooseName(const QString& text, const QString& caption, const QStringList& names) {
    QDialog box(parent_);
    box.setWindowTitle(caption);
    auto* label = new QLabel(text, &box);
    auto* line = new QLineEdit(&box);
    line->setObjectName(QStringLiteral("EditNom"));
    line->setAccessibleName(text);
    label->setBuddy(line);
    // The completer suggests names containing the typed text in any letter case, but the line
    // still accepts a name not in the list.
    auto* completer = new QCompleter(names, &box);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    line->setCompleter(completer);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(label);
    layout->addWidget(line);
    layout->addWidget(buttons);
    if (box.exec() != QDialog::Accepted)
        return {};
    // Surrounding spaces are dropped, so an all-space entry returns empty, just like Cancel.
    return line->text().trimmed();
}
