// The final-grade handlers of the main window: "calcul note finale", the row-16 up/down pair, the
// row-17 slider and "Reset note".

#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "sheet/finalgrade.h"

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

double TForm2::notefinale() {
    double grade = 0;
    try {
        grade = finalgrade(sheetSnapshot());
    } catch (const Failure& failure) {
        // The display keeps the last grade computed; callers read 0 as "no grade".
        prompts().message(failure.message());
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
}
