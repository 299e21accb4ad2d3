// Backups of the grades: « Sauvegarder les notes… » writes every activity table of the connected
// database to one file, « Restaurer les notes… » writes a file's activities back, asking before it
// replaces one.
#include "app/busy.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/backup.h"
#include "db/privateserver.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>

namespace {

// Both file dialogs use this filter; the restore dialog also adds a choice showing all files.
const QString backupFilter = QStringLiteral("sauvegarde de notes (*.grille)");

// A backup file is a few hundred kilobytes for a year; anything far larger is not one.
constexpr qint64 largestBackup = 64 * 1024 * 1024;

// Adds up the students of every activity in the backup: three activities of 25, 28 and 30 students
// give 83.
int studentCount(const Backup& backup) {
    int count = 0;
    for (const ActivityBackup& activity : backup.activities)
        count += static_cast<int>(activity.students.size());
    return count;
}

// Only a count of exactly 1 takes the singular, so 0 reads « 0 élèves »; activitiesText follows
// the same rule.
QString studentsText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 élève") : QStringLiteral("%1 élèves").arg(count);
}

QString activitiesText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 activité") : QStringLiteral("%1 activités").arg(count);
}

} // namespace

// The connection is checked before the dialog opens, and the default file name carries today's
// date in ISO form; an empty path means the dialog was cancelled and nothing is read.
void TForm2::sauvegarderNotes() {
    requireConnection();
    const FileDialog dialog{
        QStringLiteral("SaveDialogSauvegarde"), QStringLiteral("Sauvegarder les notes"), backupFilter,
        QStringLiteral("grille"),
        QStringLiteral("notes-%1.grille").arg(QDate::currentDate().toString(Qt::ISODate))};
    const QString path = prompts().saveFile(dialog);
    if (path.isEmpty())
        return;
    Backup backup;
    {
        // The inner block ends the busy display before the file is written, so a write failure is
        // reported after it.
        Busy busy(this, QStringLiteral("Sauvegarde des notes…"));
        // The callback is handed the number of activities done and the total, and shows them as
        // progress.
        backup = readBackup(database(), [&busy](int done, int total) {
            busy.tick(QStringLiteral("Sauvegarde des notes : activité %1 sur %2").arg(done).arg(total), done,
                      total);
        });
    }
    // The server and database names come from the connection fields as they stand now.
    backup.server = Edit_host->text();
    backup.database = Edit_database->text();
    // The file is written whole or not at all: an old backup of that name stays as it was when the
    // writing fails (a full stick, a folder that cannot be written).
    QSaveFile file(path);
    const QByteArray bytes = encodeBackup(backup);
    // A failed open, a short write or a failed commit each throw; an uncommitted QSaveFile is
    // discarded, so any existing file at that path keeps its old contents.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Failure(
            QStringLiteral("Les notes n'ont pas été sauvegardées dans « %1 » : %2. Choisissez un autre "
                           "emplacement.")
                .arg(QFileInfo(path).fileName(), file.errorString()));
    // The teacher's own server is also copied automatically; a folder chosen here (a stick, a
    // synchronised folder) may receive those copies too.
    QSettings settings;
    const QString chosen = QFileInfo(path).absolutePath();
    // The question is asked only for the teacher's own server and only while no copies folder is
    // set; once it is stored in QSettings it is not asked again, and copieAutomatique reads it.
    if (database().privateServer() &&
        settings.value(QStringLiteral("sauvegarde/dossierCopies")).toString().isEmpty() &&
        prompts().ask(QStringLiteral("Faire aussi les copies automatiques des notes dans le dossier « %1 » ?")
                          .arg(chosen),
                      QStringLiteral("Sauvegarder les notes")))
        settings.setValue(QStringLiteral("sauvegarde/dossierCopies"), chosen);
    showDone(QStringLiteral("Notes sauvegardées dans %1 : %2, %3")
                 .arg(QFileInfo(path).fileName(), activitiesText(backup.activities.size()),
                      studentsText(studentCount(backup))));
}

// Nothing is written until the file has decoded whole and the teacher has accepted the summary.
void TForm2::restaurerNotes() {
    requireConnection();
    const FileDialog dialog{QStringLiteral("OpenDialogSauvegarde"), QStringLiteral("Restaurer les notes"),
                            backupFilter + QStringLiteral(";;tous les fichiers (*)"), QString()};
    const QString path = prompts().openFile(dialog);
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Le fichier « %1 » ne peut pas être lu : %2. Rien n'a été restauré.")
                          .arg(QFileInfo(path).fileName(), file.errorString()));
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > largestBackup)
        throw Failure(
            QStringLiteral("Le fichier « %1 » est trop grand pour être une sauvegarde de notes. Rien "
                           "n'a été restauré.")
                .arg(QFileInfo(path).fileName()));
    // Refused whole, with its reason, before anything is written.
    const Backup backup = decodeBackup(file.readAll());

    QStringList contents;
    for (const ActivityBackup& activity : backup.activities)
        contents << QStringLiteral("%1 (%2)").arg(activity.name, studentsText(activity.students.size()));
    // The backup's time is stored in UTC (copieAutomatique sets it with toUTC), so it is converted
    // to local time before being shown.
    const QDateTime made = backup.made.toLocalTime();
    const QString summary =
        QStringLiteral(
            "Sauvegarde du %1 à %2 (base « %3 ») : %4.\n%5\n\nRestaurer ces activités dans la base « %6 » ?")
            .arg(QLocale().toString(made.date(), QLocale::ShortFormat),
                 made.time().toString(QStringLiteral("HH:mm")), backup.database,
                 activitiesText(backup.activities.size()),
                 contents.isEmpty() ? QStringLiteral("(aucune activité)")
                                    : contents.join(QStringLiteral(", ")),
                 Edit_database->text());
    // Declining here returns before any table is listed or written.
    if (!prompts().ask(summary, QStringLiteral("Restaurer les notes")))
        return;

    // An activity of the same name is replaced only when the teacher says so; the others are left.
    const QStringList stored = activityTables(database());
    QList<ActivityBackup> chosen;
    QStringList kept;
    for (const ActivityBackup& activity : backup.activities) {
        if (stored.contains(activity.name)) {
            // The current student count is the number of rows the table's contents query returns,
            // so both sides show in the question.
            const qsizetype now = database().query(contentsstatement(activity.name)).size();
            // The question defaults to No; a refused activity is skipped and named in the final
            // message.
            if (!prompts().confirmNoByDefault(
                    QStringLiteral(
                        "L'activité %1 existe déjà dans la base (%2). La remplacer par celle de la "
                        "sauvegarde (%3) ?")
                        .arg(activity.name, studentsText(now), studentsText(activity.students.size())),
                    QStringLiteral("Restaurer les notes"))) {
                kept << activity.name;
                continue;
            }
        }
        chosen << activity;
    }
    int done = 0;
    {
        Busy busy(this, QStringLiteral("Restauration des notes…"));
        // Activities are restored in backup order, and progress counts from 1: the third of five
        // shows « 3 sur 5 ».
        for (const ActivityBackup& activity : chosen) {
            busy.tick(QStringLiteral("Restauration de l'activité %1 (%2 sur %3)")
                          .arg(activity.name)
                          .arg(done + 1)
                          .arg(chosen.size()),
                      done + 1, static_cast<int>(chosen.size()));
            try {
                restoreActivity(database(), activity);
            } catch (const Failure& failure) {
                // When one activity fails, the ones already restored stay restored; the message
                // says how many they were, and nothing after the failed one is attempted.
                busy.end();
                throw Failure(
                    QStringLiteral("L'activité %1 n'a pas été restaurée (%2 déjà restaurée(s) sur %3) : %4")
                        .arg(activity.name)
                        .arg(done)
                        .arg(chosen.size())
                        .arg(failure.message()));
            }
            ++done;
        }
    }
    // The automatic copy is marked as due only when at least one activity was actually written.
    if (done > 0)
        changedSinceCopy = true;
    QString said = done == 1 ? QStringLiteral("1 activité restaurée")
                             : QStringLiteral("%1 activités restaurées").arg(done);
    if (!kept.isEmpty())
        said += QStringLiteral(" ; laissée(s) telle(s) quelle(s) : %1").arg(kept.join(QStringLiteral(", ")));
    showDone(said);
}

// The copy is skipped when nothing changed since the last one, when no connection was attempted,
// or when the server is not the teacher's own.
void TForm2::copieAutomatique() {
    // Only the teacher's own server is copied: a school's server has its own backups.
    if (!changedSinceCopy || !database().attempted() || !database().privateServer())
        return;
    // The first folder is « sauvegardes », placed beside the private server's folder; the folder
    // chosen during a manual backup is added second.
    QStringList folders{QFileInfo(PrivateServer().folder()).path() + QStringLiteral("/sauvegardes")};
    const QString second = QSettings().value(QStringLiteral("sauvegarde/dossierCopies")).toString();
    if (!second.isEmpty())
        folders << second;
    // One timestamp serves as the backup's date, the copy's file name and the reference date for
    // pruning.
    const QDateTime now = QDateTime::currentDateTime();
    Backup backup = readBackup(database());
    backup.made = now.toUTC();
    backup.server = Edit_host->text();
    backup.database = Edit_database->text();
    // The backup is encoded once, and the same bytes go to each folder.
    const QByteArray bytes = encodeBackup(backup);
    const QString name = automaticCopyName(now);
    QStringList failed;
    for (const QString& folder : folders) {
        QDir dir(folder);
        QSaveFile file(dir.filePath(name));
        // A folder that cannot be created or written to is recorded and skipped, so the other
        // folder still gets its copy.
        if (!dir.mkpath(QStringLiteral(".")) || !file.open(QIODevice::WriteOnly) ||
            file.write(bytes) != bytes.size() || !file.commit()) {
            failed << QStringLiteral("« %1 » (%2)").arg(folder, file.errorString());
            continue;
        }
        // Older copies are removed only in a folder where the new copy was committed, so a failed
        // write never costs an existing copy.
        for (const QString& old : copiesToRemove(dir.entryList(QDir::Files), now.date()))
            dir.remove(old);
    }
    // The error is thrown only after every folder has been tried; changedSinceCopy stays true, so
    // the next call tries again.
    if (!failed.isEmpty())
        throw Failure(
            QStringLiteral("La copie automatique des notes n'a pas pu être écrite dans %1 : libérez de "
                           "la place ou choisissez un autre dossier, puis sauvegardez les notes avec "
                           "« Sauvegarder les notes… ».")
                .arg(failed.join(QStringLiteral(", "))));
    changedSinceCopy = false;
    showDone(QStringLiteral("Copie automatique des notes faite (%1)").arg(name));
}
