// The backup file's format without a server: what is written reads back the same, and every file
// that is not a whole, valid backup is refused with its reason before anything is restored.
#include "common/failure.h"
#include "db/backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Fills each skill column below levelRows with a level code and the rest with "10", and every
// odd-indexed question with "1,5" while even ones stay empty, so that one row carries both filled
// and empty cells through the round trip.
StudentValues student(const QString& name, const QString& firstName, const QString& grade) {
    StudentValues values;
    values.nom = name;
    values.prenom = firstName;
    for (int k = 0; k < skillRows; ++k)
        values.c[k] = k < levelRows ? QStringLiteral("TA") : QStringLiteral("10");
    values.note = grade;
    for (int n = 0; n < questionCount; ++n)
        values.q[n] = n % 2 ? QStringLiteral("1,5") : QString();
    return values;
}

// Two activities: one with two students, and one with an accented name and no students, so that
// the round trip also covers an empty student list and non-ASCII table names; the fixed UTC time
// lets made compare exactly.
Backup sample() {
    Backup backup;
    backup.made = QDateTime(QDate(2026, 12, 12), QTime(14, 3), Qt::UTC);
    backup.server = QStringLiteral("127.0.0.1");
    backup.database = QStringLiteral("note");
    backup.activities
        << ActivityBackup{QStringLiteral("tpn1"),
                          {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5")),
                           student(QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("8"))}}
        << ActivityBackup{QStringLiteral("tp_équilibre"), {}};
    return backup;
}

// The JSON inside a backup, for files the test alters.
QJsonObject contents(const QByteArray& file) {
    // The body starts after the second newline: in "GRILLE-SAUVEGARDE\n1\n" the first '\n' is at
    // 17 and the second at 19, so the body starts at 20. What follows is uncompressed and parsed
    // as one JSON object.
    const qsizetype body = file.indexOf('\n', file.indexOf('\n') + 1) + 1;
    return QJsonDocument::fromJson(qUncompress(file.mid(body))).object();
}

// Rebuilds a file with the format-1 header and freshly compressed JSON, so that an altered
// document gets past the header and compression checks and reaches the content checks.
QByteArray withContents(const QJsonObject& root) {
    return QByteArrayLiteral("GRILLE-SAUVEGARDE\n1\n") + qCompress(QJsonDocument(root).toJson());
}

// Each level is taken out as a copy, changed, and written back from the inside out; without the
// write-backs the change would stay in a temporary. The root comes by value, so the caller's
// document is unchanged. As the expected reasons show, column 0 holds the name and column 20 holds
// Q1.
QJsonObject withFirstRowCell(QJsonObject root, int column, const QJsonValue& value) {
    QJsonArray activities = root[QStringLiteral("activites")].toArray();
    QJsonObject first = activities[0].toObject();
    QJsonArray rows = first[QStringLiteral("eleves")].toArray();
    QJsonArray row = rows[0].toArray();
    row[column] = value;
    rows[0] = row;
    first[QStringLiteral("eleves")] = rows;
    activities[0] = first;
    root[QStringLiteral("activites")] = activities;
    return root;
}

} // namespace

// The backup format is only encoded and decoded in memory, so no server or file is involved.
class TestUnitBackup : public QObject {
    Q_OBJECT

private slots:
    // Martin is the second student, so this also checks that row order is kept, and the empty
    // second activity checks that an activity without rows survives.
    void roundTrip() {
        const Backup written = sample();
        const QByteArray file = encodeBackup(written);
        QVERIFY(file.startsWith("GRILLE-SAUVEGARDE\n1\n"));
        const Backup read = decodeBackup(file);
        QCOMPARE(read.made, written.made);
        QCOMPARE(read.server, written.server);
        QCOMPARE(read.database, written.database);
        QCOMPARE(read.activities.size(), 2);
        QCOMPARE(read.activities[0].name, QStringLiteral("tpn1"));
        QCOMPARE(read.activities[1].name, QStringLiteral("tp_équilibre"));
        QCOMPARE(read.activities[1].students.size(), 0);
        QCOMPARE(read.activities[0].students.size(), 2);
        const StudentValues& martin = read.activities[0].students[1];
        QCOMPARE(martin.nom, QStringLiteral("Martin"));
        QCOMPARE(martin.prenom, QStringLiteral("Paul"));
        QCOMPARE(martin.note, QStringLiteral("8"));
        QCOMPARE(martin.c, written.activities[0].students[1].c);
        QCOMPARE(martin.q, written.activities[0].students[1].q);
    }

    // Each row pairs a file with the reason that must appear in the refusal. Every altered file
    // starts from the same good backup, so each one differs from a valid file in a single respect.
    void refused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray good = encodeBackup(sample());
        const QJsonObject root = contents(good);
        QTest::newRow("another file") << QByteArrayLiteral("PK\x03\x04 a workbook")
                                      << "ce n'est pas un fichier de sauvegarde de Grille";
        QTest::newRow("empty") << QByteArray() << "ce n'est pas un fichier de sauvegarde de Grille";
        // The number on the second header line is the format: 2 is a newer one, and a word there
        // is a damaged header.
        QTest::newRow("newer format") << QByteArray(good).replace("\n1\n", "\n2\n")
                                      << "elle a été faite par une version plus récente de Grille (format 2)";
        QTest::newRow("header damaged")
            << QByteArray(good).replace("\n1\n", "\nun\n") << "son en-tête est abîmé";
        // Dropping the last 10 bytes keeps the header intact but breaks the compressed body.
        QTest::newRow("truncated") << good.left(good.size() - 10) << "le fichier est tronqué ou abîmé";
        // The header and the compression are valid here, but the uncompressed text is not JSON.
        QTest::newRow("not JSON") << QByteArrayLiteral("GRILLE-SAUVEGARDE\n1\n") +
                                         qCompress("DROP TABLE tpn1;")
                                  << "son contenu est abîmé";
        // An activity name is checked as a table name before anything else is read from it, so a
        // name with a space and a semicolon is refused.
        QJsonObject hostileName = root;
        QJsonArray activities = hostileName[QStringLiteral("activites")].toArray();
        QJsonObject first = activities[0].toObject();
        first[QStringLiteral("nom")] = QStringLiteral("tpn1; DROP TABLE tpn2");
        activities[0] = first;
        hostileName[QStringLiteral("activites")] = activities;
        QTest::newRow("a table name the program refuses")
            << withContents(hostileName)
            << "le nom d'activité « tpn1; DROP TABLE tpn2 » n'est pas un nom de table valide";
        // "Dupont-de-la-Fontaine-Moreau" has 28 characters, 8 more than the name column takes.
        QTest::newRow("a name too long for its column")
            << withContents(withFirstRowCell(root, 0, QStringLiteral("Dupont-de-la-Fontaine-Moreau")))
            << "dans l'activité « tpn1 », la colonne Nom de l'élève « Dupont-de-la-Fontaine-Moreau » dépasse "
               "20 "
               "caractères";
        // "1234567" has 7 characters, one more than the 6 that Q1 takes.
        QTest::newRow("a grade too long for its column")
            << withContents(withFirstRowCell(root, 20, QStringLiteral("1234567")))
            << "dans l'activité « tpn1 », la colonne Q1 de l'élève « Dupont » dépasse 6 caractères";
        // Column 19 lies between the skills and Q1. A JSON number there is refused even though it
        // looks like a mark, because every cell must be a string.
        QTest::newRow("a number where a text goes")
            << withContents(withFirstRowCell(root, 19, 12.5))
            << "une ligne de l'activité « tpn1 » contient autre chose que du texte";
        QTest::newRow("a student without a name") << withContents(withFirstRowCell(root, 0, QString()))
                                                  << "un élève de l'activité « tpn1 » n'a pas de nom";
        // Renaming Dupont to Martin leaves two rows with the same name in one activity.
        QTest::newRow("the same student twice")
            << withContents(withFirstRowCell(root, 0, QStringLiteral("Martin")))
            << "l'élève « Martin » figure deux fois dans l'activité « tpn1 »";
        // A row with only a name is refused: each row must hold all 66 cells.
        QJsonObject shortRow = root;
        QJsonArray shortActivities = shortRow[QStringLiteral("activites")].toArray();
        QJsonObject shortFirst = shortActivities[0].toObject();
        shortFirst[QStringLiteral("eleves")] = QJsonArray{QJsonArray{QStringLiteral("Dupont")}};
        shortActivities[0] = shortFirst;
        shortRow[QStringLiteral("activites")] = shortActivities;
        QTest::newRow("a row of the wrong width")
            << withContents(shortRow) << "une ligne de l'activité « tpn1 » n'a pas 66 colonnes";
        // The first activity is appended again, so the same table name appears twice.
        QJsonObject twice = root;
        QJsonArray both = twice[QStringLiteral("activites")].toArray();
        both.append(both[0]);
        twice[QStringLiteral("activites")] = both;
        QTest::newRow("an activity twice") << withContents(twice) << "l'activité « tpn1 » y figure deux fois";
        QJsonObject otherColumns = root;
        otherColumns[QStringLiteral("colonnes")] = QJsonArray{QStringLiteral("Nom")};
        QTest::newRow("other columns")
            << withContents(otherColumns) << "ses colonnes ne sont pas celles d'une activité";
    }
    // Every refusal must be a Failure whose message wraps the reason in the same sentence; if
    // decodeBackup returns at all, the row fails.
    void refused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        try {
            decodeBackup(file);
            QFAIL("the file was accepted");
        } catch (const Failure& failure) {
            QCOMPARE(
                failure.message(),
                QStringLiteral("Ce fichier n'est pas une sauvegarde de notes utilisable : %1. Rien n'a été "
                               "restauré.")
                    .arg(reason));
        }
    }
    // The time 14:03:07 becomes "140307" after the dashed date and an underscore.
    void copyName() {
        QCOMPARE(automaticCopyName(QDateTime(QDate(2026, 12, 12), QTime(14, 3, 7))),
                 QStringLiteral("copie-2026-12-12_140307.grille"));
    }

    // The newest 30 copies stay, and the newest of each of the last 12 months; nothing else of the
    // folder is touched.
    void copiesKept_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("removed");
        // Every copy is made at 17:30, so names differ only by their day.
        const auto day = [](int y, int m, int d) {
            return automaticCopyName(QDateTime(QDate(y, m, d), QTime(17, 30)));
        };
        QStringList ten;
        for (int d = 1; d <= 10; ++d)
            ten << day(2026, 12, d);
        // Ten copies are fewer than the 30 newest, so nothing is removed.
        QTest::newRow("ten copies") << ten << QDate(2026, 12, 10) << QStringList();
        // The last five days of November plus all 30 days of December make 35 copies. December's
        // 30 fill the newest 30, November's 30th stays as the newest of its month, and the 26th to
        // the 29th go, listed newest first.
        QStringList daily;
        for (int d = 26; d <= 30; ++d)
            daily << day(2026, 11, d);
        for (int d = 1; d <= 30; ++d)
            daily << day(2026, 12, d);
        QTest::newRow("35 daily copies: November keeps its last day")
            << daily << QDate(2026, 12, 30)
            << QStringList{day(2026, 11, 29), day(2026, 11, 28), day(2026, 11, 27), day(2026, 11, 26)};
        // December's 30 daily copies, the 15th of each earlier month of the same year, and the
        // 15th of every month of the year before. All twelve of the older ones go, even its
        // December, so the twelve months kept are those up to and including today's month.
        QStringList year = daily.mid(5);
        QStringList older;
        for (int m = 1; m <= 11; ++m)
            year << day(2026, m, 15);
        for (int m = 12; m >= 1; --m) {
            year << day(2025, m, 15);
            older << day(2025, m, 15);
        }
        QTest::newRow("monthly copies older than a year go") << year << QDate(2026, 12, 30) << older;
        // Names that are not automatic copy names are left out of the result, even when they start
        // like one; what is removed is the same as with the daily copies alone.
        QStringList others = daily;
        others << QStringLiteral("notes.grille") << QStringLiteral("copie-abimee.grille")
               << QStringLiteral("copie-2026-11-01_120000.grille.tmp");
        QTest::newRow("other files untouched")
            << others << QDate(2026, 12, 30)
            << QStringList{day(2026, 11, 29), day(2026, 11, 28), day(2026, 11, 27), day(2026, 11, 26)};
    }
    void copiesKept() {
        QFETCH(QStringList, files);
        QFETCH(QDate, today);
        QFETCH(QStringList, removed);
        // The lists are compared as they are, so the order of removal, newest first, is part of
        // the rule.
        QCOMPARE(copiesToRemove(files, today), removed);
    }
};

QTEST_GUILESS_MAIN(TestUnitBackup)
#include "tst_unitbackup.moc"
