#pragma once

#include "db/statements.h"
#include "sheet/sheet.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// The widget-free side of the views: the class average and the statistics of an activity table
// combined with the sheet currently shown.

// Columns of an activity table as the contents and statistics statements return them.
constexpr int tableColumns = 66;
constexpr int firstSkillColumn = 2;     // C1..C17 are columns 2..18
constexpr int firstQuestionColumn = 20; // Q1..Q46 are columns 20..65

// The class average as it runs: a single-precision total rounded after every addition and a count.
struct ClassAverage {
    float total = 0.0f;
    int count = 0;
    // Adds one grade written as float text; throws the conversion's failure when it is not a number.
    void add(const QString& grade);
    // True when there is something to divide: an empty table leaves the display as it was.
    bool available() const { return count != 0; }
    double value() const;
};

// Weight of an assessment level: "TA" 1, "PA" 0.5, "NA" 0, exact and case-sensitive. Any other
// text (an empty or NULL level, a code typed by hand) weighs 0, like a level not reached.
float poidsniveau(const QString& level);

// One bar: its value and the label it stands under.
struct Bar {
    double value = 0;
    QString label;
    bool operator==(const Bar&) const = default;
};

struct Statistics {
    // Questions 1..m, m being the number of complete questions: mean, minimum and maximum.
    QList<Bar> means;
    QList<Bar> minima; // labelled "min"
    QList<Bar> maxima; // labelled "max"
    // Skill rows with a nonzero scale, in order, labelled "1".."17": the success rate in percent.
    QList<Bar> skills;
};

// The statistics of the result rows (texts of the contents statement's 66 columns, a NULL as an
// empty text) on `sheet`. Every conversion happens here, so a failure leaves the charts as they
// were. With no student there is nothing to average: both lists stay empty.
Statistics computestatistics(const QList<QStringList>& rows, const SheetSnapshot& sheet);
