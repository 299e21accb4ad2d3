/*
 * Converts the activity tables of the results database to and from one backup file, and keeps the
 * folder of automatic copies trimmed. readBackup lists the tables and reads each one's rows into a
 * Backup. encodeBackup writes that as a magic line, a version line and compressed JSON.
 * decodeBackup checks every part of such a file before building a Backup, throwing a Failure at
 * the first problem. restoreActivity writes one activity back, replacing an existing table only
 * once its replacement is full. automaticCopyName and copiesToRemove name dated copies and choose
 * which to delete.
 */
#include "db/backup.h"

#include "common/failure.h"
#include "db/report.h"
#include "db/resultsdatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

namespace {

// The columns of an activity table in the order of the contents statement, as the file names them.
QStringList columnNames() {
    // The order must match cellsOf and the contents statement. decodeBackup compares a file's
    // column list to this exactly, and the cells given to storedstudent come in this order from
    // both the database and a file.
    QStringList names{QStringLiteral("Nom"), QStringLiteral("Prenom")};
    for (int k = 1; k <= skillRows; ++k)
        names << QStringLiteral("C%1").arg(k);
    names << QStringLiteral("note");
    for (int n = 1; n <= questionCount; ++n)
        names << QStringLiteral("Q%1").arg(n);
    return names;
}

// The width of each column as the creation statement makes it, in characters.
int columnWidth(int column) {
    // Columns 0 and 1 are 20 wide, and column 2 is C1. Columns 2 through 1+skillRows are 4 wide,
    // and every later one is 6.
    if (column < 2)
        return 20; // Nom, Prenom
    if (column < 2 + skillRows)
        return 4; // C1..C17
    return 6;     // note, Q1..Q46
}

// Mirrors columnNames: a row has as many cells as the column list when c and q hold skillRows and
// questionCount values.
QStringList cellsOf(const StudentValues& student) {
    QStringList cells{student.nom, student.prenom};
    for (const QString& c : student.c)
        cells << c;
    cells << student.note;
    for (const QString& q : student.q)
        cells << q;
    return cells;
}

// Every refusal comes before anything is restored; it is a Failure that is shown to the user.
[[noreturn]] void refuse(const QString& reason) {
    throw Failure(QStringLiteral("Ce fichier n'est pas une sauvegarde de notes utilisable : %1. "
                                 "Rien n'a été restauré.")
                      .arg(reason));
}

// The name under which a replacing activity is filled before it takes the old one's place.
QString freshName(const QString& table) {
    // The prefix has 20 characters and the name is cut to 44, so the result has at most 64. A
    // 50-character table keeps its first 44.
    return QStringLiteral("grille_restauration_") + table.left(64 - 20);
}

} // namespace

QByteArray encodeBackup(const Backup& backup) {
    const QStringList columns = columnNames();
    QJsonArray activities;
    for (const ActivityBackup& activity : backup.activities) {
        QJsonArray rows;
        for (const StudentValues& student : activity.students)
            rows.append(QJsonArray::fromStringList(cellsOf(student)));
        activities.append(
            QJsonObject{{QStringLiteral("nom"), activity.name}, {QStringLiteral("eleves"), rows}});
    }
    // The date is written in UTC ISO form, so decodeBackup reads back the same instant. The column
    // names travel with the data for decodeBackup's layout check.
    const QJsonObject root{
        {QStringLiteral("creee"), backup.made.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("serveur"), backup.server},
        {QStringLiteral("base"), backup.database},
        {QStringLiteral("colonnes"), QJsonArray::fromStringList(columns)},
        {QStringLiteral("activites"), activities},
    };
    // Two text lines, then the body: decodeBackup finds the compressed JSON after the second line
    // feed.
    return backupMagic + '\n' + QByteArray::number(backupVersion) + '\n' +
           qCompress(QJsonDocument(root).toJson(QJsonDocument::Compact), 9);
}

Backup decodeBackup(const QByteArray& bytes) {
    const qsizetype firstLine = bytes.indexOf('\n');
    // The magic must make up the whole first line.
    if (firstLine < 0 || bytes.left(firstLine) != backupMagic)
        refuse(QStringLiteral("ce n'est pas un fichier de sauvegarde de Grille"));
    const qsizetype secondLine = bytes.indexOf('\n', firstLine + 1);
    bool numeric = false;
    // A missing second line gives version 0 with numeric false, and either way the header is
    // refused. Accepted versions run from 1 to backupVersion.
    const int version =
        secondLine < 0 ? 0 : bytes.mid(firstLine + 1, secondLine - firstLine - 1).toInt(&numeric);
    if (!numeric || version < 1)
        refuse(QStringLiteral("son en-tête est abîmé"));
    if (version > backupVersion)
        refuse(QStringLiteral("elle a été faite par une version plus récente de Grille (format %1)")
                   .arg(version));
    // qUncompress checks the stream: a truncated or altered file gives nothing.
    const QByteArray json = qUncompress(bytes.mid(secondLine + 1));
    if (json.isEmpty())
        refuse(QStringLiteral("le fichier est tronqué ou abîmé"));
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        refuse(QStringLiteral("son contenu est abîmé"));
    const QJsonObject root = document.object();

    QStringList columns;
    for (const QJsonValue& name : root.value(QStringLiteral("colonnes")).toArray())
        columns << name.toString();
    // The columns must equal the current layout exactly, so a file whose skill or question count
    // differs is refused rather than mapped.
    if (columns != columnNames())
        refuse(QStringLiteral("ses colonnes ne sont pas celles d'une activité"));

    Backup backup;
    backup.made = QDateTime::fromString(root.value(QStringLiteral("creee")).toString(), Qt::ISODate);
    if (!backup.made.isValid())
        refuse(QStringLiteral("sa date est illisible"));
    backup.server = root.value(QStringLiteral("serveur")).toString();
    backup.database = root.value(QStringLiteral("base")).toString();
    const QJsonValue activities = root.value(QStringLiteral("activites"));
    if (!activities.isArray())
        refuse(QStringLiteral("la liste des activités manque"));
    QSet<QString> names;
    for (const QJsonValue& entry : activities.toArray()) {
        ActivityBackup activity;
        activity.name = entry.toObject().value(QStringLiteral("nom")).toString();
        // Names must pass plainidentifier because they become table names in statements.
        // Duplicates are refused because both would restore into one table.
        if (!plainidentifier(activity.name))
            refuse(QStringLiteral("le nom d'activité « %1 » n'est pas un nom de table valide")
                       .arg(activity.name));
        if (names.contains(activity.name))
            refuse(QStringLiteral("l'activité « %1 » y figure deux fois").arg(activity.name));
        names.insert(activity.name);
        QSet<QString> surnames;
        for (const QJsonValue& row : entry.toObject().value(QStringLiteral("eleves")).toArray()) {
            const QJsonArray values = row.toArray();
            // Checking the count first guarantees cells[0] exists for the name checks below.
            if (values.size() != columns.size())
                refuse(QStringLiteral("une ligne de l'activité « %1 » n'a pas %2 colonnes")
                           .arg(activity.name)
                           .arg(columns.size()));
            QStringList cells;
            for (qsizetype c = 0; c < values.size(); ++c) {
                if (!values[c].isString())
                    refuse(QStringLiteral("une ligne de l'activité « %1 » contient autre chose que du texte")
                               .arg(activity.name));
                const QString text = values[c].toString();
                // Length is counted by servercharacters and compared with the width the creation
                // statement gives that column: a 5-character C1 exceeds 4.
                if (servercharacters(text) > columnWidth(static_cast<int>(c)))
                    refuse(
                        QStringLiteral("dans l'activité « %1 », la colonne %2 de l'élève « %3 » dépasse %4 "
                                       "caractères")
                            .arg(activity.name, columns[c], values[0].toString())
                            .arg(columnWidth(static_cast<int>(c))));
                cells << text;
            }
            // The surname is the row's key within an activity: it must be present and must not
            // repeat.
            if (cells[0].isEmpty())
                refuse(QStringLiteral("un élève de l'activité « %1 » n'a pas de nom").arg(activity.name));
            if (surnames.contains(cells[0]))
                refuse(QStringLiteral("l'élève « %1 » figure deux fois dans l'activité « %2 »")
                           .arg(cells[0], activity.name));
            surnames.insert(cells[0]);
            activity.students << storedstudent(cells);
        }
        backup.activities << activity;
    }
    return backup;
}

QStringList activityTables(ResultsDatabase& database) {
    QStringList tables;
    for (const QStringList& row : database.query(showtablesstatement()))
        if (plainidentifier(row.value(0)))
            tables << row.value(0);
    return tables;
}

Backup readBackup(ResultsDatabase& database, const std::function<void(int, int)>& progress) {
    Backup backup;
    // The stamp is taken in UTC before any table is read.
    backup.made = QDateTime::currentDateTimeUtc();
    const QStringList tables = activityTables(database);
    int done = 0;
    for (const QString& table : tables) {
        ActivityBackup activity;
        activity.name = table;
        try {
            for (const QStringList& row : database.query(contentsstatement(table)))
                activity.students << storedstudent(row);
            backup.activities << activity;
        } catch (const DatabaseFailure& failure) {
            // A table of another shape is no activity; a session that is lost ends the backup.
            if (failure.step() == DatabaseFailure::Step::Ping || failure.timedOut())
                throw;
        }
        // Progress counts every table, a skipped one included, so it ends at tables.size().
        if (progress)
            progress(++done, static_cast<int>(tables.size()));
    }
    return backup;
}

void restoreActivity(ResultsDatabase& database, const ActivityBackup& activity) {
    if (!plainidentifier(activity.name))
        throw Failure(badactivitymessage(activity.name));
    // Values in the insert statements go through the database's own escaping.
    const Escape quote = [&database](const QString& value) { return database.escape(value); };
    const QStringList tables = activityTables(database);
    const bool exists = tables.contains(activity.name);
    // An existing activity is filled beside itself under freshName and stays untouched until the
    // replacement is complete; a new one is filled in place.
    const QString target = exists ? freshName(activity.name) : activity.name;
    // A table that already bears the fresh name is dropped before creation.
    if (exists && tables.contains(target))
        database.execute(dropstatement(target));
    database.execute(creationstatement(target));
    try {
        for (const StudentValues& student : activity.students)
            database.execute(insertstatement(target, student, quote));
    } catch (...) {
        // The half-filled table goes; an activity replaced stays as it was.
        try {
            // Only a Failure from this drop is swallowed, so the exception rethrown is the one
            // from the inserts.
            database.execute(dropstatement(target));
        } catch (const Failure&) {
        }
        throw;
    }
    if (exists) {
        // The prefix has 16 characters, so with the name cut to 48 the result stays within 64.
        const QString old = QStringLiteral("grille_ancienne_") + activity.name.left(64 - 16);
        // renamestatement gets the activity's name, old, and the filled table; the table under old
        // is dropped afterwards.
        database.execute(renamestatement(activity.name, old, target));
        database.execute(dropstatement(old));
    }
}

namespace {

// Quoted parts are literal. The same format names copies and parses them back, so only names
// matching it to the second count as automatic copies.
const QString copyFormat = QStringLiteral("'copie-'yyyy-MM-dd_HHmmss'.grille'");

} // namespace

QString automaticCopyName(const QDateTime& made) {
    return made.toString(copyFormat);
}

QStringList copiesToRemove(const QStringList& fileNames, const QDate& today) {
    constexpr qsizetype kept = 30;
    constexpr int months = 12;
    QList<QPair<QDateTime, QString>> copies;
    for (const QString& name : fileNames) {
        const QDateTime made = QDateTime::fromString(name, copyFormat);
        if (made.isValid())
            copies.append({made, name});
    }
    // Newest first, so the first copy seen in a month is that month's newest.
    std::sort(copies.begin(), copies.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The window covers twelve calendar months, the current one included: it starts on the first
    // of the month eleven months back.
    const QDate firstMonth = QDate(today.year(), today.month(), 1).addMonths(-(months - 1));
    QSet<QString> monthsSeen;
    QStringList removed;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const QDate day = copies[i].first.date();
        const QString month = day.toString(QStringLiteral("yyyy-MM"));
        const bool newestOfItsMonth = day >= firstMonth && !monthsSeen.contains(month);
        monthsSeen.insert(month);
        // A copy stays if it is among the 30 newest or is the newest of a month in the window.
        // With 40 copies all in one month, the 10 oldest go. Names that do not parse are never
        // listed.
        if (i >= kept && !newestOfItsMonth)
            removed << copies[i].second;
    }
    return removed;
}
