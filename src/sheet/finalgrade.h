#pragma once

#include "sheet/sheet.h"

#include <QString>

#include <array>

// Everything the final grade is computed from, read off the sheet's controls at one moment.
// Indices are the controls' selected indices: -1 means "no selection".
struct SheetSnapshot {
    std::array<bool, skillRows> active{};          // row check boxes C0..C16
    std::array<int, skillRows> coefficientIndex{}; // coefficient boxes T0..T16
    std::array<int, levelRows> levelIndex{};       // level groups R0..R14
    std::array<int, questionCount> skillLink{};    // skill-link boxes Q1..Q46
    std::array<QString, questionCount> grade;      // grade cells of questions 1..46
    std::array<QString, questionCount> scale;      // scale cells of questions 1..46
    float row16mark = 10.0f;                       // kept in single precision, as the window holds it
    double sliderPosition = 0;                     // row 17: position 0..100
};

// The final grade out of 20: a weighted mean of the counted questions, the levels of the active
// rows 1..15 that no counted question covers, and the marks of the active rows 16 and 17.
// Returns 0 when nothing carries a weight, or when the counted maxima add up to 0 (only questions
// scaled 0 count).
// Throws Failure with the message the user is shown when a linked question cannot be counted.
double finalgrade(const SheetSnapshot& sheet);
