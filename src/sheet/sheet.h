#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The activity sheet: 17 skill rows (levels on rows 1..15, the row-16 mark, the row-17 slider) and
// 46 questions. These are the widget-free rules that every part of the program shares.

constexpr int skillRows = 17;
constexpr int levelRows = 15;
constexpr int questionCount = 46;
constexpr int questionsPerGrid = 23;

// The 92 items of a competence box: "NC", "C10".."C39", "C310", "C40".."C99".
const QStringList& competenceItems();

// The items "1".."20" of a coefficient box and "0".."17" of a skill-link box.
const QStringList& coefficientItems();
const QStringList& skillLinkItems();

// Coefficient of a skill row: the selected index + 1, or 0 when the box has no selection (-1).
int coefficient(int selectedIndex);

// Level index (0 "TA", 1 "PA", 2 "NA") to its value: 1.0, 0.5, 0.0.
float levelvalue(int index);
// Level index to its code; any index but 0, 1, 2 gives "NA".
QString levelcode(int index);
// Level code to its index: "TA" 0, "PA" 1, anything else 2. Case-sensitive, locale-aware.
int levelindex(const QString& code);

// Where question n (1..46) lives: grade grid 2 (StringGrid2) row n for n <= 23, grade grid 3
// (StringGrid3) row n - 23 from 24 on. Column 0 holds the label, 1 the grade, 2 the scale.
struct QuestionPlace {
    int grid;
    int row;
};
QuestionPlace questionplace(int n);
constexpr int labelColumn = 0;
constexpr int gradeColumn = 1;
constexpr int scaleColumn = 2;

// The sheet shown in the main window, read off its controls at one moment: what the final grade,
// the statistics, the student sheets and the class workbook's layout are computed from. Indices are
// the controls' selected indices: -1 means "no selection". (A student's stored row is another
// shape, StudentValues: the texts of a table row, not the controls.)
struct SheetSnapshot {
    std::array<QString, skillRows> descriptions;   // skills grid, column 0
    std::array<bool, skillRows> active{};          // row check boxes C0..C16
    std::array<int, skillRows> coefficientIndex{}; // coefficient boxes T0..T16
    std::array<QString, skillRows> codes;          // competence boxes' texts: "NC", "C10", ...
    std::array<int, levelRows> levelIndex{};       // level groups R0..R14
    std::array<int, questionCount> skillLink{};    // skill-link boxes Q1..Q46
    std::array<QString, questionCount> labels;     // label cells of questions 1..46
    std::array<QString, questionCount> grade;      // grade cells of questions 1..46
    std::array<QString, questionCount> scale;      // scale cells of questions 1..46
    float row16mark = 10.0f;                       // kept in single precision, as the window holds it
    double sliderPosition = 0;                     // row 17: position 0..100
};
