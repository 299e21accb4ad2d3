#pragma once

#include <QByteArray>
#include <QString>

// What the teacher does in an office Grille handed over: saves the documents it holds, where they
// were loaded from, over a UNO connection of the test's own on the office's pipe. Gives "" when
// every document was saved, the failure otherwise.
QString saveKeptDocuments(const QByteArray& pipe);

// What a Grille killed in the middle of its work leaves: an office started as Grille starts its own
// (headless, in `profile`, listening on `pipe`), showing a new workbook, with a cell written in it
// when `unsaved`. Gives "" once the office shows it, the failure otherwise; `pid` is the
// launcher's.
QString startLeftOffice(const QString& profile, const QByteArray& pipe, bool unsaved, qint64* pid);
