#pragma once

#include <QString>

class QAbstractButton;
class QComboBox;
class ScriptedPrompts;
class TForm2;

// Driving the main window as the user does; the prompts it shows are answered by `prompts`.

void click(QAbstractButton* button);
// Gives the combo box the focus, as entering it with the mouse does.
void enter(QComboBox* box);
// Chooses the item `text` as the user does; fails the current test when there is none.
void choose(QComboBox* box, const QString& text);

void setGrade(TForm2& form, int n, const QString& text);
QString grade(const TForm2& form, int n);
// Row 1 active with coefficient 1, question 1 linked to it: the final grade is grade1 / scale1 × 20.
void gradedSheet(TForm2& form, const QString& grade1 = QStringLiteral("12,5"),
                 const QString& scale1 = QStringLiteral("20"));

// Connects the window to the server; fails the current test when its diode does not light.
void connectWindow(TForm2& form, const ScriptedPrompts& prompts);
// Types the student's names and records them into the activity table, the question answered Yes.
void recordInTable(TForm2& form, ScriptedPrompts& prompts, const QString& surname, const QString& firstName);
// Types the student's names and records them into the open workbook, the reminder answered Yes.
void recordInWorkbook(TForm2& form, ScriptedPrompts& prompts, const QString& surname,
                      const QString& firstName);
void openWorkbook(TForm2& form, ScriptedPrompts& prompts, const QString& fileName);
// Transfers the open workbook into the activity table, the warning answered Yes.
void transfer(TForm2& form, ScriptedPrompts& prompts);

// The texts of the message boxes shown, joined and cut to a readable length.
QString messagesText(const ScriptedPrompts& prompts);
