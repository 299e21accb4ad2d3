#pragma once

#include <QByteArray>
#include <QString>

// The activity sheet kept with each activity: when a sheet is saved or loaded while an activity is
// named, a copy of it is kept in the program's data folder, keyed by the server, the database and
// the activity, so that the statistics, the student sheets and the year's summary find it again on
// another day. Nothing of the key reaches a path but its digest.
struct ActivityPlace {
    QString server;   // the host text of the connection ("127.0.0.1", "localhost", a school's name)
    QString database; // the database holding the activity tables
    QString activity; // the activity's table name, as typed
};

// ${XDG_DATA_HOME:-~/.local/share}/grille: the program's data folder, private to the teacher.
QString dataFolder();
// Makes the data folder when it is absent, mode 0700 (its parents as the system makes them). False
// when it is not there afterwards.
bool makeDataFolder();
// ${XDG_DATA_HOME:-~/.local/share}/grille/fiches
QString sheetMemoryFolder();
// The path of the copy for `place` (it may not exist).
QString rememberedSheetPath(const ActivityPlace& place);
// The path of the copy when one is kept, else an empty string.
QString rememberedSheet(const ActivityPlace& place);
// Keeps `sheet` (an activity sheet's XML as written to its file) as the copy for `place`, whole or
// not at all; throws Failure with the French reason when it cannot be written.
void rememberSheet(const ActivityPlace& place, const QByteArray& sheet);
