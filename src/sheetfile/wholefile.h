#pragma once

#include <QString>

class QSaveFile;

// Files written whole or not at all. QSaveFile notices a failed write only while bytes pass
// through write(); the bytes still in its buffer go out when it commits, and a failure then (a
// full disk) went unseen: the old file was replaced by a short or empty one. Everything is
// flushed and checked here first, and the file is committed only when all of it was written.

// Why a file could not be created or written, in French, and what the user can do about it.
struct FileFailure {
    QString reason; // "le disque est plein"
    QString advice; // "libérez de la place sur le disque ou choisissez un autre dossier"
};

// The failure behind a device's error text (QFileDevice::errorString()); a text of no known cause
// is kept as it is.
FileFailure filefailure(const QString& errorString);

// Opens `file` for writing. Returns the error text when it cannot be opened: the system's, also
// for an existing file that may not be written, of which QSaveFile would only say that much.
QString openwhole(QSaveFile& file);

// Flushes and commits `file`, opened and written by the caller. Returns the device's error text
// when anything failed, and then the file at its name is the one that was there before, if any;
// an empty text when the new file is in place.
QString commitwhole(QSaveFile& file);
