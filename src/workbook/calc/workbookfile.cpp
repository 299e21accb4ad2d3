/*
 * Reads a file's identity (kind, device, inode, size, modification time in nanoseconds) so that a
 * save can tell whether the file changed since it was opened. It also reads the office's lock file
 * beside a workbook, and explains a failed save by checking the folder, the disk, the permissions
 * and then that lock, in that order. ReplacingFile creates a temporary file in the target's folder
 * and later renames it over the target, so the target is replaced in one step. Its destructor
 * removes the temporary file whenever replace has not succeeded.
 */
#include "workbook/calc/workbookfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace calc {

namespace {

// Below this, a failed write is taken for a full disk: a class workbook and the office's own
// temporary copy need more.
constexpr qint64 nearlyFull = 1024 * 1024;

// The fields of a lock file: comma-separated, a backslash escaping the next character, up to the
// final ';'.
QStringList lockFields(const QString& text) {
    // Starts with one empty field, so empty text gives one empty field; a backslash at the very
    // end is kept as a plain character. Example: "a\,b,c;x" gives "a,b" and "c".
    QStringList fields{QString()};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields << QString();
        else if (c == QLatin1Char(';'))
            break;
        else
            fields.last() += c;
    }
    return fields;
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

FileIdentity fileidentity(const QString& path) {
    struct stat status {};
    FileIdentity identity;
    // A path that stat cannot read keeps the default-constructed identity; stat follows a link to
    // what it points to.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return identity;
    identity.kind = S_ISREG(status.st_mode)   ? FileIdentity::Kind::File
                    : S_ISDIR(status.st_mode) ? FileIdentity::Kind::Folder
                                              : FileIdentity::Kind::Other;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    // Example: 2 s and 5 ns give 2000000005.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

QString describe(const FileIdentity& identity) {
    switch (identity.kind) {
    case FileIdentity::Kind::Missing:
        return QStringLiteral("absent");
    case FileIdentity::Kind::Folder:
        return QStringLiteral("un dossier");
    case FileIdentity::Kind::Other:
        return QStringLiteral("ni un fichier ni un dossier");
    case FileIdentity::Kind::File:
        break;
    }
    return QStringLiteral("fichier (inode %1, %2 octets, modifié le %3)")
        .arg(identity.inode)
        .arg(identity.size)
        .arg(QDateTime::fromMSecsSinceEpoch(identity.modifiedNs / 1000000)
                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

std::optional<SaveProblem> changedsinceopened(const FileIdentity& opened, const FileIdentity& now) {
    // Any other difference in something that is still there, whether a regular file or some other
    // kind, is reported as FileChanged.
    if (now == opened)
        return std::nullopt;
    switch (now.kind) {
    case FileIdentity::Kind::Missing:
        return SaveProblem::FileGone;
    case FileIdentity::Kind::Folder:
        return SaveProblem::FolderInTheWay;
    case FileIdentity::Kind::File:
    case FileIdentity::Kind::Other:
        break;
    }
    return SaveProblem::FileChanged;
}

std::optional<LockFile> lockfile(const QString& fileName) {
    const QFileInfo info(fileName);
    LockFile lock;
    // Example: "/tmp/a.ods" gives "/tmp/.~lock.a.ods#".
    lock.path = info.absoluteDir().filePath(QStringLiteral(".~lock.%1#").arg(info.fileName()));
    QFile file(lock.path);
    // A lock file that exists but cannot be read still counts, with no owner and no profile.
    if (!file.open(QIODevice::ReadOnly))
        return QFileInfo::exists(lock.path) ? std::optional<LockFile>(lock) : std::nullopt;
    // Only the first 4096 bytes are read; missing fields come out empty from value().
    const QStringList fields = lockFields(QString::fromUtf8(file.read(4096)));
    // Name, system user, host, date, profile.
    const QString name = fields.value(0).isEmpty() ? fields.value(1) : fields.value(0);
    lock.owner = QStringLiteral("%1 (%2@%3, depuis le %4)")
                     .arg(name, fields.value(1), fields.value(2), fields.value(3));
    // Only a file URL sets the profile; anything else leaves it empty.
    if (const QUrl profile(fields.value(4)); profile.isLocalFile())
        lock.profile = QDir::cleanPath(profile.toLocalFile());
    return lock;
}

SaveProblem diagnosesave(const QString& fileName, int error, const QString& ownProfile) {
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    // The first check that holds wins, so a read-only disk is reported before a full one, and
    // permissions before a lock held elsewhere.
    if (!QFileInfo(folder).isDir())
        return SaveProblem::FolderGone;
    if (info.isDir())
        return SaveProblem::FolderInTheWay;
    struct statvfs disk {};
    const bool measured = ::statvfs(folderName.constData(), &disk) == 0;
    if (error == EROFS || (measured && (disk.f_flag & ST_RDONLY)))
        return SaveProblem::ReadOnlyDisk;
    // `measured` keeps an unfilled statvfs from being read; f_bavail times f_frsize is the space
    // an unprivileged user may still use.
    if (error == ENOSPC || error == EDQUOT ||
        (measured && qint64(disk.f_bavail) * qint64(disk.f_frsize) < nearlyFull))
        return SaveProblem::DiskFull;
    // access() also refuses an immutable file or folder to the superuser.
    if (error == EACCES || error == EPERM || ::access(folderName.constData(), W_OK) != 0 ||
        (info.exists() && ::access(QFile::encodeName(fileName).constData(), W_OK) != 0))
        return SaveProblem::NotAllowed;
    if (const std::optional<LockFile> lock = lockfile(fileName);
        lock && lock->profile != QDir::cleanPath(ownProfile))
        return SaveProblem::OpenElsewhere;
    return SaveProblem::Other;
}

ReplacingFile::ReplacingFile(const QString& target) {
    const QFileInfo info(target);
    // A link keeps pointing where it pointed: the file it points to is replaced.
    target_ = !info.isSymLink()                    ? info.absoluteFilePath()
              : info.canonicalFilePath().isEmpty() ? info.symLinkTarget()
                                                   : info.canonicalFilePath();
    // The temporary file sits in the target's folder so that rename works within one file system;
    // mkstemp replaces the XXXXXX.
    QByteArray pattern = QFile::encodeName(
        QFileInfo(target_).absoluteDir().filePath(QStringLiteral(".~grille-%1-XXXXXX").arg(info.fileName())));
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        error_ = errno;
        errorText_ = systemError(error_);
        // path_ stays empty, so the destructor unlinks nothing; error_ keeps errno for the caller.
        return;
    }
    ::close(descriptor);
    path_ = QFile::decodeName(pattern);
}

ReplacingFile::~ReplacingFile() {
    if (!path_.isEmpty())
        ::unlink(QFile::encodeName(path_).constData());
}

bool ReplacingFile::replace() {
    const QByteArray from = QFile::encodeName(path_);
    const QByteArray to = QFile::encodeName(target_);
    // The target's permissions, or those a new file gets.
    struct stat status {};
    mode_t mode = 0;
    if (::stat(to.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
        mode = status.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        // Example: mask 022 gives mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(from.constData(), mode);
    if (::rename(from.constData(), to.constData()) != 0) {
        error_ = errno;
        errorText_ = systemError(error_);
        return false;
    }
    // The file now lives at the target, so clearing path_ keeps the destructor from unlinking it.
    path_.clear();
    return true;
}

} // namespace calc
