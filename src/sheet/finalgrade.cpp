#include "sheet/finalgrade.h"

#include "common/failure.h"
#include "sheet/floattext.h"

namespace {

constexpr int row16 = 16;
constexpr int row17 = 17;

} // namespace

double finalgrade(const SheetSnapshot& sheet) {
    double W = 0, N = 0, D = 0;
    std::array<bool, skillRows + 1> graded{}; // graded[k] for rows 1..17; entry 0 unused

    // The row's coefficient: the box's selected index + 1, or 0 without a selection.
    auto weight = [&sheet](int row) { return coefficient(sheet.coefficientIndex[row - 1]); };
    auto active = [&sheet](int row) { return sheet.active[row - 1]; };

    for (int n = 1; n <= questionCount; ++n) {
        const int s = sheet.skillLink[n - 1];
        // Link 0 is "no row"; a box without a selection (only after loading a file with a link
        // outside 0..17) is treated the same, never looked up as a row.
        if (s <= 0 || s > skillRows)
            continue;
        if (!active(s))
            throw Failure(QStringLiteral("la compétence est selectionné mais n'est pas active"));
        const int w = weight(s);
        graded[s] = true;
        const QString& gradeText = sheet.grade[n - 1];
        // Only a truly empty cell is "not entered"; a blank goes to the conversion and fails there.
        if (gradeText.isEmpty())
            throw Failure(QStringLiteral("la note n'a pas été saisie"));
        const double g = parsefloat(gradeText);
        const double m = parsefloat(sheet.scale[n - 1]);
        if (g > m)
            throw Failure(QStringLiteral("la note est supérieur au barème"));
        W = W + w;
        N = N + g * w;
        D = D + m * w;
    }

    // Level rows that no counted question covers count their level: value out of 1.
    for (int k = 1; k <= levelRows; ++k) {
        if (!active(k) || graded[k])
            continue;
        const int w = weight(k);
        const float v = levelvalue(sheet.levelIndex[k - 1]);
        W = W + w;
        N = N + v * w;
        D = D + w;
    }

    // Rows 16 and 17 always count their mark when active, questions linked to them or not.
    if (active(row16)) {
        const int w = weight(row16);
        W = W + w;
        N = N + (static_cast<double>(sheet.row16mark) * w) * 0.05;
        D = D + w;
    }
    if (active(row17)) {
        const int w = weight(row17);
        W = W + w;
        N = N + (sheet.sliderPosition * 0.2 * w) * 0.05;
        D = D + w;
    }

    if (W == 0)
        return 0;
    // Weights on questions scaled 0 only (or scales cancelling out) leave nothing to divide by.
    if (D == 0)
        return 0;
    return N * 20 / D;
}
