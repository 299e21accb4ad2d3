// The teacher's private MariaDB server: where it lives, starting and stopping it, and the choice
// between it and a server already answering at 127.0.0.1.
#include "db/privateserver.h"

#include "common/failure.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <mysql.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int pollMs = 30;
constexpr int startSeconds = 60;    // the server's start, crash recovery included
constexpr int installSeconds = 120; // the first initialisation
constexpr int lockSeconds = 180;    // another process starting the same server
constexpr int stopSeconds = 60;     // a clean shutdown before SIGKILL

const QString packageHint = QStringLiteral("Installez le paquet « mariadb-server-core ».");

void nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
}

QString homeFolder() {
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) : QDir::homePath();
}

QString accountName(uint uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

bool ownedDirectory(const QString& path, mode_t forbidden) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & forbidden) == 0;
}

QString findProgram(const QString& given, const QString& name, const QStringList& places) {
    if (!given.isEmpty())
        return given;
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, places);
    return found;
}

// Whether an address of /proc/net/tcp or tcp6 receives connections made to 127.0.0.1: 127.0.0.1
// itself, the IPv4 or IPv6 wildcard, or 127.0.0.1 mapped into IPv6. The kernel prints each 32-bit
// word of the address as the hexadecimal of its value in this machine's byte order.
bool receivesLoopback(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16] = {};
    for (int word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    const auto isZero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    };
    const auto isLoopback = [&](int at) {
        return bytes[at] == 127 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1;
    };
    if (hex.size() == 8)
        return isLoopback(0) || isZero(0, 4);
    const bool mapped = isZero(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
    return isZero(0, 16) || (mapped && (isLoopback(12) || isZero(12, 16)));
}

QStringList processArguments(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
        if (!part.isEmpty())
            arguments << QString::fromLocal8Bit(part);
    return arguments;
}

QString optionValue(const QStringList& arguments, const QString& option) {
    const QString prefix = option + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return {};
}

// Starts `program` detached: in a session of its own, its parent init, standard channels on
// /dev/null, no other descriptor of ours, umask 077. Gives its pid, or -1 with `error` set.
pid_t spawnDetached(const QString& program, const QStringList& arguments, QString* error) {
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const long openMax = sysconf(_SC_OPEN_MAX);
    const int maxDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        setsid();
        const pid_t server = fork();
        if (server == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            umask(077);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                for (int fd = 3; fd < maxDescriptor; ++fd)
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
            execv(argv[0], argv.data());
            const int failure = errno;
            [[maybe_unused]] ssize_t written = write(channel[1], &failure, sizeof failure);
            _exit(127);
        }
        [[maybe_unused]] ssize_t written = write(channel[1], &server, sizeof server);
        _exit(0);
    }
    close(channel[1]);
    if (null >= 0)
        close(null);
    if (child < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        close(channel[0]);
        return -1;
    }
    waitpid(child, nullptr, 0);
    pid_t server = -1;
    int failure = 0;
    const bool gotPid = read(channel[0], &server, sizeof server) == sizeof server && server > 0;
    // End of file once the program runs; an errno when it could not be run.
    const bool failed = gotPid && read(channel[0], &failure, sizeof failure) == sizeof failure;
    close(channel[0]);
    if (!gotPid || failed) {
        *error = QString::fromLocal8Bit(strerror(failed ? failure : ECHILD));
        return -1;
    }
    return server;
}

// An exclusive flock on a file of the server's folder, held while finding and starting the
// server: two starts never overlap. The kernel drops it with the process.
class StartLock {
public:
    StartLock(const QString& path, const std::function<void()>& stillWaiting) {
        fd_ = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throw Failure(
                QStringLiteral("Le verrou du serveur de résultats privé ne peut pas être ouvert (%1) : %2")
                    .arg(path, QString::fromLocal8Bit(strerror(errno))));
        QElapsedTimer waited;
        waited.start();
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (waited.elapsed() > lockSeconds * 1000) {
                close(fd_);
                throw Failure(
                    QStringLiteral("Un autre démarrage du serveur de résultats privé ne s'est pas terminé "
                                   "en %1 secondes.")
                        .arg(lockSeconds));
            }
            if (stillWaiting)
                stillWaiting();
            nap();
        }
    }
    ~StartLock() { close(fd_); }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

PrivateServer::PrivateServer(ServerPrograms programs, quint16 defaultPort) : defaultPort_(defaultPort) {
    programs_.server = findProgram(programs.server, QStringLiteral("mariadbd"),
                                   {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    programs_.installer = findProgram(programs.installer, QStringLiteral("mariadb-install-db"),
                                      {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")});
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = homeFolder() + QStringLiteral("/.local/share");
    base_ = QDir::cleanPath(dataHome + QStringLiteral("/grille"));
    folder_ = base_ + QStringLiteral("/mariadb");
    dataFolder_ = folder_ + QStringLiteral("/data");
    // The runtime folder must be the user's own and writable by no one else.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && ownedDirectory(runtime, S_IWGRP | S_IWOTH))
        runFolder_ = QDir::cleanPath(runtime + QStringLiteral("/grille"));
    else
        runFolder_ = folder_ + QStringLiteral("/run");
    socketPath_ = runFolder_ + QStringLiteral("/mariadb.sock");
}

ServerPlace PrivateServer::locate(const QString& host, const std::function<void()>& stillWaiting) {
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return {host.toUtf8(), {}, 0};
    const auto loopbackChecked = [](quint16 port, const QList<uint>& owners) {
        for (const uint owner : owners)
            if (!trustedOwner(owner))
                throw Failure(
                    QStringLiteral("Le serveur à 127.0.0.1:%1 appartient à un autre compte (« %2 ») : "
                                   "il n'a pas été utilisé.")
                        .arg(port)
                        .arg(accountName(owner)));
        return ServerPlace{QByteArrayLiteral("127.0.0.1"), {}, port};
    };
    const QByteArray explicitPort = qgetenv("MYSQL_TCP_PORT").trimmed();
    if (!explicitPort.isEmpty()) {
        bool number = false;
        const uint port = explicitPort.toUInt(&number);
        if (!number || port == 0 || port > 65535)
            throw Failure(
                QStringLiteral("La variable d'environnement MYSQL_TCP_PORT ne donne pas un numéro de "
                               "port : « %1 ».")
                    .arg(QString::fromLocal8Bit(explicitPort)));
        // Where nothing listens, the client library's attempt tells that no server answers.
        return loopbackChecked(static_cast<quint16>(port), loopbackListeners(static_cast<quint16>(port)));
    }
    if (!initialised()) {
        const QList<uint> owners = loopbackListeners(defaultPort_);
        if (!owners.isEmpty())
            return loopbackChecked(defaultPort_, owners);
    }
    return {QByteArrayLiteral("localhost"), QFile::encodeName(ensure(stillWaiting)), 0};
}

QString PrivateServer::ensure(const std::function<void()>& stillWaiting) {
    const auto answering = [](const Running& running) {
        const QString socket = optionValue(running.arguments, QStringLiteral("--socket"));
        const bool privateOne = running.arguments.contains(QStringLiteral("--skip-networking"));
        return running.pid && privateOne && socketAccepts(socket) ? socket : QString();
    };
    // A server of this folder found through its arguments: a second Grille reaches it even when it
    // was started with another XDG_RUNTIME_DIR.
    if (const QString socket = answering(findServer()); !socket.isEmpty())
        return socket;

    checkPrograms();
    prepareFolders();
    StartLock lock(folder_ + QStringLiteral("/start.lock"), stillWaiting);
    const Running running = findServer();
    if (running.pid) {
        // A server still starting (whoever started it ended meanwhile) gets a few seconds.
        QElapsedTimer waited;
        waited.start();
        while (running.arguments.contains(QStringLiteral("--skip-networking")) &&
               answering(running).isEmpty() && isServerOfFolder(running.pid) && waited.elapsed() < 10000) {
            if (stillWaiting)
                stillWaiting();
            nap();
        }
        if (const QString socket = answering(running); !socket.isEmpty())
            return socket;
        // Unreachable (its socket went with the runtime folder) or open to TCP (the former
        // script's server on this same data): stopped, and started again as a private one.
        if (!terminate(running.pid, stillWaiting))
            throw Failure(QStringLiteral("Le serveur de résultats privé (processus %1) ne s'arrête pas.")
                              .arg(running.pid));
    }
    if (!initialised())
        initialise(stillWaiting);
    start(stillWaiting);
    return socketPath_;
}

bool PrivateServer::stop(const std::function<void()>& stillWaiting) {
    const Running running = findServer();
    return !running.pid || terminate(running.pid, stillWaiting);
}

pid_t PrivateServer::runningPid() const {
    return findServer().pid;
}

bool PrivateServer::initialised() const {
    return QFileInfo(dataFolder_ + QStringLiteral("/mysql")).isDir();
}

QList<uint> PrivateServer::loopbackListeners(quint16 port) {
    QList<uint> owners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Columns: sl, local address:port, remote address:port, state, queues, timer, retransmits, uid.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 8 || fields[3] != "0A") // 0A: LISTEN
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            bool ok = false;
            if (local.size() != 2 || local[1].toUInt(&ok, 16) != port || !ok || !receivesLoopback(local[0]))
                continue;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                owners << uid;
        }
    }
    return owners;
}

bool PrivateServer::trustedOwner(uint uid) {
    if (uid == 0 || uid == getuid() || uid == geteuid())
        return true;
    const passwd* mysql = getpwnam("mysql");
    return mysql && mysql->pw_uid == uid;
}

bool PrivateServer::socketAccepts(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

PrivateServer::Running PrivateServer::findServer() const {
    Running running;
    QFile pidText(pidFile());
    if (pidText.open(QIODevice::ReadOnly)) {
        const pid_t pid = pidText.readAll().trimmed().toInt();
        if (isServerOfFolder(pid, &running.arguments)) {
            running.pid = pid;
            return running;
        }
    }
    // The pid file is gone or names another process: the running processes are looked through.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (number && isServerOfFolder(pid, &running.arguments)) {
            running.pid = pid;
            return running;
        }
    }
    return {};
}

// This folder's server: a process of ours running the server program with this data folder.
bool PrivateServer::isServerOfFolder(pid_t pid, QStringList* arguments) const {
    if (pid <= 0)
        return false;
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    struct stat st {};
    if (::stat(proc.constData(), &st) != 0 || st.st_uid != geteuid())
        return false;
    char target[PATH_MAX];
    const ssize_t length = readlink((proc + "/exe").constData(), target, sizeof target);
    if (length <= 0)
        return false; // ended (a zombie has no program any more) or not ours to look at
    QString program = QFile::decodeName(QByteArray(target, length));
    if (program.endsWith(QLatin1String(" (deleted)"))) // the program was replaced by an upgrade
        program.chop(10);
    const QString serverName =
        programs_.server.isEmpty() ? QStringLiteral("mariadbd") : QFileInfo(programs_.server).fileName();
    if (QFileInfo(program).fileName() != serverName)
        return false;
    const QStringList found = processArguments(pid);
    const QString data = optionValue(found, QStringLiteral("--datadir"));
    if (data.isEmpty())
        return false;
    const QString canonical = QFileInfo(dataFolder_).canonicalFilePath();
    if (QDir::cleanPath(data) != dataFolder_ &&
        (canonical.isEmpty() || QFileInfo(data).canonicalFilePath() != canonical))
        return false;
    if (arguments)
        *arguments = found;
    return true;
}

void PrivateServer::checkPrograms() const {
    for (const auto& [path, name] : {std::pair{programs_.server, QStringLiteral("mariadbd")},
                                     std::pair{programs_.installer, QStringLiteral("mariadb-install-db")}}) {
        const QFileInfo program(path);
        if (path.isEmpty() || !program.isFile() || !program.isExecutable())
            throw Failure(
                QStringLiteral("Le serveur de résultats privé ne peut pas démarrer : le programme « %1 » "
                               "est introuvable. ")
                    .arg(name) +
                packageHint);
    }
}

// Every folder of the server is the user's own, of mode 0700; one that belongs to another account
// is refused.
void PrivateServer::prepareFolders() const {
    for (const QString& path :
         {base_, folder_, runFolder_, folder_ + QStringLiteral("/files"), tmpFolder()}) {
        if (!QDir().mkpath(path))
            throw Failure(QStringLiteral("Le dossier %1 ne peut pas être créé.").arg(path));
        if (!ownedDirectory(path, 0) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
            throw Failure(
                QStringLiteral("Le dossier %1 appartient à un autre compte : le serveur de résultats privé "
                               "n'y est pas démarré.")
                    .arg(path));
    }
    const QByteArray socket = QFile::encodeName(socketPath_);
    if (static_cast<size_t>(socket.size()) >= sizeof(sockaddr_un{}.sun_path))
        throw Failure(QStringLiteral("Le chemin du socket du serveur de résultats privé est trop long : %1")
                          .arg(socketPath_));
}

// The system database is made in a folder beside the data folder, which takes its name once
// complete: an interrupted initialisation never leaves a data folder that looks ready.
void PrivateServer::initialise(const std::function<void()>& stillWaiting) const {
    const QString fresh = folder_ + QStringLiteral("/data.new");
    QDir(fresh).removeRecursively();
    if (QFileInfo::exists(dataFolder_)) {
        // A data folder without its system database: kept aside, never deleted.
        const QString aside =
            dataFolder_ + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-hhmmss"));
        if (!QDir().rename(dataFolder_, aside))
            throw Failure(QStringLiteral("Le dossier %1 ne peut pas être mis de côté.").arg(dataFolder_));
    }
    QStringList arguments{QStringLiteral("--no-defaults")};
    if (geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    // Temporary files in a folder of its own: two initialisations at once (of different users, or
    // of tests) clash in a shared /tmp.
    arguments << QStringLiteral("--datadir=") + fresh << QStringLiteral("--tmpdir=") + tmpFolder()
              << QStringLiteral("--auth-root-authentication-method=normal")
              << QStringLiteral("--skip-test-db");
    const QString log = folder_ + QStringLiteral("/install.log");
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.setStandardOutputFile(log);
    install.setStandardInputFile(QProcess::nullDevice());
    install.start(programs_.installer, arguments);
    QElapsedTimer waited;
    waited.start();
    while (!install.waitForFinished(pollMs)) {
        if (install.state() == QProcess::NotRunning)
            break;
        if (waited.elapsed() > installSeconds * 1000) {
            install.kill();
            install.waitForFinished(5000);
            break;
        }
        if (stillWaiting)
            stillWaiting();
    }
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0 ||
        !QFileInfo(fresh + QStringLiteral("/mysql")).isDir() || !QDir().rename(fresh, dataFolder_))
        throw Failure(
            QStringLiteral("L'initialisation du serveur de résultats privé a échoué : %1").arg(logTail(log)));
    ::chmod(QFile::encodeName(dataFolder_).constData(), 0700);
}

void PrivateServer::start(const std::function<void()>& stillWaiting) const {
    // What a killed server left: no server of this folder runs (checked under the start lock).
    for (const QString& left : {socketPath_, socketPath_ + QStringLiteral(".lock"), pidFile()})
        QFile::remove(left);
    QStringList arguments{QStringLiteral("--no-defaults")};
    if (geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    arguments << QStringLiteral("--datadir=") + dataFolder_ << QStringLiteral("--skip-networking")
              << QStringLiteral("--socket=") + socketPath_ << QStringLiteral("--pid-file=") + pidFile()
              << QStringLiteral("--log-error=") + logFile() << QStringLiteral("--tmpdir=") + tmpFolder()
              << QStringLiteral("--secure-file-priv=") + folder_ + QStringLiteral("/files")
              << QStringLiteral("--local-infile=0") << QStringLiteral("--sql-mode=NO_ENGINE_SUBSTITUTION")
              << QStringLiteral("--character-set-server=utf8mb4")
              << QStringLiteral("--collation-server=utf8mb4_general_ci")
              << QStringLiteral("--lc-messages=fr_FR");
    QString error;
    const pid_t pid = spawnDetached(programs_.server, arguments, &error);
    if (pid < 0)
        throw Failure(QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1").arg(error));
    QElapsedTimer waited;
    waited.start();
    while (!socketAccepts(socketPath_)) {
        if (!isServerOfFolder(pid))
            throw Failure(QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1")
                              .arg(logTail(logFile())));
        if (waited.elapsed() > startSeconds * 1000) {
            terminate(pid, stillWaiting);
            throw Failure(QStringLiteral("Le serveur de résultats privé n'a pas répondu en %1 secondes : %2")
                              .arg(startSeconds)
                              .arg(logTail(logFile())));
        }
        if (stillWaiting)
            stillWaiting();
        nap();
    }
    // The database the window's defaults name. Should root have been given a password since, the
    // login fails and nothing is done: the database was made on the first start.
    MYSQL* admin = mysql_init(nullptr);
    if (!admin)
        return;
    unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(admin, MYSQL_OPT_PROTOCOL, &protocol);
    const QByteArray socket = QFile::encodeName(socketPath_);
    if (mysql_real_connect(admin, "localhost", "root", "", nullptr, 0, socket.constData(), 0))
        mysql_query(admin,
                    "CREATE DATABASE IF NOT EXISTS note CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    mysql_close(admin);
}

// Signals go through a pidfd opened before the check: should the process end and its pid be
// reused meanwhile, the signal reaches no one.
bool PrivateServer::terminate(pid_t pid, const std::function<void()>& stillWaiting) const {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const auto signalServer = [&](int signalNumber) {
        if (!isServerOfFolder(pid))
            return;
        if (handle >= 0)
            syscall(SYS_pidfd_send_signal, handle, signalNumber, nullptr, 0);
        else
            kill(pid, signalNumber);
    };
    // A process whose program is gone may still be closing its files (its sockets, the lock of its
    // data): it has ended once its pidfd is readable.
    const auto running = [&] {
        if (handle < 0)
            return isServerOfFolder(pid);
        pollfd ended{handle, POLLIN, 0};
        return poll(&ended, 1, 0) == 0;
    };
    const auto waitEnded = [&](int seconds) {
        QElapsedTimer waited;
        waited.start();
        while (running()) {
            if (waited.elapsed() > seconds * 1000)
                return false;
            if (stillWaiting)
                stillWaiting();
            nap();
        }
        return true;
    };
    signalServer(SIGTERM);
    bool ended = waitEnded(stopSeconds);
    if (!ended) {
        signalServer(SIGKILL);
        ended = waitEnded(10);
    }
    if (handle >= 0)
        close(handle);
    return ended;
}

// The line of the log that tells what went wrong: its last error, or else its last line.
QString PrivateServer::logTail(const QString& file) const {
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(pas de journal %1)").arg(file);
    if (log.size() > 8192)
        log.seek(log.size() - 8192);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // "Aborting" follows the line that tells why.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].contains(QLatin1String("[ERROR]")) &&
            !lines[i].trimmed().endsWith(QLatin1String("] Aborting")))
            return lines[i].trimmed();
    return lines.isEmpty() ? QStringLiteral("(journal %1 vide)").arg(file) : lines.last().trimmed();
}
