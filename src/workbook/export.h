#pragma once

#include "db/statements.h"
#include "sheet/sheet.h"
#include "workbook/automation.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// An activity as the school's grade system takes it in: a header row in French, then one row per
// stored student, sorted by name: surname, first name, final grade out of 20, the levels (and the
// marks of rows 16 and 17) of the skill rows, then the grades. Marks and grades that are numbers
// are numbers; levels, names and anything else are texts.

using ExportRow = QList<CellValue>;

enum class ExportFormat { OpenDocument, OfficeOpenXml, Csv };

// The export dialog's filter: the three formats, the OpenDocument one first.
inline const QString exportDialogFilter =
    QStringLiteral("classeur OpenDocument (*.ods);;classeur Excel 2007-365 (*.xlsx);;"
                   "texte CSV, séparateur point-virgule (*.csv)");

// The format a file name's extension names (in any letter case); none for another extension.
std::optional<ExportFormat> exportformat(const QString& fileName);

// The rows of the export: the header, then the students sorted by name (sortbyname).
// - Skill rows: those active on the sheet shown, or all 17 when none is (no sheet loaded); each
//   headed « Compétence k », with its competence code after it when it has one (« Compétence 3
//   (C31) »). Rows 1..15 give the stored level as a text, rows 16 and 17 the stored mark.
// - Questions: those a student sheet shows (a label of their own, a scale other than 0, or a grade
//   for at least one student), headed « Question n », with the label after it when it has one of
//   its own (« Question 2 (2a) »).
// A stored mark or grade is a number when it reads as one (the locale's form, or a point as the
// transfer stores "0.00"); an empty one an empty text.
QList<ExportRow> exportrows(const SheetSnapshot& sheet, QList<StudentValues> students);

// The rows as a CSV file the way French spreadsheets read it: UTF-8 with a byte order mark (which
// Excel needs to read UTF-8, and LibreOffice takes), fields separated by semicolons, lines ended
// by CR LF, numbers with a decimal comma whatever the locale. A field holding a semicolon, a double
// quote or a line break is quoted, its double quotes doubled; a text starting with =, +, - or @
// gets an apostrophe in front, so that no spreadsheet takes it for a formula.
QByteArray csvcontent(const QList<ExportRow>& rows);
