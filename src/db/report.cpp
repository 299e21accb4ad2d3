/*
 * Turns a student's stored row into the texts of the sheet handed back. storedstudent maps cells
 * by position, sortbyname orders the students, and studentreport walks the active skill rows and
 * the shown questions, formatting marks and grades. A stored number that parsestoredmark refuses
 * is shown trimmed as typed, not dropped.
 */
#include "db/report.h"

#include "common/failure.h"
#include "db/statements.h"
#include "sheet/floattext.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace {

// A row shorter than the column asked for reads that cell as an empty text.
QString cell(const QStringList& cells, qsizetype column) {
    return column < cells.size() ? cells[column] : QString();
}

// A stored number: the locale's form, or a point as the transfer writes it ("0.00").
std::optional<double> storednumber(const QString& text) {
    try {
        // Parse failures arrive as Failure; they become an empty optional so callers can fall back
        // to the raw text.
        return parsestoredmark(text);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

// A mark out of 20 as stored in C16 or C17.
QString marktext(const QString& stored) {
    if (stored.trimmed().isEmpty())
        return noValue;
    const std::optional<double> value = storednumber(stored);
    return (value ? floattext(*value) : stored.trimmed()) + QStringLiteral(" / 20");
}

QString gradetext(const QString& stored) {
    if (stored.trimmed().isEmpty())
        return noValue;
    const std::optional<double> value = storednumber(stored);
    return value ? twodecimals(*value) : stored.trimmed();
}

} // namespace

StudentValues storedstudent(const QStringList& cells) {
    StudentValues values;
    values.nom = cell(cells, 0);
    values.prenom = cell(cells, 1);
    // Positions follow the contents statement: with 17 skill rows, C1..C17 sit at 2..18, the note
    // at 19 and Q1 at 20.
    for (int k = 0; k < skillRows; ++k)
        values.c[k] = cell(cells, 2 + k);
    values.note = cell(cells, 2 + skillRows);
    for (int n = 0; n < questionCount; ++n)
        values.q[n] = cell(cells, 3 + skillRows + n);
    return values;
}

void sortbyname(QList<StudentValues>& students) {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps equal students in their given order, and the byte comparison below
    // makes the order fixed for names the collator ties.
    std::stable_sort(students.begin(), students.end(), [&](const StudentValues& a, const StudentValues& b) {
        if (const int byName = collator.compare(a.nom, b.nom))
            return byName < 0;
        if (const int byFirstName = collator.compare(a.prenom, b.prenom))
            return byFirstName < 0;
        // Names the collation holds equal ("Dupont", "dupont") still come in one order.
        return a.nom < b.nom || (a.nom == b.nom && a.prenom < b.prenom);
    });
}

QString reportdate(const QDate& date) {
    return QLocale(QLocale::French, QLocale::France).toString(date, QStringLiteral("d MMMM yyyy"));
}

QString twodecimals(double value) {
    QLocale locale;
    // Without the group separator, 1234.5 gives "1234,50" in a French locale rather than "1
    // 234,50".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

bool questionshown(int n, const QString& label, const QString& scale, const QString& grade) {
    const QString ownLabel = label.trimmed();
    // A label that only repeats the number does not show the question: question 3 labelled "3"
    // goes on to the scale and grade checks.
    if (!ownLabel.isEmpty() && ownLabel != QString::number(n))
        return true;
    if (!scale.trimmed().isEmpty()) {
        const std::optional<double> value = storednumber(scale);
        // A scale that is not a number shows the question; "0" or "0,00" alone does not.
        if (!value || *value != 0.0)
            return true;
    }
    return !grade.trimmed().isEmpty();
}

StudentReport studentreport(const SheetSnapshot& sheet, const StudentValues& student, const QString& activity,
                            const QDate& date, double classAverage) {
    StudentReport report;
    report.activity = activity;
    report.date = reportdate(date);
    report.name = student.nom;
    report.firstName = student.prenom;
    for (int k = 1; k <= skillRows; ++k) {
        // k counts rows from 1, while active, c, descriptions and codes are indexed from 0.
        if (!sheet.active[k - 1])
            continue;
        const QString stored = student.c[k - 1];
        // A level reads back as loading shows it: anything but "TA" and "PA" is "NA".
        const QString assessment = k <= levelRows ? levelcode(levelindex(stored)) : marktext(stored);
        report.skills << ReportSkill{k, sheet.descriptions[k - 1].trimmed(), sheet.codes[k - 1], assessment};
    }
    for (int n = 1; n <= questionCount; ++n) {
        const QString& grade = student.q[n - 1];
        if (!questionshown(n, sheet.labels[n - 1], sheet.scale[n - 1], grade))
            continue;
        const QString label = sheet.labels[n - 1].trimmed();
        const QString scale = sheet.scale[n - 1].trimmed();
        // An empty label falls back to the question's number, and an empty grade or scale shows
        // noValue.
        report.questions << ReportQuestion{label.isEmpty() ? QString::number(n) : label,
                                           grade.trimmed().isEmpty() ? noValue : grade.trimmed(),
                                           scale.isEmpty() ? noValue : scale};
    }
    report.finalGrade = gradetext(student.note);
    report.classAverage = twodecimals(classAverage);
    return report;
}
