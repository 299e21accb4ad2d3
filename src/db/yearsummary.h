#pragma once

#include "db/statements.h"
#include "sheet/sheet.h"

#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A student's year: every activity that holds the student, side by side, and for each competence
// code of the activities' sheets what the student reached in each of them. Built from plain values:
// the student's stored rows and the sheets kept with the activities.

// One activity of the year as it was read: the student's stored row and the structure of the sheet
// kept for the activity.
struct SummarySource {
    QString activity;                   // the activity table's name
    StudentValues student;              // the student's row in it
    std::optional<SheetSnapshot> sheet; // none when no sheet is kept for the activity
    QString sheetProblem;               // why the kept sheet could not be read, when it could not
};

// One competence code across the year.
struct SummaryLine {
    QString code;            // "C31"
    QStringList assessments; // per activity, in the year's order: "TA", "PA", "NA", "14 / 20"; empty
                             // where the activity does not assess the code; ", " between two rows
                             // of one activity bearing the same code
    QString latest;          // the last assessment in the year's order
    int count = 0;           // how many assessments the year holds for the code
    bool operator==(const SummaryLine&) const = default;
};

struct YearSummary {
    QString name;
    QString firstName;        // the first one stored, in the year's order
    QStringList activities;   // in the year's order
    QStringList finalGrades;  // per activity: two decimals ("12,50"), "–" when none is stored
    QList<SummaryLine> lines; // in the order of the competence list (C10..C39, C310, C40..C99)
    QStringList unknown;      // a line per activity whose competences cannot be known
};

// The activities in the year's order: by name, numbers inside names compared as numbers ("tpn2"
// before "tpn10"), letters as the user's locale orders them, letter case aside. Codes "NC" (no
// code) and rows inactive on their sheet are left out; an activity without a readable sheet shows
// its final grade and a line saying that its competences are unknown.
YearSummary yearsummary(const QString& name, QList<SummarySource> sources);

// The skill rows of an activity-sheet document read as loading fills them: descriptions, active
// marks and competence codes (an index outside the competence list gives an empty code). The rest
// of the snapshot keeps its start values. Throws Failure, as the sheet reader says, when the
// document lacks a position or holds a code that is not an integer.
SheetSnapshot sheetskills(const QDomDocument& document);

// The summary as a table of texts, the same on the screen and on the page: a header (« Compétence »,
// the activities, « Dernier niveau », « Évaluations »), a row per competence code, then the final
// grades (« Note finale »).
QStringList summaryheader(const YearSummary& summary);
QList<QStringList> summaryrows(const YearSummary& summary);
