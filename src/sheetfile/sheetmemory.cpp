/*
 * Keeps one activity sheet for each server, database and activity in the user's data folder, in a
 * file named by a hash of the three. rememberedSheet only looks the file up, while rememberSheet
 * creates the folders with owner-only rights and replaces the file only once it has been fully
 * written.
 */
#include "sheetfile/sheetmemory.h"

#include "common/failure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString key(const ActivityPlace& place) {
    // The parts are separated by a character none of them can hold, so that two places never share
    // a key; server names compare without case, as host names do.
    const QString joined =
        place.server.trimmed().toLower() + QChar(u'\n') + place.database + QChar(u'\n') + place.activity;
    // The hex SHA-256 is always 64 characters, so the file name's length never depends on the
    // place.
    return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

QString dataFolder() {
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share, as the XDG base directory
    // rules require.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/grille"));
}

bool makeDataFolder() {
    const QString folder = dataFolder();
    if (QFileInfo(folder).isDir())
        return true;
    QDir().mkpath(QFileInfo(folder).path());
    // The second test accepts a folder that appeared between the first test and mkdir.
    return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(folder).isDir();
}

QString sheetMemoryFolder() {
    return dataFolder() + QStringLiteral("/fiches");
}

QString rememberedSheetPath(const ActivityPlace& place) {
    return sheetMemoryFolder() + QLatin1Char('/') + key(place) + QStringLiteral(".xml");
}

QString rememberedSheet(const ActivityPlace& place) {
    const QString path = rememberedSheetPath(place);
    // An empty string means no sheet has been kept for this place.
    return QFile::exists(path) ? path : QString();
}

void rememberSheet(const ActivityPlace& place, const QByteArray& sheet) {
    const QString folder = sheetMemoryFolder();
    QSaveFile file(rememberedSheetPath(place));
    // makeDataFolder runs first, so the data folder gets owner-only rights before mkpath adds
    // fiches inside it.
    if (!makeDataFolder() || !QDir().mkpath(folder))
        throw Failure(
            QStringLiteral("La fiche d'activité n'a pas été gardée pour « %1 » : le dossier « %2 » n'a "
                           "pas pu être créé.")
                .arg(place.activity, folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A short write counts as a failure, and a failure before commit leaves any sheet kept earlier
    // untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(sheet) != sheet.size() || !file.commit())
        throw Failure(QStringLiteral("La fiche d'activité n'a pas été gardée pour « %1 » : %2. Libérez de la "
                                     "place ou vérifiez les droits du dossier « %3 ».")
                          .arg(place.activity, file.errorString(), folder));
}
