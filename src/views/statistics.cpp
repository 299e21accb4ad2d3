#include "views/statistics.h"

#include "sheet/floattext.h"

namespace {

// A cell of a result row; a row shorter than the statement's columns reads as empty cells.
QString cell(const QStringList& row, int column) {
    return column < row.size() ? row[column] : QString();
}

float number(const QString& text) {
    return static_cast<float>(parsefloat(text));
}

} // namespace

void ClassAverage::add(const QString& grade) {
    const double value = parsefloat(grade);
    total = static_cast<float>(static_cast<double>(total) + value);
    ++count;
}

double ClassAverage::value() const {
    return static_cast<double>(static_cast<long double>(total) / count);
}

float poidsniveau(const QString& level) {
    if (level == QLatin1String("TA"))
        return 1.0f;
    if (level == QLatin1String("PA"))
        return 0.5f;
    return 0.0f;
}

Statistics computestatistics(const QList<QStringList>& rows, const SheetSnapshot& sheet) {
    const double n = static_cast<double>(rows.size());

    struct Question {
        float total = 0, minimum = 0, maximum = 0, status = 0;
    };
    std::array<Question, questionCount> questions{};
    std::array<float, skillRows + 1> score{}; // index 1..17
    std::array<float, skillRows + 1> scale{};

    for (int q = 1; q <= questionCount; ++q) {
        Question& question = questions[q - 1];
        float runningMaximum = 0.0f;
        float runningMinimum = 100.0f;
        for (const QStringList& row : rows) {
            const QString t = cell(row, firstQuestionColumn + q - 1);
            if (t.isEmpty()) {
                // An ungraded student makes the question incomplete; what was summed stays.
                question.minimum = question.maximum = question.status = 0.0f;
                break;
            }
            const float v = number(t);
            if (v > runningMaximum)
                runningMaximum = v;
            if (v < runningMinimum)
                runningMinimum = v;
            question.total += v;
            question.minimum = runningMinimum;
            question.maximum = runningMaximum;
            question.status = 1.0f;
        }
        // A link outside 1..17 (no item chosen) ties the question to no skill row.
        const int k = sheet.skillLink[q - 1];
        const bool linked = k >= 1 && k <= skillRows;
        if (linked)
            score[k] += question.total;
        const float sq = number(sheet.scale[q - 1]);
        if (linked)
            scale[k] += sq;
        if (question.status != 0.0f)
            question.status = sq;
    }

    // Rows assessed by level only: the mean level weight.
    for (int k = 1; k <= levelRows; ++k)
        if (scale[k] == 0.0f && sheet.active[k - 1])
            for (const QStringList& row : rows)
                score[k] += poidsniveau(cell(row, firstSkillColumn + k - 1));
    for (int k = 1; k <= levelRows; ++k)
        if (scale[k] == 0.0f && sheet.active[k - 1])
            scale[k] = 1.0f;
    // Rows 16 and 17 add the marks out of 20 stored with each student.
    for (int k = levelRows + 1; k <= skillRows; ++k)
        if (sheet.active[k - 1])
            for (const QStringList& row : rows) {
                score[k] += number(cell(row, firstSkillColumn + k - 1));
                scale[k] = 20.0f;
            }

    Statistics result;
    // Without a student every average would divide by zero: no bars at all.
    if (rows.isEmpty())
        return result;

    for (int k = 1; k <= skillRows; ++k) {
        score[k] = static_cast<float>(static_cast<double>(score[k]) / n);
        if (scale[k] != 0.0f) {
            score[k] = score[k] * 100.0f / scale[k];
            scale[k] = 100.0f;
        }
    }
    for (int k = 1; k <= skillRows; ++k)
        if (scale[k] != 0.0f)
            result.skills << Bar{static_cast<double>(score[k]), QString::number(k)};

    int m = 0;
    for (const Question& question : questions)
        if (question.status != 0.0f)
            ++m;
    // The chart counts on questions numbered from 1 without gaps: it shows questions 1..m.
    for (int q = 1; q <= m; ++q) {
        const Question& question = questions[q - 1];
        result.means << Bar{static_cast<double>(question.total) / n, sheet.labels[q - 1]};
        result.minima << Bar{static_cast<double>(question.minimum), QStringLiteral("min")};
        result.maxima << Bar{static_cast<double>(question.maximum), QStringLiteral("max")};
    }
    return result;
}
