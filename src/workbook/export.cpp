/*
 * Builds the rows of an activity export and writes them as CSV bytes, and picks the export format
 * from a file name. exportrows chooses the skill and question columns, heads them, then adds one
 * row per student in name order. Every cell is a CellValue: a text, plus a number when a stored
 * mark or grade parses as one. csvcontent takes those rows and turns each cell into a field
 * through csvfield.
 */
#include "workbook/export.h"

#include "common/failure.h"
#include "db/report.h"

#include <QFileInfo>
#include <QLocale>

// The suffix is what follows the last dot, so "notes.tar.CSV" gives Csv, and a name with no dot
// gives an empty suffix and no format.
std::optional<ExportFormat> exportformat(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.compare(QLatin1String("ods"), Qt::CaseInsensitive) == 0)
        return ExportFormat::OpenDocument;
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return ExportFormat::OfficeOpenXml;
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return ExportFormat::Csv;
    return std::nullopt;
}

namespace {

CellValue text(const QString& value) {
    return {value, std::nullopt};
}

// A stored mark or grade: a number when it reads as one, a text otherwise.
CellValue stored(const QString& value) {
    // "  12,5 " is trimmed first, so the text kept beside the parsed number has no spaces. An
    // empty value is never parsed and stays an empty text. A parse failure falls back to plain
    // text.
    const QString trimmed = value.trimmed();
    try {
        if (!trimmed.isEmpty())
            return {trimmed, parsestoredmark(trimmed)};
    } catch (const Failure&) {
        // A text such as "NA".
    }
    return text(trimmed);
}

} // namespace

QList<ExportRow> exportrows(const SheetSnapshot& sheet, QList<StudentValues> students) {
    // This sorts the copy taken by value, so the caller's list keeps its order.
    sortbyname(students);
    std::vector<int> skills;
    for (int k = 1; k <= skillRows; ++k)
        if (sheet.active[k - 1])
            skills.push_back(k);
    if (skills.empty())
        for (int k = 1; k <= skillRows; ++k)
            skills.push_back(k);
    std::vector<int> questions;
    for (int n = 1; n <= questionCount; ++n) {
        // Once shown is true it stays true. A question the sheet hides still gets a column as soon
        // as one student has a non-empty grade for it.
        bool shown = questionshown(n, sheet.labels[n - 1], sheet.scale[n - 1], QString());
        for (const StudentValues& student : students)
            shown = shown || !student.q[n - 1].trimmed().isEmpty();
        if (shown)
            questions.push_back(n);
    }

    ExportRow header{text(QStringLiteral("Nom")), text(QStringLiteral("Prénom")),
                     text(QStringLiteral("Note /20"))};
    for (const int k : skills) {
        const QString code = sheet.codes[k - 1].trimmed();
        // A code of "NC" counts as no code.
        const bool coded = !code.isEmpty() && code != QLatin1String("NC");
        header << text(coded ? QStringLiteral("Compétence %1 (%2)").arg(k).arg(code)
                             : QStringLiteral("Compétence %1").arg(k));
    }
    for (const int n : questions) {
        const QString label = sheet.labels[n - 1].trimmed();
        // A label equal to the question's own number, such as "2" for question 2, is not added
        // after the heading.
        const bool own = !label.isEmpty() && label != QString::number(n);
        header << text(own ? QStringLiteral("Question %1 (%2)").arg(n).arg(label)
                           : QStringLiteral("Question %1").arg(n));
    }

    QList<ExportRow> rows{header};
    for (const StudentValues& student : students) {
        ExportRow row{text(student.nom.trimmed()), text(student.prenom.trimmed()), stored(student.note)};
        for (const int k : skills)
            row << (k <= levelRows ? text(student.c[k - 1].trimmed()) : stored(student.c[k - 1]));
        for (const int n : questions)
            row << stored(student.q[n - 1]);
        rows << row;
    }
    return rows;
}

namespace {

QByteArray csvfield(const CellValue& cell) {
    if (cell.number) {
        // 12.5 gives "12,5", and 1234.5 gives "1234,5" rather than a grouped form. At most 15
        // significant digits are kept.
        QLocale french(QLocale::French, QLocale::France);
        french.setNumberOptions(QLocale::OmitGroupSeparator);
        return french.toString(*cell.number, 'g', 15).toUtf8();
    }
    QString field = cell.text;
    // Only texts get here, since numbers returned above, so a negative number is never prefixed.
    // "-3 pts" becomes "'-3 pts".
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char(';')) || field.contains(QLatin1Char('"')) ||
        field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'))) {
        // The text a"b;c becomes "a""b;c".
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field.toUtf8();
}

} // namespace

QByteArray csvcontent(const QList<ExportRow>& rows) {
    QByteArray content("\xEF\xBB\xBF");
    for (const ExportRow& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            // The separator goes only between fields, so three cells give a;b;c. An empty row
            // gives just the line end.
            if (i > 0)
                content += ';';
            content += csvfield(row[i]);
        }
        content += "\r\n";
    }
    return content;
}
