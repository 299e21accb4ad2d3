#include "sheetfile/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <unistd.h>

FileFailure filefailure(const QString& errorString) {
    // Qt words a system error with qt_error_string(errno), in the language of the C library: the
    // same call on each known cause recognises it whatever that language is.
    struct Known {
        int code;
        const char16_t* reason;
        const char16_t* advice;
    };
    static const Known known[] = {
        {ENOSPC, u"le disque est plein", u"libérez de la place sur le disque ou choisissez un autre dossier"},
        {EDQUOT, u"votre quota d'espace disque est atteint",
         u"supprimez des fichiers dont vous n'avez plus besoin ou choisissez un autre dossier"},
        {EROFS, u"le disque est en lecture seule",
         u"choisissez un dossier sur un disque où l'écriture est permise"},
        {EACCES, u"vous n'avez pas le droit d'écrire à cet endroit",
         u"choisissez un autre dossier, par exemple dans vos documents"},
        {EPERM, u"vous n'avez pas le droit d'écrire à cet endroit",
         u"choisissez un autre dossier, par exemple dans vos documents"},
        {ENOENT, u"le dossier n'existe pas", u"choisissez un dossier existant"},
        {ENOTDIR, u"une partie du chemin n'est pas un dossier", u"choisissez un dossier existant"},
        {EISDIR, u"ce nom est celui d'un dossier", u"choisissez un autre nom de fichier"},
        {ENAMETOOLONG, u"le nom du fichier est trop long", u"choisissez un nom plus court"},
        {EFBIG, u"le fichier dépasse la taille que le disque accepte", u"choisissez un autre dossier"},
        {EIO, u"le disque signale une erreur d'écriture",
         u"vérifiez le disque (une clé USB retirée ?) ou choisissez un autre dossier"},
    };
    for (const Known& k : known)
        if (errorString == qt_error_string(k.code))
            return {QString::fromUtf16(k.reason), QString::fromUtf16(k.advice)};
    return {errorString, QStringLiteral("choisissez un autre dossier ou réessayez")};
}

QString openwhole(QSaveFile& file) {
    // QSaveFile refuses a folder, or a file it may not write, with texts of its own that do not say
    // why: the system's are used instead.
    if (QFileInfo(file.fileName()).isDir())
        return qt_error_string(EISDIR);
    const QByteArray name = QFile::encodeName(file.fileName());
    if (::access(name.constData(), F_OK) == 0 && ::access(name.constData(), W_OK) != 0)
        return qt_error_string(errno);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    return QString();
}

QString commitwhole(QSaveFile& file) {
    if (file.error() == QFileDevice::NoError && file.flush() && file.commit())
        return QString();
    // The error of the first failed step; cancelling makes commit() drop the new file, leaving
    // the old one in place.
    const QString error = file.errorString();
    if (file.isOpen()) {
        file.cancelWriting();
        file.commit();
    }
    return error;
}
