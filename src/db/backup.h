#pragma once

#include "db/statements.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class ResultsDatabase;

// A backup of the grades: every activity table of a database, as data in a format of our own
// (docs/format-sauvegarde.md). A backup file is never run: restoring sends the program's own
// creation and insert statements, with the usual escaping and checks.

// One activity table and its students, in the server's order.
struct ActivityBackup {
    QString name;
    QList<StudentValues> students;
};

struct Backup {
    QDateTime made; // UTC
    QString server; // the host typed when the backup was made, for the teacher's information
    QString database;
    QList<ActivityBackup> activities;
};

// The first line of every backup file, then the format's version on the second.
inline const QByteArray backupMagic = QByteArrayLiteral("GRILLE-SAUVEGARDE");
inline constexpr int backupVersion = 1;

// The file's bytes: the two header lines, then the activities as JSON compressed with zlib.
QByteArray encodeBackup(const Backup& backup);
// Reads a backup file's bytes whole, or refuses it with a French reason (not a backup of Grille, a
// newer version, truncated or damaged, an activity name that is no table name, a row that the
// program would refuse to record: a name missing or repeated, a text longer than its column).
// Nothing is half-read: a refused file gives no activity at all.
Backup decodeBackup(const QByteArray& bytes);

// Reads every activity table of the session's database (tables of another shape, or whose name is
// no plain table name, are left out). `progress` is called with (done, total) after each table.
Backup readBackup(ResultsDatabase& database, const std::function<void(int, int)>& progress = {});

// Writes one activity back: created with its students when the database has no table of that name;
// when it has one, the students go into a fresh table that then takes the old one's place, so that a
// failure on the way leaves the old activity as it was. Throws Failure.
void restoreActivity(ResultsDatabase& database, const ActivityBackup& activity);

// The activity tables of the session's database (SHOW TABLES, plain names only).
QStringList activityTables(ResultsDatabase& database);

// The automatic copies of the private server: one file a copy, named after the moment it was made
// ("copie-2026-12-12_140300.grille", local time).
QString automaticCopyName(const QDateTime& made);
// Among the files of the copies' folder, those to remove after a new copy: the newest 30 stay,
// and so does the newest copy of each of the 12 months up to `today`'s; files of other names are
// never touched.
QStringList copiesToRemove(const QStringList& fileNames, const QDate& today);
