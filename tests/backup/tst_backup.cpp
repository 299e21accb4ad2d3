// Backups of the grades against the test run's real MariaDB: every activity table is read, written
// to the file format and restored through the program's own statements; an activity replaced keeps
// its place, the others are untouched, and a class moves to another database through the file.
#include "app/tform2.h"
#include "db/backup.h"
#include "db/privateserver.h"
#include "db/resultsdatabase.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds a full student row for the activity tables. The first levelRows of the skillRows skill
// columns hold the level "PA" and the rest the number "12". The first three question columns hold
// "2,5" and the rest stay empty, so each row mixes texts, decimal commas and empty values.
StudentValues student(const QString& name, const QString& firstName, const QString& grade) {
    StudentValues values;
    values.nom = name;
    values.prenom = firstName;
    for (int k = 0; k < skillRows; ++k)
        values.c[k] = k < levelRows ? QStringLiteral("PA") : QStringLiteral("12");
    values.note = grade;
    for (int n = 0; n < questionCount; ++n)
        values.q[n] = n < 3 ? QStringLiteral("2,5") : QString();
    return values;
}

// Identity escape for insertstatement, used where the test's own values are inserted as they are;
// hostileTextsComeBackExactly passes database.escape instead.
const Escape plain = [](const QString& value) { return value; };

// Whether something listens at 127.0.0.1 on MariaDB's default port: the window would take it.
bool defaultPortTaken() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(3306);
    const bool taken = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return taken;
}

} // namespace

// One TestServer serves the whole run and is reached directly for setup and checks, while database
// is the program's own connection under test, reopened for every test.
class TestBackup : public QObject {
    Q_OBJECT

    TestServer server;
    // Reopened on "note" by init and closed by cleanup, so every test starts connected to an empty
    // default database.
    ResultsDatabase database;

    void openOn(const QString& name) {
        database.open(
            ConnectionRequest{QStringLiteral("127.0.0.1"), QStringLiteral("root"), QString(), name, {}}, {});
    }
    // Creates the table with the program's own creation statement, then inserts each student
    // unescaped; an empty list leaves an empty table with the activity's shape.
    void fill(const QString& table, const QList<StudentValues>& students) {
        server.query(creationstatement(table));
        for (const StudentValues& s : students)
            server.query(insertstatement(table, s, plain));
    }

private slots:
    // French is made the default locale because the expected status lines and prompts are French
    // texts with decimal commas. The whole run stops if the server gives a failure message.
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // annee2 is made by movesAClassToAnotherDatabase; dropping it here as well as every table
    // keeps each test independent of the order the tests run in.
    void init() {
        server.dropAllTables();
        server.query(QStringLiteral("DROP DATABASE IF EXISTS annee2"));
        openOn(QStringLiteral("note"));
    }
    void cleanup() { database.close(); }
    // Leaves the test server as empty as init would, annee2 included.
    void cleanupTestCase() {
        server.query(QStringLiteral("DROP DATABASE IF EXISTS annee2"));
        server.dropAllTables();
    }

    // Every activity table, each student's 66 columns; a table of another shape is left out.
    void readsEveryActivity() {
        // Two student rows in tpn1, an empty tpn2 and a table "autre" whose single INT column is
        // not an activity's shape.
        fill(QStringLiteral("tpn1"),
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5")),
              student(QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("8"))});
        fill(QStringLiteral("tpn2"), {});
        server.query(QStringLiteral("CREATE TABLE autre (x INT)"));
        QList<QPair<int, int>> steps;
        const Backup backup =
            readBackup(database, [&](int done, int total) { steps << qMakePair(done, total); });
        // Progress is reported once per table listed, "autre" included, so the total is 3 although
        // only two activities come out.
        QCOMPARE(steps, (QList<QPair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        QCOMPARE(backup.activities.size(), 2);
        QCOMPARE(backup.activities[0].name, QStringLiteral("tpn1"));
        QCOMPARE(backup.activities[1].name, QStringLiteral("tpn2"));
        QCOMPARE(backup.activities[0].students.size(), 2);
        // The first student read must equal the row the server stores for Dupont, column for
        // column, so no column is lost or reordered on reading.
        QCOMPARE(tableRowOf(backup.activities[0].students[0]),
                 server.storedRow(QStringLiteral("tpn1"), "Dupont"));
    }

    // A restore over the same database: the activity replaced holds the file's students again, an
    // activity not in the file is untouched, a missing one is created.
    void restoresThroughTheProgramsStatements() {
        fill(QStringLiteral("tpn1"),
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5"))});
        fill(QStringLiteral("tpn2"),
             {student(QStringLiteral("Petit"), QStringLiteral("Zoé"), QStringLiteral("15"))});
        // The file captures the state before the changes below, so restoring it must undo each of
        // them.
        const QByteArray file = encodeBackup(readBackup(database));
        // After the backup: a grade changed, a student added, an activity dropped, another made.
        server.query(QStringLiteral("UPDATE tpn1 SET note=\"3\" WHERE Nom=\"Dupont\""));
        server.query(insertstatement(
            QStringLiteral("tpn1"),
            student(QStringLiteral("Nouveau"), QStringLiteral("Léo"), QStringLiteral("9")), plain));
        server.query(QStringLiteral("DROP TABLE tpn2"));
        fill(QStringLiteral("tpn3"),
             {student(QStringLiteral("Garde"), QStringLiteral("Ana"), QStringLiteral("11"))});
        // The statementSent hook records every statement sent while restoring. It is cleared
        // before the lambda returns because it captures the lambda's local list by reference. The
        // checks below accept, for a replaced activity, only a RENAME that swaps tpn1 aside to
        // grille_ancienne_tpn1 and grille_restauration_tpn1 into its place.
        const QStringList sent = [&] {
            QStringList texts;
            database.statementSent = [&](const QString& s) { texts << s; };
            for (const ActivityBackup& activity : decodeBackup(file).activities)
                restoreActivity(database, activity);
            database.statementSent = nullptr;
            return texts;
        }();
        // tpn2 is back although it was dropped, and tpn3, not in the file, still exists.
        QCOMPARE(server.tables(), (QStringList{"tpn1", "tpn2", "tpn3"}));
        // The added student "Nouveau" is gone and Dupont's grade is back from "3" to "12,5": the
        // table holds exactly the file's rows.
        QCOMPARE(server.query(QStringLiteral("SELECT Nom, note FROM tpn1")), (Rows{{"Dupont", "12,5"}}));
        QCOMPARE(server.query(QStringLiteral("SELECT Nom, note FROM tpn2")), (Rows{{"Petit", "15"}}));
        QCOMPARE(server.query(QStringLiteral("SELECT Nom, note FROM tpn3")), (Rows{{"Garde", "11"}}));
        // Only the program's own statements were sent: creation, insert, rename, drop, listing.
        for (const QString& statement : sent)
            QVERIFY2(statement.startsWith(QStringLiteral("CREATE TABLE ")) ||
                         statement.startsWith(QStringLiteral("INSERT INTO ")) ||
                         statement.startsWith(QStringLiteral("RENAME TABLE tpn1 TO grille_ancienne_tpn1, "
                                                             "grille_restauration_tpn1 TO tpn1")) ||
                         statement.startsWith(QStringLiteral("DROP TABLE ")) ||
                         statement == showtablesstatement(),
                     qPrintable(statement));
    }

    // Values that need escaping come back exactly: quotes, backslashes, accents.
    void hostileTextsComeBackExactly() {
        // Names with double quotes, a trailing backslash, a single quote and accents; question 5
        // holds a backslash followed by a double quote.
        StudentValues odd =
            student(QStringLiteral("O\"Brien\\"), QStringLiteral("É'lo\"ïse"), QStringLiteral("10"));
        odd.q[5] = QStringLiteral("\\\"");
        server.query(creationstatement(QStringLiteral("tpn1")));
        // Inserted through the program's own escape so the server stores the texts exactly; the
        // round trip is then compared against tableRowOf(odd), not against the server's earlier
        // row.
        server.query(insertstatement(QStringLiteral("tpn1"), odd,
                                     [&](const QString& value) { return database.escape(value); }));
        const QByteArray file = encodeBackup(readBackup(database));
        // With every table dropped, tpn1 is rebuilt from the decoded file alone.
        server.dropAllTables();
        restoreActivity(database, decodeBackup(file).activities.front());
        QCOMPARE(server.query(QStringLiteral("SELECT * FROM tpn1")), Rows{tableRowOf(odd)});
    }

    // A class moves to another database through the file, as from the private server to a school's.
    void movesAClassToAnotherDatabase() {
        fill(QStringLiteral("tpn1"),
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5")),
              student(QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("8"))});
        const QByteArray file = encodeBackup(readBackup(database));
        // The first connection is closed before annee2 is made and opened, so the restore can only
        // go through the new connection.
        database.close();
        // utf8mb4 lets annee2 store the accented names exactly as in "note".
        server.query(QStringLiteral("CREATE DATABASE annee2 CHARACTER SET utf8mb4"));
        openOn(QStringLiteral("annee2"));
        for (const ActivityBackup& activity : decodeBackup(file).activities)
            restoreActivity(database, activity);
        // Whole rows of both databases are compared, sorted by Nom, while note.tpn1 still holds
        // the original.
        QCOMPARE(server.query(QStringLiteral("SELECT * FROM annee2.tpn1 ORDER BY Nom")),
                 server.query(QStringLiteral("SELECT * FROM note.tpn1 ORDER BY Nom")));
        // Exactly two rows, so nothing was duplicated on the way.
        QCOMPARE(server.query(QStringLiteral("SELECT COUNT(*) FROM annee2.tpn1")), (Rows{{"2"}}));
    }
    // The window's two menu entries: the file holds every activity and the status line says so;
    // restoring shows what the file holds, asks before replacing an activity (No by default) and
    // leaves an activity the teacher keeps as it is.
    void backupAndRestoreFromTheWindow() {
        fill(QStringLiteral("tpn1"),
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5")),
              student(QStringLiteral("Martin"), QStringLiteral("Paul"), QStringLiteral("8"))});
        fill(QStringLiteral("tpn2"),
             {student(QStringLiteral("Petit"), QStringLiteral("Zoé"), QStringLiteral("15"))});
        // ScriptedPrompts answers the window's dialogs: files gives the paths for the file
        // dialogs, confirmations the answers to questions in the order asked, and shown and
        // messages record what was displayed.
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("notes.grille"));
        prompts.files.enqueue(path);
        form.sauvegardenotes->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        // The name offered in the save dialog carries today's date in ISO form.
        QCOMPARE(prompts.dialogs.last().directory,
                 QStringLiteral("notes-%1.grille").arg(QDate::currentDate().toString(Qt::ISODate)));
        // 3 students in total: 2 in tpn1 and 1 in tpn2.
        QCOMPARE(form.statusLine->text(),
                 QStringLiteral("Notes sauvegardées dans notes.grille : 2 activités, 3 élèves"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(decodeBackup(file.readAll()).activities.size(), 2);

        // Later: tpn1 changed, tpn2 changed too; tpn1 is replaced, tpn2 kept.
        server.query(QStringLiteral("DELETE FROM tpn1 WHERE Nom=\"Martin\""));
        // After these changes tpn1 has 1 student instead of 2, and tpn2's grade differs from the
        // file's.
        server.query(QStringLiteral("UPDATE tpn2 SET note=\"1\""));
        // Clears what the backup step recorded, so the counts and indexes below cover the restore
        // only.
        prompts.clear();
        prompts.files.enqueue(path);
        // Three answers taken in order; the last, false, is the one that leaves tpn2 as it is, as
        // the checks on tpn2 and on the status line show.
        prompts.confirmations << true << true << false;
        form.restaurationnotes->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(prompts.shown.size(), 4);
        // The summary names the database and counts the students per activity, with "élève" in the
        // singular for one.
        QVERIFY2(prompts.shown[1].contains(
                     QStringLiteral("(base « note ») : 2 activités.\ntpn1 (2 élèves), tpn2 (1 élève)")),
                 qPrintable(prompts.shown[1]));
        // The count in the database is 1 because Martin was deleted; the question defaults to No.
        QCOMPARE(prompts.shown[2],
                 QStringLiteral("confirm, default No: Restaurer les notes: L'activité tpn1 existe déjà "
                                "dans la base (1 élève). La remplacer par celle de la sauvegarde "
                                "(2 élèves) ?"));
        // Martin is back, from the file.
        QCOMPARE(server.query(QStringLiteral("SELECT Nom FROM tpn1 ORDER BY Nom")),
                 (Rows{{"Dupont"}, {"Martin"}}));
        // tpn2 keeps the grade changed after the backup, so the kept activity was not touched.
        QCOMPARE(server.query(QStringLiteral("SELECT note FROM tpn2")), (Rows{{"1"}}));
        QCOMPARE(form.statusLine->text(),
                 QStringLiteral("1 activité restaurée ; laissée(s) telle(s) quelle(s) : tpn2"));
    }

    // A year moves from the teacher's private server to another server (here the test run's, as a
    // school's would be) through a backup file, from the window's own menu entries.
    void movesAYearFromThePrivateServer() {
        // With MYSQL_TCP_PORT unset the window would connect to any server at the default port
        // instead of starting the private server.
        if (defaultPortTaken())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        // A temporary home for XDG_DATA_HOME and XDG_RUNTIME_DIR keeps the private server's files
        // out of the user's own folders.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray testPort = qgetenv("MYSQL_TCP_PORT");
        const QByteArray dataHome = qgetenv("XDG_DATA_HOME"), runtime = qgetenv("XDG_RUNTIME_DIR");
        for (const QString& name : {QStringLiteral("data"), QStringLiteral("run")})
            QVERIFY(QDir(home.path()).mkpath(name));
        // The runtime folder gets owner-only permissions, as the XDG base directory specification
        // requires of XDG_RUNTIME_DIR.
        QVERIFY(QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner |
                                                                                QFileDevice::WriteOwner |
                                                                                QFileDevice::ExeOwner));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/run")));
        // Without a port named and nothing at the default port, the window takes the private server.
        qunsetenv("MYSQL_TCP_PORT");
        // Runs on every exit, an early return from a failed QVERIFY included: it stops the private
        // server and puts the environment back, unsetting a variable that was unset before
        // (isNull) rather than leaving it empty.
        const auto restore = qScopeGuard([&] {
            PrivateServer().stop([] {});
            qputenv("MYSQL_TCP_PORT", testPort);
            dataHome.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", dataHome);
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
        });

        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        // The window really chose the private server.
        QVERIFY(form.database().privateServer());
        // The year is written through the window's own connection, so it exists only on the
        // private server.
        form.database().execute(creationstatement(QStringLiteral("tpn1")));
        form.database().execute(creationstatement(QStringLiteral("tpn2")));
        for (const StudentValues& s :
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5")),
              student(QStringLiteral("N'Diaye"), QStringLiteral("Aïssa"), QStringLiteral("17"))})
            form.database().execute(insertstatement(QStringLiteral("tpn1"), s, plain));
        form.database().execute(insertstatement(
            QStringLiteral("tpn2"),
            student(QStringLiteral("Petit"), QStringLiteral("Zoé"), QStringLiteral("9")), plain));
        // The rows read from the private server are what the test server must hold after the
        // restore.
        const ResultRows tpn1 = form.database().query(QStringLiteral("SELECT * FROM tpn1 ORDER BY Nom"));
        const ResultRows tpn2 = form.database().query(QStringLiteral("SELECT * FROM tpn2 ORDER BY Nom"));
        QTemporaryDir stick;
        const QString path = stick.filePath(QStringLiteral("annee.grille"));
        prompts.files.enqueue(path);
        form.sauvegardenotes->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));

        // The other server: the window closes its connection and connects there.
        click(form.Button_close);
        qputenv("MYSQL_TCP_PORT", testPort);
        prompts.clear();
        connectWindow(form, prompts);
        QVERIFY(!form.database().privateServer());
        prompts.files.enqueue(path);
        // A single answer: neither activity exists on the test server, so no replacement question
        // is expected.
        prompts.confirmations << true;
        form.restaurationnotes->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(form.statusLine->text(), QStringLiteral("2 activités restaurées"));
        QCOMPARE(server.query(QStringLiteral("SELECT * FROM tpn1 ORDER BY Nom")), tpn1);
        QCOMPARE(server.query(QStringLiteral("SELECT * FROM tpn2 ORDER BY Nom")), tpn2);
        // Guards the comparisons above from passing on empty results.
        QCOMPARE(tpn1.size(), 2);
    }

    // A file that is no backup is refused with its reason and nothing changes.
    void refusedFileWritesNothing() {
        fill(QStringLiteral("tpn1"),
             {student(QStringLiteral("Dupont"), QStringLiteral("Léa"), QStringLiteral("12,5"))});
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("faux.grille"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // SQL text, not a backup: it must be refused without being run.
        file.write("DROP TABLE tpn1;\n");
        file.close();
        QStringList sent;
        // Records any statement sent during the refused restore; none may reach the server.
        form.database().statementSent = [&](const QString& s) { sent << s; };
        prompts.files.enqueue(path);
        form.restaurationnotes->trigger();
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral(
                     "Ce fichier n'est pas une sauvegarde de notes utilisable : ce n'est pas un "
                     "fichier de sauvegarde de Grille. Rien n'a été restauré.")});
        QVERIFY(sent.isEmpty());
        // tpn1 survives the DROP TABLE written in the file.
        QCOMPARE(server.tables(), QStringList{QStringLiteral("tpn1")});
    }
};

// A full test application, because the tests build the window and its widgets.
QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
