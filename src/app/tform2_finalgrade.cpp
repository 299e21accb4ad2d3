// The final-grade handlers of the main window: "calcul note finale", the row-16 up/down pair, the
// row-17 slider and "Reset note".

#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "sheet/finalgrade.h"
#include "sheet/floattext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>

#include <cmath>

namespace {

// The up/down step, a double: the sum is stored back in single precision.
constexpr double row16step = 0.1;

} // namespace

SheetSnapshot TForm2::sheetSnapshot() const {
    SheetSnapshot sheet;
    for (int i = 0; i < skillRows; ++i) {
        sheet.descriptions[i] = cellText(StringGrid1, i, 0);
        sheet.active[i] = rowChecks[i]->isChecked();
        sheet.coefficientIndex[i] = coeffBoxes[i]->currentIndex();
        sheet.codes[i] = compBoxes[i]->currentText();
    }
    for (int i = 0; i < levelRows; ++i)
        sheet.levelIndex[i] = levelGroups[i]->itemIndex();
    for (int n = 1; n <= questionCount; ++n) {
        const QTableWidget* grid = questionGrid(n);
        const int row = questionplace(n).row;
        sheet.skillLink[n - 1] = linkBoxes[n - 1]->currentIndex();
        sheet.labels[n - 1] = cellText(grid, row, labelColumn);
        sheet.grade[n - 1] = cellText(grid, row, gradeColumn);
        sheet.scale[n - 1] = cellText(grid, row, scaleColumn);
    }
    sheet.row16mark = row16mark;
    sheet.sliderPosition = iSlider2->position();
    return sheet;
}

namespace {

// The question whose grade the final grade refuses (not typed, not a number, above its scale, or
// a scale that is not a number), in the order the computation meets them; 0 when the refusal is
// about a skill row rather than a grade.
int refusedQuestion(const SheetSnapshot& sheet) {
    for (int n = 1; n <= questionCount; ++n) {
        const int s = sheet.skillLink[n - 1];
        if (s <= 0 || s > skillRows)
            continue;
        if (!sheet.active[s - 1])
            return 0;
        if (sheet.grade[n - 1].isEmpty())
            return n;
        try {
            if (parsefloat(sheet.grade[n - 1]) > parsefloat(sheet.scale[n - 1]))
                return n;
        } catch (const Failure&) {
            return n;
        }
    }
    return 0;
}

} // namespace

double TForm2::notefinale() {
    double grade = 0;
    const SheetSnapshot sheet = sheetSnapshot();
    try {
        grade = finalgrade(sheet);
    } catch (const Failure& failure) {
        // The display keeps the last grade computed; callers read 0 as "no grade". The grade
        // refused is where the teacher goes next: its cell takes the focus, its tab shown.
        prompts().message(failure.message());
        if (const int n = refusedQuestion(sheet); n > 0)
            focusGrade(n);
        return 0;
    }
    iSevenSegmentAnalog1->setValue(grade);
    return grade;
}

void TForm2::moyenne() {
    notefinale();
}

void TForm2::up() {
    row16mark = static_cast<float>(static_cast<double>(row16mark) + row16step);
    iSevenSegmentAnalog3->setValue(row16mark);
}

void TForm2::down1() {
    row16mark = static_cast<float>(static_cast<double>(row16mark) - row16step);
    iSevenSegmentAnalog3->setValue(row16mark);
}

void TForm2::iSlider2Click() {
    iSevenSegmentInteger3->setValue(static_cast<int>(std::trunc(iSlider2->position())));
}

void TForm2::reset() {
    for (int n = 1; n <= questionCount; ++n)
        setCellText(questionGrid(n), questionplace(n).row, gradeColumn, QString());
    gradesTyped = false; // nothing typed is left to lose
    dropJournal();
}
