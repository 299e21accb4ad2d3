/*
 * Drives a TForm2 window as a user would: clicks, focus on combo boxes, choosing items, filling
 * grade cells, connecting and recording a student. Each answer a prompt will need is queued in
 * ScriptedPrompts before the click that raises it.
 */
#include "formdriving.h"

#include "app/instruments.h"
#include "app/tform2.h"
#include "scriptedprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// A focus-in event, as when the user clicks into the box; tst_cluster reads the box's items right
// after this.
void enter(QComboBox* box) {
    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(box, &in);
}

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text.left(40)));
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so the
    // signal is emitted by hand.
    emit box->activated(index);
}

void setGrade(TForm2& form, int n, const QString& text) {
    TForm2::setCellText(form.questionGrid(n), questionplace(n).row, gradeColumn, text);
}

QString grade(const TForm2& form, int n) {
    return TForm2::cellText(form.questionGrid(n), questionplace(n).row, gradeColumn);
}

// Row 1 checked, coefficient item 0, link item 1, then question 1's grade and row 1's scale in
// StringGrid2.
void gradedSheet(TForm2& form, const QString& grade1, const QString& scale1) {
    form.rowChecks[0]->setChecked(true);
    form.coeffBoxes[0]->setCurrentIndex(0);
    form.linkBoxes[0]->setCurrentIndex(1);
    setGrade(form, 1, grade1);
    TForm2::setCellText(form.StringGrid2, 1, scaleColumn, scale1);
}

void connectWindow(TForm2& form, const ScriptedPrompts& prompts) {
    click(form.Button_connect);
    // The connection counts as made only when iLedDiamond2 is lit; otherwise the failure shows the
    // prompts' messages.
    QVERIFY2(form.iLedDiamond2->isActive(), qPrintable(prompts.messages().join('|')));
}

namespace {

void typeAndRecord(TForm2& form, ScriptedPrompts& prompts, QAbstractButton* button, const QString& surname,
                   const QString& firstName) {
    form.Edit2->setText(surname);
    form.Edit4->setText(firstName);
    // Answers yes to the confirmation the recording asks for.
    prompts.confirmations.enqueue(true);
    click(button);
}

} // namespace

void recordInTable(TForm2& form, ScriptedPrompts& prompts, const QString& surname, const QString& firstName) {
    typeAndRecord(form, prompts, form.Button1, surname, firstName);
}

void recordInWorkbook(TForm2& form, ScriptedPrompts& prompts, const QString& surname,
                      const QString& firstName) {
    typeAndRecord(form, prompts, form.Button9, surname, firstName);
}

void openWorkbook(TForm2& form, ScriptedPrompts& prompts, const QString& fileName) {
    prompts.files.enqueue(fileName);
    click(form.Button8);
}

void transfer(TForm2& form, ScriptedPrompts& prompts) {
    prompts.confirmations.enqueue(true);
    click(form.Button14);
}

QString messagesText(const ScriptedPrompts& prompts) {
    // Cut to 400 characters to keep a failure's output short.
    return prompts.messages().join(QLatin1Char('|')).left(400);
}
