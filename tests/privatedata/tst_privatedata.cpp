// The private results server's folders, accounts and data folder, against real mariadbd processes:
// a folder reached through one that other accounts can change is refused (a link another account
// planted there, a shared folder without its sticky bit) and a shared sticky folder is used where
// the folder in it is the teacher's; the installer's accounts for the network are removed, from a
// fresh data folder and from one of an earlier version; a damaged data folder is refused and left
// as it is, never replaced by an empty one.
#include "common/failure.h"
#include "db/privateserver.h"
#include "privatetesting.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uid_t daemonUid() {
    const passwd* entry = getpwnam("daemon");
    return entry ? entry->pw_uid : 1;
}

QStringList asNobody(const QStringList& command) {
    return QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")} +
           command;
}

bool makeFolder(const QString& path, mode_t mode) {
    return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Every entry under `root`, links not followed: its path, mode and owner.
QStringList tree(const QString& root) {
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        entries << QStringLiteral("%1 %2 %3").arg(path).arg(st.st_mode, 0, 8).arg(st.st_uid);
    }
    entries.sort();
    return entries;
}

// The files of a data folder: each one's path and size, and its contents, except the Aria log's
// (aria_log_control, aria_log.*), which the server stamps at any start, before InnoDB looks at
// its own files.
QStringList dataFiles(const QString& data) {
    QStringList entries;
    QDirIterator it(data, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QByteArray digest;
        if (!it.fileName().startsWith(QLatin1String("aria_log")) && file.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(path.mid(data.size()))
                       .arg(it.fileInfo().size())
                       .arg(QString::fromLatin1(digest));
    }
    entries.sort();
    return entries;
}

QString sharedMessage(const QString& shared, const QString& entry) {
    return QStringLiteral("D'autres comptes que le vôtre peuvent modifier le dossier %1 : le serveur de "
                          "résultats privé n'utilise pas %2, qui s'y trouve. Retirez-leur le droit "
                          "d'écrire dans %1, ou donnez à XDG_DATA_HOME et XDG_RUNTIME_DIR des dossiers "
                          "à vous.")
        .arg(shared, entry);
}

QString stickyMessage(const QString& shared, const QString& entry, const QString& account) {
    return QStringLiteral("%2 appartient au compte « %3 », dans le dossier partagé %1 : le serveur de "
                          "résultats privé ne l'utilise pas. Donnez à XDG_DATA_HOME et "
                          "XDG_RUNTIME_DIR des dossiers à vous.")
        .arg(shared, entry, account);
}

enum class Shared {
    LinkToOthersFolder,
    LinkToTeachersFolder,
    DataHomeInside,
    RuntimeInside,
    OthersFolderInSticky,
    OthersLinkInSticky
};

enum class Damage {
    NoSystemDatabase,
    EmptySystemDatabase,
    NoRedoLog,
    OverwrittenRedoLog,
    TruncatedTablespace,
    OverwrittenTablespace
};

} // namespace

class TestPrivateData : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    quint16 idlePort = 0; // the default port of these tests: nothing listens there
    // A data folder of the private server holding three students, copied for each damage.
    std::unique_ptr<QTemporaryDir> pristine;

    PrivateServer server() const { return PrivateServer(ServerPrograms{}, idlePort); }
    // The failure message of connecting with the defaults, or an empty text when it succeeded.
    QString refusal() {
        try {
            server().locate(QStringLiteral("127.0.0.1"), noWait);
        } catch (const Failure& failure) {
            return failure.message();
        }
        return {};
    }
    // The private server's socket; a failure fails the current test with its message.
    QByteArray socket() {
        try {
            return server().locate(QStringLiteral("127.0.0.1"), noWait).socket;
        } catch (const Failure& failure) {
            QTest::qFail(qPrintable(failure.message()), __FILE__, __LINE__);
        }
        return {};
    }
    void useFolders(const QString& dataHome, const QString& runtime) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }

private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        // Other accounts reach the test's folders; only the server's own keep them out.
        QVERIFY(makeFolder(temp->path(), 0755));
        const QString dataHome = temp->path() + QStringLiteral("/données");
        const QString runtime = temp->path() + QStringLiteral("/run");
        QVERIFY(makeFolder(dataHome, 0755));
        QVERIFY(makeFolder(runtime, 0755));
        useFolders(dataHome, runtime);
        qunsetenv("MYSQL_TCP_PORT");
        idlePort = freePort();
    }
    void cleanup() {
        QVERIFY(server().stop(noWait));
        for (const pid_t pid : serversNaming(temp->path())) {
            kill(pid, SIGKILL);
            waitGone(pid);
        }
        temp.reset();
    }
    void cleanupTestCase() { pristine.reset(); }

    // Reached through a folder that another account can write in (without the sticky bit), or
    // through one that is theirs in a shared sticky folder: refused, naming the folder; the folder
    // a planted link points to keeps its mode and stays empty, nothing is made, no server starts.
    void sharedFolderRefused_data() {
        QTest::addColumn<int>("layout");
        QTest::newRow("link planted by another account, to a third account's folder")
            << int(Shared::LinkToOthersFolder);
        QTest::newRow("link planted by another account, to a folder of the teacher")
            << int(Shared::LinkToTeachersFolder);
        QTest::newRow("data folder inside a shared folder") << int(Shared::DataHomeInside);
        QTest::newRow("runtime folder inside a shared folder") << int(Shared::RuntimeInside);
        QTest::newRow("another account's folder in a sticky shared folder")
            << int(Shared::OthersFolderInSticky);
        QTest::newRow("another account's link in a sticky shared folder") << int(Shared::OthersLinkInSticky);
    }
    void sharedFolderRefused() {
        QFETCH(int, layout);
        const QString shared = temp->path() + QStringLiteral("/partagé");
        const QString sticky = temp->path() + QStringLiteral("/commun");
        const QString target = temp->path() + QStringLiteral("/autre");
        QVERIFY(makeFolder(shared, 0777));
        QVERIFY(makeFolder(sticky, 01777));
        QVERIFY(makeFolder(target, 0755));
        const QString runtime = temp->path() + QStringLiteral("/run");
        QString expected;
        switch (Shared(layout)) {
        case Shared::LinkToOthersFolder:
        case Shared::LinkToTeachersFolder: {
            if (Shared(layout) == Shared::LinkToOthersFolder)
                QCOMPARE(::chown(QFile::encodeName(target).constData(), daemonUid(), daemonUid()), 0);
            const QString link = shared + QStringLiteral("/grille");
            const ProcessResult planted =
                run(QStringLiteral("setpriv"),
                    asNobody({QStringLiteral("ln"), QStringLiteral("-s"), target, link}));
            QVERIFY2(planted.code == 0, qPrintable(planted.err));
            useFolders(shared, runtime);
            expected = sharedMessage(shared, link);
            break;
        }
        case Shared::DataHomeInside:
            QVERIFY(makeFolder(shared + QStringLiteral("/données"), 0755));
            useFolders(shared + QStringLiteral("/données"), runtime);
            expected = sharedMessage(shared, shared + QStringLiteral("/données"));
            break;
        case Shared::RuntimeInside:
            QVERIFY(makeFolder(shared + QStringLiteral("/run"), 0700));
            useFolders(temp->path() + QStringLiteral("/données"), shared + QStringLiteral("/run"));
            expected = sharedMessage(shared, shared + QStringLiteral("/run"));
            break;
        case Shared::OthersFolderInSticky:
        case Shared::OthersLinkInSticky: {
            const QString entry = sticky + QStringLiteral("/prof");
            const QStringList command =
                Shared(layout) == Shared::OthersFolderInSticky
                    ? QStringList{QStringLiteral("mkdir"), entry}
                    : QStringList{QStringLiteral("ln"), QStringLiteral("-s"), target, entry};
            const ProcessResult made = run(QStringLiteral("setpriv"), asNobody(command));
            QVERIFY2(made.code == 0, qPrintable(made.err));
            useFolders(entry, runtime);
            expected = stickyMessage(sticky, entry, QStringLiteral("nobody"));
            break;
        }
        }
        const QStringList before = tree(temp->path());

        QCOMPARE(refusal(), expected);
        QCOMPARE(tree(temp->path()), before);
        QCOMPARE(modeOf(target), mode_t(0755));
        QVERIFY(QDir(target).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});
    }

    // A shared sticky folder such as /tmp holds the teacher's own folders: the server starts there,
    // its folders of mode 0700, and keeps the rows written.
    void stickySharedFolderUsed() {
        const QString sticky = temp->path() + QStringLiteral("/commun");
        QVERIFY(makeFolder(sticky, 01777));
        QVERIFY(makeFolder(sticky + QStringLiteral("/exécution"), 0700));
        useFolders(sticky + QStringLiteral("/prof"), sticky + QStringLiteral("/exécution"));
        const QByteArray place = socket();
        QCOMPARE(QString::fromLocal8Bit(place), sticky + QStringLiteral("/exécution/grille/mariadb.sock"));
        writeStudents(place, 2);
        QCOMPARE(students(place), expectedStudents(2));
        for (const QString& folder :
             {sticky + QStringLiteral("/prof"), sticky + QStringLiteral("/prof/grille"),
              sticky + QStringLiteral("/prof/grille/mariadb/data"),
              sticky + QStringLiteral("/exécution/grille")})
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder));
        QCOMPARE(modeOf(sticky), mode_t(01777));
    }

    // The installer gives root an empty password at 127.0.0.1, ::1 and the computer's name too:
    // after a start only the socket's account (and the server's own system account) remain, on a
    // fresh data folder as on one an earlier version initialised.
    void networkAccountsRemoved_data() {
        QTest::addColumn<bool>("earlierVersion");
        QTest::newRow("first start") << false;
        QTest::newRow("data folder of an earlier version") << true;
    }
    void networkAccountsRemoved() {
        QFETCH(bool, earlierVersion);
        PrivateServer s = server();
        if (earlierVersion) {
            QVERIFY(makeFolder(s.tmpFolder(), 0700));
            QStringList arguments{
                QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + s.dataFolder(),
                QStringLiteral("--tmpdir=") + s.tmpFolder(),
                QStringLiteral("--auth-root-authentication-method=normal"), QStringLiteral("--skip-test-db")};
            if (geteuid() == 0)
                arguments.insert(1, QStringLiteral("--user=root"));
            const ProcessResult installed = run(QStringLiteral("mariadb-install-db"), arguments);
            QVERIFY2(installed.code == 0, qPrintable(installed.out + installed.err));
        }
        Client client(socket());
        QVERIFY2(client.ok(), qPrintable(client.error));
        QCOMPARE(client.query(QStringLiteral("SELECT User, Host FROM mysql.user ORDER BY User, Host")),
                 (Rows{{QStringLiteral("mariadb.sys"), QStringLiteral("localhost")},
                       {QStringLiteral("root"), QStringLiteral("localhost")}}));
        QVERIFY2(client.error.isEmpty(), qPrintable(client.error));
    }

    // A data folder that holds data but cannot be used is refused with a message naming it and
    // what is wrong in it, and what to do; it stays as it was (same files, same contents but the
    // Aria log's), nothing is set aside, no empty database is made, no server runs.
    void damagedDataRefused_data() {
        QTest::addColumn<int>("damage");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("logged"); // what the server's log line says; empty: seen before it starts
        QTest::newRow("system database missing")
            << int(Damage::NoSystemDatabase) << "la base système « mysql » en est absente"
            << "";
        QTest::newRow("system database emptied")
            << int(Damage::EmptySystemDatabase)
            << "la base système « mysql » y est incomplète (ses tables des comptes manquent)"
            << "";
        QTest::newRow("redo log missing")
            << int(Damage::NoRedoLog) << "le journal de reprise d'InnoDB (ib_logfile0) en est absent"
            << "";
        QTest::newRow("redo log overwritten")
            << int(Damage::OverwrittenRedoLog) << "le journal de reprise d'InnoDB (ib_logfile0) y est abîmé"
            << "redo log";
        QTest::newRow("system tablespace truncated")
            << int(Damage::TruncatedTablespace)
            << "l'espace de tables système d'InnoDB (ibdata1) n'a plus sa taille : il a été tronqué"
            << "ibdata1' is of a different size";
        QTest::newRow("system tablespace overwritten")
            << int(Damage::OverwrittenTablespace)
            << "l'espace de tables système d'InnoDB (ibdata1) y est incohérent"
            << "has the wrong space ID";
    }
    void damagedDataRefused() {
        QFETCH(int, damage);
        QFETCH(QString, reason);
        QFETCH(QString, logged);
        PrivateServer s = server();
        const QString data = s.dataFolder();
        if (!pristine) {
            writeStudents(socket(), 3);
            QVERIFY(s.stop(noWait));
            pristine = std::make_unique<QTemporaryDir>();
            QCOMPARE(run(QStringLiteral("cp"), {QStringLiteral("-a"), data, pristine->path()}).code, 0);
            QVERIFY(QDir(data).removeRecursively());
        }
        QVERIFY(makeFolder(s.folder(), 0700));
        QCOMPARE(run(QStringLiteral("cp"),
                     {QStringLiteral("-a"), pristine->filePath(QStringLiteral("data")), data})
                     .code,
                 0);
        QFile file;
        switch (Damage(damage)) {
        case Damage::NoSystemDatabase:
            QVERIFY(QDir(data + QStringLiteral("/mysql")).removeRecursively());
            break;
        case Damage::EmptySystemDatabase:
            QVERIFY(QDir(data + QStringLiteral("/mysql")).removeRecursively());
            QVERIFY(QDir().mkdir(data + QStringLiteral("/mysql")));
            break;
        case Damage::NoRedoLog:
            QVERIFY(QFile::remove(data + QStringLiteral("/ib_logfile0")));
            break;
        case Damage::OverwrittenRedoLog:
            file.setFileName(data + QStringLiteral("/ib_logfile0"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(QByteArray(4096, '\0')), qint64(4096));
            break;
        case Damage::TruncatedTablespace:
            QVERIFY(QFile::resize(data + QStringLiteral("/ibdata1"), 1 << 20));
            break;
        case Damage::OverwrittenTablespace:
            file.setFileName(data + QStringLiteral("/ibdata1"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(QByteArray(16384, 'Z')), qint64(16384));
            break;
        }
        file.close();
        const QStringList before = dataFiles(data);

        const QString message = refusal();
        const QString head =
            QStringLiteral("Le dossier de données du serveur de résultats privé, %1, est abîmé : ")
                .arg(data) +
            reason;
        const QString tail =
            QStringLiteral(". Il n'a été ni déplacé ni remplacé par une base vide. Restaurez ce "
                           "dossier depuis une sauvegarde ; ou, pour repartir d'une base de notes "
                           "vide, déplacez-le vous-même hors de %1, puis connectez-vous à nouveau.")
                .arg(s.folder());
        if (logged.isEmpty()) {
            QCOMPARE(message, head + tail);
        } else {
            const QString opening = head + QStringLiteral(" (journal du serveur : « ");
            const QString closing = QStringLiteral(" »)") + tail;
            QVERIFY2(message.startsWith(opening) && message.endsWith(closing), qPrintable(message));
            const QString line =
                message.mid(opening.size(), message.size() - opening.size() - closing.size());
            QVERIFY2(line.contains(QLatin1String("[ERROR]")) && line.contains(logged), qPrintable(line));
        }
        QCOMPARE(dataFiles(data), before);
        QCOMPARE(QDir(s.folder()).entryList({QStringLiteral("data*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("data")});
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});
    }

    // An empty data folder (what is left once the teacher has moved its contents aside) is
    // initialised in place.
    void emptyDataFolderInitialised() {
        PrivateServer s = server();
        QVERIFY(makeFolder(s.dataFolder(), 0755));
        const QByteArray place = socket();
        writeStudents(place, 2);
        QCOMPARE(students(place), expectedStudents(2));
        QCOMPARE(QDir(s.folder()).entryList({QStringLiteral("data*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("data")});
        QCOMPARE(modeOf(s.dataFolder()), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestPrivateData)

#include "tst_privatedata.moc"
