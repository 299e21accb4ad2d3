#pragma once

#include "db/report.h"

#include <QList>
#include <QString>

// Writes the sheets of the students into one PDF file at `path`: one A4 page each, in the order
// given. Everything is laid out to fit its page: the question table spreads over more columns, and
// long descriptions are cut to fewer lines, only as far as the page needs. The file is replaced
// only once whole; throws Failure with a French message when it cannot be written.
void writestudentreports(const QString& path, const QList<StudentReport>& reports);
