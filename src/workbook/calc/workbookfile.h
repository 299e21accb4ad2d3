#pragma once

#include "workbook/automation.h"

#include <QString>

#include <optional>

#include <sys/types.h>

// The workbook's file on the disk, as the Calc backend checks it around LibreOffice: whether the
// file at a path is still the one opened, whether another LibreOffice holds it (its lock file), why
// a save failed, and a save that replaces the file only once the new one is whole.

namespace calc {

// What tells one file from another at a path.
struct FileIdentity {
    enum class Kind { Missing, File, Folder, Other };
    Kind kind = Kind::Missing;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // modification time, in nanoseconds since the epoch

    bool operator==(const FileIdentity&) const = default;
};

// What lies at `path` now (a link is followed).
FileIdentity fileidentity(const QString& path);
// In words, for a details part: « fichier (inode 1234, 5632 octets, modifié le …) », « absent ».
QString describe(const FileIdentity& identity);

// Why saving over the file known as `opened` must not go on, now that `now` lies at its path: it
// is gone, a folder took its name, or it is another file or another version of it. Nothing when it
// is the same file.
std::optional<SaveProblem> changedsinceopened(const FileIdentity& opened, const FileIdentity& now);

// The lock file that LibreOffice writes beside a document it opens for editing
// (".~lock.<name>#"): who holds the document, from which profile.
struct LockFile {
    QString path;    // the lock file itself
    QString owner;   // « Nom (utilisateur@machine, depuis …) », as the lock file reads
    QString profile; // the user profile of the office that wrote it, a local folder; may be empty
};

// The lock file beside `fileName`, when there is one.
std::optional<LockFile> lockfile(const QString& fileName);

// Why saving under `fileName` failed, read from the disk as it is now (and from `error`, the
// system's error number when it is known, 0 otherwise). A lock file written from `ownProfile` is the
// office's own and holds nothing against it.
SaveProblem diagnosesave(const QString& fileName, int error, const QString& ownProfile);

// A file written beside `target` under a name of its own, which takes the target's place only
// once it is whole: a failed save leaves the target as it was, and the office never stores over
// the path of its own document (where it would ask, on a changed file, whether to go on).
class ReplacingFile {
public:
    // Reserves the new file; `error()` says why it could not be.
    explicit ReplacingFile(const QString& target);
    // Removes the new file unless it took the target's place.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool reserved() const { return !path_.isEmpty(); }
    // The new file, to be written whole.
    QString path() const { return path_; }
    // Puts the new file in the target's place (the place of the file a link at the target points
    // to), with the target's permissions. False, with the system's error, when it cannot.
    bool replace();
    // The system's error number and text of the last failure.
    int error() const { return error_; }
    QString errorText() const { return errorText_; }

private:
    QString target_;
    QString path_;
    int error_ = 0;
    QString errorText_;
};

} // namespace calc
