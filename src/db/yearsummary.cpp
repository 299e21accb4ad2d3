/*
 * Builds one student's year table from the rows stored in each activity and the sheets kept for
 * them. `sheetskills` reads a sheet document's skill rows into a snapshot. `yearsummary` orders
 * the activities, runs each through `studentreport` for its levels and final grade, and gathers
 * the levels into one line per competence code, keyed by the code's place in competenceItems.
 * `summaryheader` and `summaryrows` flatten the result into text rows with one column per
 * activity.
 */
#include "db/yearsummary.h"

#include "db/report.h"
#include "sheet/floattext.h"
#include "sheetfile/sheetdocument.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <map>

namespace {

// Positions of a skill row's children in an activity-sheet document.
constexpr int titreChild = 0;
constexpr int validationChild = 2;
constexpr int competChild = 3;

QString childtext(const QDomNode& parent, int position) {
    return sheettext(sheetchild(parent, position));
}

// Codes that name no competence: "NC", and a box left without a selection.
bool competencecode(const QString& code) {
    // An empty code is what `sheetskills` gives for an index outside the competence list.
    return !code.isEmpty() && code != competenceItems().constFirst();
}

} // namespace

// Row p under the root is skill row p. Only the exact text "true" marks a row active. A code index
// of -1, or one past the list's end, leaves the code empty.
SheetSnapshot sheetskills(const QDomDocument& document) {
    SheetSnapshot sheet;
    const QDomElement root = sheetroot(document);
    for (int p = 0; p < skillRows; ++p) {
        const QDomNode row = sheetchild(root, p);
        sheet.descriptions[p] = childtext(row, titreChild);
        sheet.active[p] = childtext(row, validationChild) == QLatin1String("true");
        const int index = parseint(childtext(row, competChild));
        sheet.codes[p] =
            index >= 0 && index < competenceItems().size() ? competenceItems()[index] : QString();
    }
    return sheet;
}

YearSummary yearsummary(const QString& name, QList<SummarySource> sources) {
    QCollator collator{QLocale()};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The plain comparison breaks ties that the collator sees as equal, such as "TP1" and "tp1",
    // so their order does not depend on the input. The stable sort keeps identical names in the
    // order given.
    std::stable_sort(sources.begin(), sources.end(), [&](const SummarySource& a, const SummarySource& b) {
        if (const int order = collator.compare(a.activity, b.activity))
            return order < 0;
        return a.activity < b.activity;
    });

    YearSummary summary;
    summary.name = name;
    // Lines keyed by the code's place in the competence list, so that they come in the sheet's order.
    std::map<qsizetype, SummaryLine> lines;
    // `column` is the activity's place after sorting, and it indexes `activities`, `finalGrades`
    // and every line's `assessments` alike.
    for (qsizetype column = 0; column < sources.size(); ++column) {
        const SummarySource& source = sources[column];
        // The first non-blank first name in the year's order is kept, and later ones are ignored.
        if (summary.firstName.isEmpty())
            summary.firstName = source.student.prenom.trimmed();
        summary.activities << source.activity;
        // The stored row reads as the student's sheet shows it: levels as loading gives them, marks
        // out of 20, the final grade with two decimals.
        const StudentReport report =
            studentreport(source.sheet.value_or(SheetSnapshot{}), source.student, source.activity, {}, 0);
        summary.finalGrades << report.finalGrade;
        if (!source.sheet) {
            summary.unknown
                << (source.sheetProblem.isEmpty()
                        ? QStringLiteral("Compétences inconnues : aucune fiche d'activité gardée pour %1")
                              .arg(source.activity)
                        : QStringLiteral("Compétences inconnues : la fiche d'activité gardée pour %1 "
                                         "ne peut pas être lue (%2)")
                              .arg(source.activity, source.sheetProblem));
            // An activity without a readable sheet adds no cell to any line, so its column stays
            // empty in every line.
            continue;
        }
        for (const ReportSkill& skill : report.skills) {
            // Rows whose code is NC or empty, and rows with no assessment, are left out of the
            // lines and of the counts.
            if (!competencecode(skill.code) || skill.assessment == noValue)
                continue;
            SummaryLine& line = lines[competenceItems().indexOf(skill.code)];
            line.code = skill.code;
            // The first touch of a line pads it to one cell per activity, which covers activities
            // before and after the current one.
            while (line.assessments.size() < sources.size())
                line.assessments << QString();
            QString& cell = line.assessments[column];
            // For example, C31 given TA in tp1 and given PA, then NA, in tp2 produces the cells
            // "TA" and "PA, NA", with latest "NA" and count 3.
            cell = cell.isEmpty() ? skill.assessment : cell + QStringLiteral(", ") + skill.assessment;
            line.latest = skill.assessment;
            ++line.count;
        }
    }
    // The map's keys rise, so the lines come out in the order of the competence list.
    for (auto& [place, line] : lines)
        summary.lines << line;
    return summary;
}

QStringList summaryheader(const YearSummary& summary) {
    return QStringList{QStringLiteral("Compétence")} + summary.activities +
           QStringList{QStringLiteral("Dernier niveau"), QStringLiteral("Évaluations")};
}

QList<QStringList> summaryrows(const YearSummary& summary) {
    QList<QStringList> rows;
    for (const SummaryLine& line : summary.lines)
        rows << QStringList{line.code} + line.assessments +
                    QStringList{line.latest, QString::number(line.count)};
    // The final-grade row gets two empty cells under the last two header columns, so every row is
    // as wide as the header.
    rows << QStringList{QStringLiteral("Note finale")} + summary.finalGrades +
                QStringList{QString(), QString()};
    return rows;
}
