#pragma once

#include "db/report.h"

#include <QList>
#include <QString>

#include <functional>

class Prompts;

// Called before each page is laid out: the student's place (from 1) and how many there are.
using ReportProgress = std::function<void(int student, int students)>;

// Writes the sheets of the students into one PDF file at `path`: one A4 page each, in the order
// given. Everything is laid out to fit its page: the question table spreads over more columns, and
// long descriptions are cut to fewer lines, only as far as the page needs. The file is replaced
// only once whole, and left as it was otherwise; throws Failure with a French message, saying why
// and what to do, when it cannot be written.
void writestudentreports(const QString& path, const QList<StudentReport>& reports,
                         const ReportProgress& progress = {});

// Prints one student's sheet, laid out as on the sheets' PDF, through the print dialog, which opens
// on an A4 portrait page: the page is placed from the paper's edge, and a paper smaller than A4
// takes it scaled down to fit. A cancelled dialog prints nothing; throws Failure when the printer
// does not start.
void printstudentreport(Prompts& prompts, const StudentReport& report);
