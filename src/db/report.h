#pragma once

#include "db/statements.h"
#include "sheet/sheet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>

// What a student's sheet, handed back after the activity, shows: built from the sheet's structure
// and the student's stored row, as plain texts ready to be laid out on a page.

// An active skill row: its number, description, competence code and what the student reached:
// "TA", "PA" or "NA" for rows 1..15, the stored mark out of 20 for rows 16 and 17.
struct ReportSkill {
    int row = 0;
    QString description;
    QString code;
    QString assessment;
    bool operator==(const ReportSkill&) const = default;
};

// A question of the activity: its label, the student's grade ("–" when none was given) and scale.
struct ReportQuestion {
    QString label;
    QString grade;
    QString scale;
    bool operator==(const ReportQuestion&) const = default;
};

struct StudentReport {
    QString activity;
    QString date; // in French: "3 juin 2024"
    QString name;
    QString firstName;
    QList<ReportSkill> skills;
    QList<ReportQuestion> questions;
    QString finalGrade;   // two decimals, the locale's separator: "12,50"
    QString classAverage; // likewise
};

// The text a missing value shows.
inline const QString noValue = QStringLiteral("–");

// A stored row in the order of the contents statement (Nom, Prenom, C1..C17, note, Q1..Q46) as a
// student's values; cells missing at the end read as empty texts.
StudentValues storedstudent(const QStringList& cells);

// Sorts students by name, then first name, as the user's locale orders words (accents in their
// place, letter case ignored); names equal that way keep a fixed order.
void sortbyname(QList<StudentValues>& students);

// A date as French writes it on a page: "3 juin 2024".
QString reportdate(const QDate& date);

// A number with two decimals and the locale's decimal separator.
QString twodecimals(double value);

// Whether question n (1..46) goes on the sheets: it was given a label of its own (not its number),
// a scale other than 0, or the student has a grade for it.
bool questionshown(int n, const QString& label, const QString& scale, const QString& grade);

// The sheet of one student: the active skill rows in order, the questions shown, the final grade
// as stored (two decimals) and the class average.
StudentReport studentreport(const SheetSnapshot& sheet, const StudentValues& student, const QString& activity,
                            const QDate& date, double classAverage);
