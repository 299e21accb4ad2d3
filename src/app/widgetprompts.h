/*
 * Declares the Prompts implementation used outside tests. It overrides every prompt of the
 * interface, including ask and confirmNoByDefault, which Prompts would otherwise route to confirm.
 * Its one piece of state is a parent widget pointer. That pointer is null unless given to the
 * constructor or to setParent, which may replace it at any time.
 */
#pragma once

#include "common/prompts.h"

class QWidget;

// The production seam: Qt's message boxes and dialogs, and the desktop's "open".
class WidgetPrompts : public Prompts {
public:
    explicit WidgetPrompts(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void message(const QString& text) override;
    bool confirm(const QString& text, const QString& caption) override;
    bool ask(const QString& text, const QString& caption) override;
    bool confirmNoByDefault(const QString& text, const QString& caption) override;
    QString openFile(const FileDialog& dialog) override;
    QString saveFile(const FileDialog& dialog) override;
    bool print(QPrinter& printer) override;
    void openDocument(const QString& path) override;
    void detailedMessage(const QString& text, const QString& details) override;
    int choose(const QString& text, const QString& caption, const QStringList& choices, int defaultChoice,
               const QString& details) override;
    QString chooseName(const QString& text, const QString& caption, const QStringList& names) override;

private:
    QWidget* parent_;
};
