// The private results server against real mariadbd processes: the first start, a second process,
// a server killed with SIGKILL, other accounts shut out, listeners at 127.0.0.1 checked before
// anything is sent, the former script's server taken over, and the test-server script's stop; the
// main window connecting with its defaults, busy while the server starts, and the server's texts
// in the program's language.
// Every test has its own XDG_DATA_HOME and XDG_RUNTIME_DIR, open to every account so that only the
// server's own folders keep others out.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/backup.h"
#include "db/privateserver.h"
#include "db/serverchoice.h"
#include "formdriving.h"
#include "privatetesting.h"
#include "scriptedprompts.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mysql.h>

#include <cerrno>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Which processes hold the listening Unix socket bound at `path` (pid and command line), for the
// message of a test that expects nobody to listen there any more.
QString socketHolders(const QByteArray& path) {
    QFile table(QStringLiteral("/proc/net/unix"));
    QByteArrayList inodes;
    if (table.open(QIODevice::ReadOnly))
        for (const QByteArray& line : table.readAll().split('\n')) {
            // Num RefCount Protocol Flags Type St Inode Path
            const QByteArrayList fields = line.simplified().split(' ');
            if (fields.size() >= 8 && fields[7] == path)
                inodes << fields[6];
        }
    QStringList holders;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(entry));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            const QByteArray target = QFile::encodeName(fd.symLinkTarget());
            for (const QByteArray& inode : inodes)
                if (target.endsWith("socket:[" + inode + "]")) {
                    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
                    const QByteArray arguments =
                        cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
                    holders << entry + QLatin1Char(' ') +
                                   QString::fromLocal8Bit(arguments).replace(QChar(0), QChar(' '));
                }
        }
    }
    return QStringLiteral("sockets bound there: %1; held by: %2")
        .arg(QString::fromLatin1(inodes.join(' ')), holders.join(QStringLiteral(" | ")));
}

// A listener at 127.0.0.1 on `port` (0: a free one), in a child that takes the account `uid` (root may): it
// counts the connections it receives and tells how many when stopped.
class Listener {
public:
    Listener(uid_t uid, gid_t gid, quint16 wanted = 0) {
        int control[2], report[2];
        if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // The parent's ends: the control pipe reads end of file once the parent closes its own.
            close(control[1]);
            close(report[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(2);
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(wanted);
            socklen_t length = sizeof address;
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                _exit(3);
            const quint16 bound = ntohs(address.sin_port);
            if (write(report[1], &bound, sizeof bound) != sizeof bound)
                _exit(4);
            int connections = 0;
            for (;;) {
                pollfd watched[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
                if (poll(watched, 2, -1) < 0 && errno != EINTR)
                    break;
                if (watched[0].revents & POLLIN) {
                    const int accepted = accept(fd, nullptr, nullptr);
                    if (accepted >= 0) {
                        ++connections;
                        close(accepted);
                    }
                }
                if (watched[1].revents)
                    break;
            }
            // Connections still waiting in the queue count too.
            fcntl(fd, F_SETFL, O_NONBLOCK);
            for (int accepted; (accepted = accept(fd, nullptr, nullptr)) >= 0; close(accepted))
                ++connections;
            if (write(report[1], &connections, sizeof connections) != sizeof connections)
                _exit(5);
            _exit(0);
        }
        close(control[0]);
        close(report[1]);
        control_ = control[1];
        report_ = report[0];
        quint16 bound = 0;
        if (pid_ > 0 && read(report_, &bound, sizeof bound) == sizeof bound)
            port = bound;
    }
    ~Listener() { stop(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Ends the listener: the number of connections it received, or -1.
    int stop() {
        if (pid_ <= 0)
            return -1;
        close(control_);
        int connections = -1;
        if (read(report_, &connections, sizeof connections) != sizeof connections)
            connections = -1;
        close(report_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return connections;
    }

    quint16 port = 0;

private:
    pid_t pid_ = -1;
    int control_ = -1;
    int report_ = -1;
};

// What `attempt` on `path` gives as the account `uid`, in a child: 0 or the errno.
enum class Attempt { ListFolder, ReadFile, ConnectSocket };
int errnoAs(uid_t uid, gid_t gid, Attempt attempt, const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(),
                std::min(static_cast<size_t>(name.size()), sizeof address.sun_path - 1));
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(255);
        int fd = -1;
        switch (attempt) {
        case Attempt::ListFolder:
            fd = open(name.constData(), O_RDONLY | O_DIRECTORY);
            break;
        case Attempt::ReadFile:
            fd = open(name.constData(), O_RDONLY);
            break;
        case Attempt::ConnectSocket:
            fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                fd = -1;
            break;
        }
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Locates the server for `host`; a failure fails the current test with its message.
ServerPlace located(PrivateServer& server, const QString& host, const std::function<void()>& stillWaiting) {
    try {
        return server.locate(host, stillWaiting);
    } catch (const Failure& failure) {
        QTest::qFail(qPrintable(failure.message()), __FILE__, __LINE__);
    }
    return {};
}
ServerPlace located(PrivateServer&& server, const QString& host) {
    return located(server, host, noWait);
}
ServerPlace located(PrivateServer& server, const QString& host) {
    return located(server, host, noWait);
}

// The test executable run again as a second Grille process: it locates the server for
// "127.0.0.1" and prints its socket, the server's pid and the students it reads there.
int secondProcess() {
    try {
        PrivateServer server;
        const ServerPlace place = server.locate(QStringLiteral("127.0.0.1"), noWait);
        QTextStream out(stdout);
        out << QString::fromLocal8Bit(place.socket) << '\n' << server.runningPid() << '\n';
        for (const QStringList& row : students(place.socket))
            out << row.join(QLatin1Char('=')) << '\n';
        return 0;
    } catch (const Failure& failure) {
        QTextStream(stderr) << failure.message() << '\n';
        return 1;
    }
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class TestPrivateServer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    QString dataHome;
    QString runtime;
    quint16 idlePort = 0; // the default port of these tests: nothing listens there

    QString base() const { return dataHome + QStringLiteral("/grille"); }
    PrivateServer server() const { return PrivateServer(ServerPrograms{}, idlePort); }
    ServerPlace locate(const QString& host = QStringLiteral("127.0.0.1")) {
        PrivateServer s = server();
        return located(s, host);
    }
    // The failure message of locating `host`, or an empty text when it succeeded.
    QString refusal(const QString& host, quint16 defaultPort) {
        try {
            PrivateServer(ServerPrograms{}, defaultPort).locate(host, noWait);
        } catch (const Failure& failure) {
            return failure.message();
        }
        return {};
    }

private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dataHome = temp->path() + QStringLiteral("/données");
        runtime = temp->path() + QStringLiteral("/run");
        for (const QString& path : {temp->path(), dataHome, runtime}) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qunsetenv("MYSQL_TCP_PORT");
        idlePort = freePort();
    }
    void cleanup() {
        qunsetenv("MYSQL_TCP_PORT");
        PrivateServer s = server();
        QVERIFY(s.stop(noWait));
        for (const pid_t pid : serversNaming(temp->path())) {
            kill(pid, SIGKILL);
            waitGone(pid);
        }
        temp.reset();
    }

    // No server runs: the first connect initialises and starts the private server, reached through
    // its socket, and the window is called back all along.
    void firstStart_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << "127.0.0.1";
        QTest::newRow("localhost") << "localhost";
    }
    void firstStart() {
        QFETCH(QString, host);
        PrivateServer s = server();
        QElapsedTimer timer;
        qint64 last = 0, longestGap = 0;
        int calls = 0;
        timer.start();
        const ServerPlace place = located(s, host, [&] {
            ++calls;
            longestGap = std::max(longestGap, timer.elapsed() - last);
            last = timer.elapsed();
        });
        QCOMPARE(place.host, QByteArray("localhost"));
        QCOMPARE(QString::fromLocal8Bit(place.socket), runtime + QStringLiteral("/grille/mariadb.sock"));
        QVERIFY2(calls > 3, qPrintable(QString::number(calls)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QVERIFY(s.initialised());
        QVERIFY(s.runningPid() > 0);
        QCOMPARE(serversNaming(s.dataFolder()), QList<pid_t>{s.runningPid()});

        // The database of the window's defaults, reached through the socket only.
        writeStudents(place.socket, 3);
        QCOMPARE(students(place.socket), expectedStudents(3));
        Client client(place.socket);
        QCOMPARE(client.query(QStringLiteral("SELECT @@skip_networking, @@port, @@local_infile, "
                                             "@@secure_file_priv, @@character_set_server, @@lc_messages, "
                                             "@@sql_mode, @@tmpdir, DEFAULT_CHARACTER_SET_NAME FROM "
                                             "information_schema.SCHEMATA WHERE SCHEMA_NAME = 'note'")),
                 Rows{(QStringList{"1", "0", "0", s.folder() + QStringLiteral("/files/"), "utf8mb4", "fr_FR",
                                   "NO_ENGINE_SUBSTITUTION", s.tmpFolder(), "utf8mb4"})});
        // The server speaks French.
        client.query(QStringLiteral("SELECT * FROM absente"));
        QCOMPARE(client.error, QStringLiteral("La table 'note.absente' n'existe pas"));
        // Files are written only inside its own folder.
        client.error.clear();
        client.query(QStringLiteral("SELECT 1 INTO OUTFILE '%1/dehors.txt'").arg(temp->path()));
        QVERIFY2(client.error.contains(QLatin1String("secure-file-priv")), qPrintable(client.error));
        QVERIFY(!QFileInfo::exists(temp->path() + QStringLiteral("/dehors.txt")));

        for (const QString& folder : {base(), s.folder(), s.dataFolder(), runtime + QStringLiteral("/grille"),
                                      s.folder() + QStringLiteral("/files"), s.tmpFolder()})
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder));
        QCOMPARE(loopbackListeners(kernelListenerTables(), idlePort), QList<uint>{});
    }

    // A second Grille process uses the server that runs: same socket, same process, same rows; so
    // does one started without XDG_RUNTIME_DIR, and two processes starting at once make one server.
    void secondProcess_data() {
        QTest::addColumn<bool>("startedHere");
        QTest::addColumn<bool>("runtimeVariable");
        QTest::addColumn<int>("processes");
        QTest::newRow("after this one") << true << true << 1;
        QTest::newRow("without XDG_RUNTIME_DIR") << true << false << 1;
        QTest::newRow("three at once, none running") << false << true << 3;
    }
    void secondProcess() {
        QFETCH(bool, startedHere);
        QFETCH(bool, runtimeVariable);
        QFETCH(int, processes);
        QByteArray socket;
        if (startedHere) {
            socket = locate().socket;
            writeStudents(socket, 2);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!runtimeVariable)
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        std::vector<std::unique_ptr<QProcess>> others;
        for (int i = 0; i < processes; ++i) {
            others.push_back(std::make_unique<QProcess>());
            others.back()->setProcessEnvironment(environment);
            others.back()->start(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--second-process")});
        }
        QStringList answers;
        for (const auto& other : others) {
            QVERIFY(other->waitForFinished(120000));
            QVERIFY2(other->exitCode() == 0, other->readAllStandardError().constData());
            answers << QString::fromLocal8Bit(other->readAllStandardOutput());
        }
        const pid_t pid = server().runningPid();
        QVERIFY(pid > 0);
        QCOMPARE(serversNaming(server().dataFolder()), QList<pid_t>{pid});
        const QString socketPath = runtime + QStringLiteral("/grille/mariadb.sock");
        const QString rows = startedHere ? QStringLiteral("Élève0=0\nÉlève1=1\n") : QString();
        for (const QString& answer : answers)
            QCOMPARE(answer,
                     socketPath + QLatin1Char('\n') + QString::number(pid) + QLatin1Char('\n') + rows);
    }

    // A server killed with SIGKILL leaves its pid file and socket: the next connect starts it again on
    // the same data, every row there. A pid file naming another process never gets it signalled.
    void recovery_data() {
        QTest::addColumn<bool>("reusedPid");
        QTest::newRow("killed") << false;
        QTest::newRow("killed, its pid now another process's") << true;
    }
    void recovery() {
        QFETCH(bool, reusedPid);
        PrivateServer s = server();
        const QByteArray socket = located(s, QStringLiteral("127.0.0.1")).socket;
        writeStudents(socket, 40);
        const pid_t killed = s.runningPid();
        QVERIFY(killed > 0);
        QVERIFY(kill(killed, SIGKILL) == 0);
        QVERIFY(waitGone(killed));
        QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(socket)));
        // The listener closes with the last of the server's threads; should anything still answer
        // there, the message names who holds the socket.
        QTRY_VERIFY2_WITH_TIMEOUT(!socketAccepts(QString::fromLocal8Bit(socket)),
                                  qPrintable(socketHolders(socket)), 10000);
        QProcess bystander;
        if (reusedPid) {
            bystander.start(QStringLiteral("sleep"), {QStringLiteral("300")});
            QVERIFY(bystander.waitForStarted());
            QFile pidFile(s.pidFile());
            QVERIFY(pidFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            pidFile.write(QByteArray::number(bystander.processId()) + '\n');
        }
        QCOMPARE(s.runningPid(), 0);

        QCOMPARE(locate().socket, socket);
        QVERIFY(s.runningPid() > 0 && s.runningPid() != killed);
        QCOMPARE(students(socket), expectedStudents(40));
        if (reusedPid) {
            QCOMPARE(bystander.state(), QProcess::Running);
            QVERIFY(s.stop(noWait));
            QCOMPARE(bystander.state(), QProcess::Running);
            bystander.kill();
            bystander.waitForFinished();
        }
    }

    // stop ends the server of this folder and only it.
    void stop() {
        PrivateServer s = server();
        const QByteArray socket = located(s, QStringLiteral("localhost")).socket;
        const pid_t pid = s.runningPid();
        QVERIFY(s.stop(noWait));
        QVERIFY(waitGone(pid, 1000));
        QCOMPARE(s.runningPid(), 0);
        QVERIFY(!socketAccepts(QString::fromLocal8Bit(socket)));
        QVERIFY(s.stop(noWait)); // none running: nothing to do
    }

    // Another account can neither reach the socket nor look into the folders; root, for the record,
    // can: the attempts themselves are sound.
    void otherAccountShutOut() {
        PrivateServer s = server();
        const QByteArray socket = located(s, QStringLiteral("127.0.0.1")).socket;
        writeStudents(socket, 1);
        const QString socketPath = QString::fromLocal8Bit(socket);
        const QList<QPair<Attempt, QString>> attempts = {
            {Attempt::ConnectSocket, socketPath},
            {Attempt::ListFolder, runtime + QStringLiteral("/grille")},
            {Attempt::ListFolder, base()},
            {Attempt::ListFolder, s.folder()},
            {Attempt::ListFolder, s.dataFolder()},
            {Attempt::ListFolder, s.dataFolder() + QStringLiteral("/note")},
            {Attempt::ReadFile, s.dataFolder() + QStringLiteral("/note/eleves.ibd")},
            {Attempt::ReadFile, s.dataFolder() + QStringLiteral("/ibdata1")},
            {Attempt::ReadFile, s.logFile()},
        };
        for (const auto& [attempt, path] : attempts) {
            QVERIFY2(errnoAs(0, 0, attempt, path) == 0, qPrintable(path));
            QVERIFY2(errnoAs(nobodyUid(), nobodyGid(), attempt, path) == EACCES, qPrintable(path));
        }
        // The MariaDB client run as nobody is refused at the socket; run as root it connects.
        const QStringList client{QStringLiteral("mariadb"), QStringLiteral("--no-defaults"),
                                 QStringLiteral("-uroot"),  QStringLiteral("--socket=") + socketPath,
                                 QStringLiteral("-e"),      QStringLiteral("SELECT Nom FROM note.eleves")};
        const ProcessResult asNobody =
            run(QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                            QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                    client);
        QVERIFY2(asNobody.code != 0 && asNobody.err.contains(QLatin1String("(13)")),
                 qPrintable(asNobody.err));
        QVERIFY(!asNobody.out.contains(QStringLiteral("Élève0")));
        const ProcessResult asOwner = run(client[0], client.mid(1));
        QVERIFY2(asOwner.code == 0 && asOwner.out.contains(QStringLiteral("Élève0")),
                 qPrintable(asOwner.out + asOwner.err));
    }

    // A listener at 127.0.0.1 of another account is refused before anything is sent to it, whether
    // MYSQL_TCP_PORT names it or it holds the default port; no private server starts instead.
    void foreignListenerRefused_data() {
        QTest::addColumn<bool>("byVariable");
        QTest::addColumn<QString>("host");
        QTest::newRow("MYSQL_TCP_PORT, 127.0.0.1") << true << "127.0.0.1";
        QTest::newRow("MYSQL_TCP_PORT, localhost") << true << "localhost";
        QTest::newRow("default port, 127.0.0.1") << false << "127.0.0.1";
    }
    void foreignListenerRefused() {
        QFETCH(bool, byVariable);
        QFETCH(QString, host);
        Listener fake(nobodyUid(), nobodyGid());
        QVERIFY(fake.port);
        QCOMPARE(loopbackListeners(kernelListenerTables(), fake.port), QList<uint>{nobodyUid()});
        if (byVariable)
            qputenv("MYSQL_TCP_PORT", QByteArray::number(fake.port));
        QCOMPARE(refusal(host, byVariable ? idlePort : fake.port),
                 QStringLiteral("Le serveur à 127.0.0.1:%1 appartient à un autre compte (« nobody ») : "
                                "il n'a pas été utilisé.")
                     .arg(fake.port));
        QCOMPARE(fake.stop(), 0);
        QVERIFY(!QFileInfo::exists(base()));
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});
    }

    // A listener of root (or of the user) is used as it is: TCP at 127.0.0.1, port 0 for the client
    // library to take MYSQL_TCP_PORT or its default; no private server starts.
    void trustedListenerUsed_data() {
        QTest::addColumn<bool>("byVariable");
        QTest::newRow("MYSQL_TCP_PORT") << true;
        QTest::newRow("default port") << false;
    }
    void trustedListenerUsed() {
        QFETCH(bool, byVariable);
        Listener school(getuid(), getgid());
        QVERIFY(school.port);
        if (byVariable)
            qputenv("MYSQL_TCP_PORT", QByteArray::number(school.port));
        PrivateServer s(ServerPrograms{}, byVariable ? idlePort : school.port);
        const ServerPlace place = located(s, QStringLiteral("localhost"));
        QCOMPARE(place.host, QByteArray("127.0.0.1"));
        QCOMPARE(place.socket, QByteArray());
        QCOMPARE(place.port, school.port);
        QCOMPARE(school.stop(), 0);
        QVERIFY(!QFileInfo::exists(base()));
    }

    // Once the private server holds data, a server appearing later at the default port does not hide
    // it; MYSQL_TCP_PORT still picks the TCP server.
    void privateDataWins() {
        const QByteArray socket = locate().socket;
        writeStudents(socket, 1);
        Listener later(getuid(), getgid());
        QCOMPARE(located(PrivateServer(ServerPrograms{}, later.port), QStringLiteral("127.0.0.1")).socket,
                 socket);
        QVERIFY(server().stop(noWait));
        QCOMPARE(located(PrivateServer(ServerPrograms{}, later.port), QStringLiteral("127.0.0.1")).socket,
                 socket);
        QCOMPARE(students(socket), expectedStudents(1));
        qputenv("MYSQL_TCP_PORT", QByteArray::number(later.port));
        const ServerPlace tcp = locate();
        QCOMPARE(tcp.socket, QByteArray());
        QCOMPARE(tcp.port, later.port);
        QCOMPARE(later.stop(), 0);
    }

    // MYSQL_TCP_PORT naming no port: a message, nothing sent, no private server.
    void unusableVariable_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("not a number") << "3306; rm";
        QTest::newRow("out of range") << "70000";
        QTest::newRow("zero") << "0";
    }
    void unusableVariable() {
        QFETCH(QString, value);
        qputenv("MYSQL_TCP_PORT", value.toUtf8());
        QCOMPARE(refusal(QStringLiteral("127.0.0.1"), idlePort),
                 QStringLiteral(
                     "La variable d'environnement MYSQL_TCP_PORT ne donne pas un numéro de port : « %1 ».")
                     .arg(value));
        QVERIFY(!QFileInfo::exists(base()));
    }

    // MYSQL_TCP_PORT naming a port where nothing listens: TCP at 127.0.0.1 all the same, for the
    // client library to say that no server answers; no private server starts in its place.
    void variableWithoutListener() {
        const quint16 port = freePort();
        qputenv("MYSQL_TCP_PORT", QByteArray::number(port));
        for (const char* host : {"127.0.0.1", "localhost"}) {
            const ServerPlace place = locate(QString::fromLatin1(host));
            QCOMPARE(place.host, QByteArray("127.0.0.1"));
            QCOMPARE(place.socket, QByteArray());
            QCOMPARE(place.port, port);
        }
        QVERIFY(!QFileInfo::exists(base()));
    }

    // Any other host is left as typed, nothing started; an address of this machine gets the port
    // whose listeners were checked, the library's default (0) is kept for any other.
    void otherHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("thisMachine");
        QTest::newRow("name") << "serveur.lycee.example" << false;
        QTest::newRow("other loopback address") << "127.0.0.2" << true;
        QTest::newRow("empty") << "" << false;
    }
    void otherHosts() {
        QFETCH(QString, host);
        QFETCH(bool, thisMachine);
        const ServerPlace place = locate(host);
        QCOMPARE(place.host, host.toUtf8());
        QCOMPARE(place.socket, QByteArray());
        QCOMPARE(place.port, thisMachine ? idlePort : quint16(0));
        QVERIFY(!QFileInfo::exists(base()));
    }

    // Without mariadbd (or its installer): a message naming the package, no folder made.
    void missingPrograms_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("missing");
        QTest::newRow("mariadbd") << "/nulle/part/mariadbd"
                                  << ""
                                  << "mariadbd";
        QTest::newRow("mariadb-install-db") << ""
                                            << "/nulle/part/mariadb-install-db"
                                            << "mariadb-install-db";
    }
    void missingPrograms() {
        QFETCH(QString, server);
        QFETCH(QString, installer);
        QFETCH(QString, missing);
        QString message;
        try {
            PrivateServer(ServerPrograms{server, installer, {}}, idlePort)
                .locate(QStringLiteral("127.0.0.1"), noWait);
        } catch (const Failure& failure) {
            message = failure.message();
        }
        QCOMPARE(message,
                 QStringLiteral("Le serveur de résultats privé ne peut pas démarrer : le programme « %1 » "
                                "est introuvable. Installez le paquet « mariadb-server-core ».")
                     .arg(missing));
        QVERIFY(!QFileInfo::exists(base()));
        QVERIFY(!QFileInfo::exists(runtime + QStringLiteral("/grille")));
    }

    // A server that cannot start for a reason other than its data (its socket's place taken by a
    // folder): the message carries the error line of its log, no server is left behind, and the
    // data folder made for it stays.
    void failedStart() {
        PrivateServer s = server();
        QVERIFY(QDir().mkpath(s.socketPath()));
        QElapsedTimer timer;
        timer.start();
        const QString message = refusal(QStringLiteral("127.0.0.1"), idlePort);
        QVERIFY2(message.startsWith(QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : ")) &&
                     message.contains(QLatin1String("[ERROR]")) && message.contains(s.socketPath()),
                 qPrintable(message));
        QVERIFY(timer.elapsed() < 60000);
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});
        QVERIFY(s.initialised());
    }

    // The server the former run script started on this same data folder, open on TCP: stopped, and
    // the private server started on its data, every row there, no TCP port left.
    void formerScriptServer() {
        const QString script = QStringLiteral(GRILLE_SOURCE_DIR "/scripts/dbserver.sh");
        const QString port = QString::number(freePort());
        const ProcessResult started =
            run(script, {QStringLiteral("start"), base() + QStringLiteral("/mariadb"), port});
        QVERIFY2(started.code == 0, qPrintable(started.err));
        MYSQL* tcp = mysql_init(nullptr);
        QVERIFY(mysql_real_connect(tcp, "127.0.0.1", "root", "", "note", port.toUInt(), nullptr, 0));
        QCOMPARE(mysql_query(tcp, "CREATE TABLE eleves (Nom CHAR(20) PRIMARY KEY, note CHAR(6))"), 0);
        QCOMPARE(mysql_query(tcp, "INSERT INTO eleves VALUES ('Élève0', '0'), ('Élève1', '1')"), 0);
        mysql_close(tcp);

        const QByteArray socket = locate().socket;
        QCOMPARE(QString::fromLocal8Bit(socket), runtime + QStringLiteral("/grille/mariadb.sock"));
        QCOMPARE(students(socket), expectedStudents(2));
        QCOMPARE(loopbackListeners(kernelListenerTables(), static_cast<quint16>(port.toUInt())),
                 QList<uint>{});
        QCOMPARE(serversNaming(temp->path()).size(), 1);
        QCOMPARE(modeOf(base()), mode_t(0700));
    }

    // The test-server script stops its own server, and never a process whose pid merely sits in its
    // folder.
    void scriptStopChecksThePid() {
        const QString script = QStringLiteral(GRILLE_SOURCE_DIR "/scripts/dbserver.sh");
        const QString folder = temp->path() + QStringLiteral("/dbserver");
        QProcess bystander;
        bystander.start(QStringLiteral("sleep"), {QStringLiteral("300")});
        QVERIFY(bystander.waitForStarted());
        QVERIFY(QDir().mkpath(folder));
        QFile pidFile(folder + QStringLiteral("/pid"));
        QVERIFY(pidFile.open(QIODevice::WriteOnly));
        pidFile.write(QByteArray::number(bystander.processId()) + '\n');
        pidFile.close();
        ProcessResult stopped = run(script, {QStringLiteral("stop"), folder});
        QCOMPARE(stopped.code, 0);
        // The bystander would end at once on a signal; it lives on.
        QVERIFY2(!bystander.waitForFinished(500), "the script ended a process that is not its server");
        QCOMPARE(bystander.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/pid")));
        bystander.kill();
        bystander.waitForFinished();

        const ProcessResult started = run(script, {QStringLiteral("start"), folder, QStringLiteral("0")});
        QVERIFY2(started.code == 0, qPrintable(started.err));
        const QList<pid_t> servers = serversNaming(folder);
        QCOMPARE(servers.size(), 1);
        stopped = run(script, {QStringLiteral("stop"), folder});
        QCOMPARE(stopped.code, 0);
        QVERIFY(waitGone(servers[0], 1000));
    }
    // --- the main window ----------------------------------------------------------------------

    // The window connects with its defaults and no server anywhere: the private server starts while
    // the window shows it is busy, keeps painting and takes no input (a click on another action, a
    // second click on the connection, the close box); then a student is recorded there. A wrong
    // password is answered in the server's French, before any session exists.
    void windowStartsPrivateServer() {
        if (!loopbackListeners(kernelListenerTables(), 3306).isEmpty())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        QStringList sent;
        form.database().statementSent = [&](const QString& statement) { sent << statement; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.Edit_host->text(), QStringLiteral("127.0.0.1"));
        PaintCounter paints(&form);
        int ticks = 0;
        bool alwaysBusy = true;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &form, [&] {
            ++ticks;
            const QCursor* cursor = QApplication::overrideCursor();
            alwaysBusy = alwaysBusy && cursor && cursor->shape() == Qt::WaitCursor;
            form.update();
            if (ticks == 3) {
                QTest::mouseClick(form.Button4, Qt::LeftButton);
                QTest::mouseClick(form.Button_connect, Qt::LeftButton);
                form.close();
            }
        });
        probe.start(100);
        QElapsedTimer timer;
        timer.start();
        click(form.Button_connect);
        const qint64 took = timer.elapsed();
        probe.stop();
        QVERIFY2(form.iLedDiamond2->isActive(), qPrintable(messagesText(prompts)));
        QVERIFY2(prompts.shown.isEmpty(), qPrintable(prompts.shown.join('|')));
        QVERIFY2(ticks >= 5 && ticks >= took / 200,
                 qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
        QVERIFY(alwaysBusy);
        QVERIFY2(paints.count >= ticks / 2,
                 qPrintable(QStringLiteral("%1 paints, %2 ticks").arg(paints.count).arg(ticks)));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(form.isVisible());
        QVERIFY(sent.isEmpty());
        PrivateServer s;
        QVERIFY(s.runningPid() > 0);
        QCOMPARE(serversNaming(s.dataFolder()), QList<pid_t>{s.runningPid()});

        click(form.Button4);
        gradedSheet(form, QStringLiteral("12"), QStringLiteral("20"));
        recordInTable(form, prompts, QStringLiteral("Dupont"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        Client client(QFile::encodeName(s.socketPath()));
        QCOMPARE(client.query(QStringLiteral("SELECT Nom, Prenom, note FROM tpn1")),
                 Rows{(QStringList{"Dupont", "Léa", "12"})});

        click(form.Button_close);
        form.Edit_password->setText(QStringLiteral("pas le bon"));
        click(form.Button_connect);
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral(
                     "Accès refusé pour l'utilisateur: 'root'@'localhost' (mot de passe: OUI)")});
        QVERIFY(!form.iLedDiamond2->isActive());
        QVERIFY(form.Button_connect->isEnabled());
    }

    // A listener of another account at the port the window would use (MYSQL_TCP_PORT, or the default
    // port when it is free to take) is refused with a message; it receives no connection at all, so
    // no login; no private server starts instead.
    void windowRefusesForeignListener_data() {
        QTest::addColumn<bool>("defaultPort");
        QTest::newRow("MYSQL_TCP_PORT") << false;
        QTest::newRow("port 3306") << true;
    }
    // The private server is copied when the program ends after a change: the copy in "sauvegardes"
    // holds the student recorded; ending again with nothing changed writes no second copy.
    void automaticCopyAtExit() {
        if (!loopbackListeners(kernelListenerTables(), 3306).isEmpty())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        ScriptedPrompts prompts;
        {
            TForm2 form(prompts);
            connectWindow(form, prompts);
            form.Edit1->setText(QStringLiteral("tpn1"));
            click(form.Button4);
            gradedSheet(form, QStringLiteral("12"));
            recordInTable(form, prompts, QStringLiteral("Dupont"), QStringLiteral("Léa"));
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
            form.exit1->trigger();
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        }
        const QDir copies(base() + QStringLiteral("/sauvegardes"));
        QStringList files = copies.entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith(QStringLiteral("copie-")) &&
                     files[0].endsWith(QStringLiteral(".grille")),
                 qPrintable(files[0]));
        QFile file(copies.filePath(files[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Backup copy = decodeBackup(file.readAll());
        QCOMPARE(copy.activities.size(), 1);
        QCOMPARE(copy.activities[0].name, QStringLiteral("tpn1"));
        QCOMPARE(copy.activities[0].students.size(), 1);
        QCOMPARE(copy.activities[0].students[0].nom, QStringLiteral("Dupont"));
        {
            TForm2 form(prompts);
            connectWindow(form, prompts);
            form.exit1->trigger();
        }
        QCOMPARE(copies.entryList(QDir::Files), files);
    }

    // The private server stopped under a connected window (the teacher's session ended, the
    // computer put to sleep): the next recording starts it again, reconnects and lands, without a
    // message.
    void privateServerStartedAgainForTheNextAction() {
        if (!loopbackListeners(kernelListenerTables(), 3306).isEmpty())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        form.Edit1->setText(QStringLiteral("tpn1"));
        click(form.Button4);
        PrivateServer own;
        QVERIFY(own.runningPid() > 0);
        QVERIFY(own.stop(noWait));
        QCOMPARE(own.runningPid(), 0);
        gradedSheet(form, QStringLiteral("12"));
        recordInTable(form, prompts, QStringLiteral("Dupont"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QVERIFY(own.runningPid() > 0);
        QVERIFY(form.iLedDiamond2->isActive());
        QCOMPARE(form.statusLine->text(), QStringLiteral("Dupont enregistré dans tpn1"));
        // The student is stored there: the list of students holds him.
        enter(form.ComboBox1);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(form.ComboBox1->count(), 1);
        QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("Dupont"));
    }

    void windowRefusesForeignListener() {
        QFETCH(bool, defaultPort);
        if (defaultPort && !loopbackListeners(kernelListenerTables(), 3306).isEmpty())
            QSKIP("port 3306 is taken on this computer");
        Listener fake(nobodyUid(), nobodyGid(), defaultPort ? 3306 : 0);
        QVERIFY(fake.port);
        if (!defaultPort)
            qputenv("MYSQL_TCP_PORT", QByteArray::number(fake.port));
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        click(form.Button_connect);
        QCOMPARE(prompts.messages(),
                 QStringList{
                     QStringLiteral("Le serveur à 127.0.0.1:%1 appartient à un autre compte (« nobody ») : "
                                    "il n'a pas été utilisé.")
                         .arg(fake.port)});
        QVERIFY(!form.iLedDiamond2->isActive());
        QVERIFY(form.Button_connect->isEnabled());
        QVERIFY(!form.Button_close->isEnabled());
        QCOMPARE(fake.stop(), 0);
        QVERIFY(!QFileInfo::exists(base()));
    }

    // On a server whose own language is English (a test server), the session asks for the program's
    // language right after connecting: a statement's error arrives in French when the locale is
    // French, in English otherwise.
    void serverTextInProgramLanguage_data() {
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("French") << QLocale::French << "La table 'tpn1' existe déjà";
        QTest::newRow("C") << QLocale::C << "Table 'tpn1' already exists";
    }
    void serverTextInProgramLanguage() {
        QFETCH(QLocale::Language, language);
        QFETCH(QString, expected);
        const QString script = QStringLiteral(GRILLE_SOURCE_DIR "/scripts/dbserver.sh");
        const QString folder = temp->path() + QStringLiteral("/dbserver");
        const ProcessResult started = run(script, {QStringLiteral("start"), folder, QStringLiteral("0")});
        QVERIFY2(started.code == 0, qPrintable(started.err));
        const auto stopServer = qScopeGuard([&] { run(script, {QStringLiteral("stop"), folder}); });
        QFile portFile(folder + QStringLiteral("/port"));
        QVERIFY(portFile.open(QIODevice::ReadOnly));
        qputenv("MYSQL_TCP_PORT", portFile.readAll().trimmed());
        const QLocale before;
        QLocale::setDefault(
            QLocale(language, language == QLocale::French ? QLocale::France : QLocale::AnyTerritory));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });

        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        click(form.Button4);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        click(form.Button4);
        QCOMPARE(prompts.messages(), QStringList{expected});
    }
};

int main(int argc, char** argv) {
    if (argc == 2 && qstrcmp(argv[1], "--second-process") == 0) {
        QCoreApplication app(argc, argv);
        return secondProcess();
    }
    QApplication app(argc, argv);
    TestPrivateServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_privateserver.moc"
