#include "app/widgetprompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QUrl>

void WidgetPrompts::message(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok, parent_);
    box.exec();
}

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

static QString runFileDialog(QWidget* parent, const FileDialog& dialog, QFileDialog::AcceptMode mode) {
    QFileDialog box(parent, dialog.title, dialog.directory, dialog.filter);
    box.setObjectName(dialog.name);
    box.setAcceptMode(mode);
    box.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    box.setDefaultSuffix(dialog.defaultSuffix);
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
