#include "db/serverprocess.h"

#include "common/failure.h"
#include "common/process.h"
#include "db/statements.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mysql.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr milliseconds pollInterval{30};
constexpr int startSeconds = 60;    // the server's start, crash recovery included
constexpr int installSeconds = 120; // the first initialisation
constexpr int lockSeconds = 180;    // another process starting the same server
constexpr int stopSeconds = 60;     // a clean shutdown before SIGKILL
constexpr int killSeconds = 10;     // SIGKILL
constexpr int killedInstallerSeconds = 5;

QString optionValue(const QStringList& arguments, const QString& option) {
    const QString prefix = option + QLatin1Char('=');
    for (const QString& argument : arguments)
        if (argument.startsWith(prefix))
            return argument.mid(prefix.size());
    return {};
}

// The line of a log that tells what went wrong: its last error, or else its last line.
QString logLine(const QString& file) {
    const std::optional<QStringList> tail = logTail(file, 8192);
    if (!tail)
        return QStringLiteral("(pas de journal %1)").arg(file);
    QStringList lines = *tail;
    lines.removeAll(QString());
    // "Aborting" follows the line that tells why.
    for (qsizetype i = lines.size() - 1; i >= 0; --i)
        if (lines[i].contains(QLatin1String("[ERROR]")) &&
            !lines[i].trimmed().endsWith(QLatin1String("] Aborting")))
            return lines[i].trimmed();
    return lines.isEmpty() ? QStringLiteral("(journal %1 vide)").arg(file) : lines.last().trimmed();
}

// As root the server would refuse to run without being told that root is meant.
QStringList commonArguments() {
    QStringList arguments{QStringLiteral("--no-defaults")};
    if (geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    return arguments;
}

} // namespace

QString ServerProcess::Running::option(const QString& name) const {
    return optionValue(arguments, name);
}

ServerProcess::ServerProcess(ServerFolders folders, ServerPrograms programs)
    : folders_(std::move(folders)), programs_(std::move(programs)) {}

ServerProcess::Running ServerProcess::find() const {
    Running running;
    QFile pidText(folders_.pidFile());
    if (pidText.open(QIODevice::ReadOnly)) {
        const pid_t pid = pidText.readAll().trimmed().toInt();
        if (isOfFolder(pid, &running.arguments)) {
            running.pid = pid;
            return running;
        }
    }
    // The pid file is gone or names another process: the running processes are looked through.
    for (const pid_t pid : processIds()) {
        if (isOfFolder(pid, &running.arguments)) {
            running.pid = pid;
            return running;
        }
    }
    return {};
}

bool ServerProcess::isOfFolder(pid_t pid, QStringList* arguments) const {
    if (pid <= 0 || processOwner(pid) != geteuid())
        return false;
    const QString program = processProgram(pid);
    const QString serverName =
        programs_.server.isEmpty() ? QStringLiteral("mariadbd") : QFileInfo(programs_.server).fileName();
    if (program.isEmpty() || QFileInfo(program).fileName() != serverName)
        return false;
    const QStringList found = processArguments(pid);
    const QString data = optionValue(found, QStringLiteral("--datadir"));
    if (data.isEmpty())
        return false;
    const QString canonical = QFileInfo(folders_.data).canonicalFilePath();
    if (QDir::cleanPath(data) != folders_.data &&
        (canonical.isEmpty() || QFileInfo(data).canonicalFilePath() != canonical))
        return false;
    if (arguments)
        *arguments = found;
    return true;
}

// The system database is made in a folder beside the data folder, which takes its name once
// complete: an interrupted initialisation never leaves a data folder that looks ready.
void ServerProcess::initialise(const std::function<void()>& stillWaiting) const {
    const QString fresh = folders_.folder + QStringLiteral("/data.new");
    QDir(fresh).removeRecursively();
    if (QFileInfo::exists(folders_.data)) {
        // A data folder without its system database: kept aside, never deleted.
        const QString aside =
            folders_.data + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-hhmmss"));
        if (!QDir().rename(folders_.data, aside))
            throw Failure(QStringLiteral("Le dossier %1 ne peut pas être mis de côté.").arg(folders_.data));
    }
    // Temporary files in a folder of its own: two initialisations at once (of different users, or
    // of tests) clash in a shared /tmp.
    const QStringList arguments = commonArguments()
                                  << QStringLiteral("--datadir=") + fresh
                                  << QStringLiteral("--tmpdir=") + folders_.tmpFolder()
                                  << QStringLiteral("--auth-root-authentication-method=normal")
                                  << QStringLiteral("--skip-test-db");
    const QString log = folders_.folder + QStringLiteral("/install.log");
    const Spawned install =
        spawnProcess({.program = programs_.installer, .arguments = arguments, .output = log});
    int status = 0;
    bool ended = false;
    if (install.started()) {
        const auto installEnded = [&] { return childEnded(install.pid, &status); };
        ended =
            waitFor({.limit = seconds(installSeconds), .poll = pollInterval, .stillWaiting = stillWaiting},
                    installEnded)
                .done();
        if (!ended) {
            kill(install.pid, SIGKILL);
            waitFor({.limit = seconds(killedInstallerSeconds), .poll = pollInterval}, installEnded);
        }
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !QFileInfo(fresh + QStringLiteral("/mysql")).isDir() || !QDir().rename(fresh, folders_.data))
        throw Failure(
            QStringLiteral("L'initialisation du serveur de résultats privé a échoué : %1").arg(logLine(log)));
    ::chmod(QFile::encodeName(folders_.data).constData(), 0700);
}

void ServerProcess::start(const std::function<void()>& stillWaiting) const {
    // What a killed server left: no server of this folder runs (checked under the start lock).
    for (const QString& left :
         {folders_.socket, folders_.socket + QStringLiteral(".lock"), folders_.pidFile()})
        QFile::remove(left);
    const QStringList arguments = commonArguments()
                                  << QStringLiteral("--datadir=") + folders_.data
                                  << QStringLiteral("--skip-networking")
                                  << QStringLiteral("--socket=") + folders_.socket
                                  << QStringLiteral("--pid-file=") + folders_.pidFile()
                                  << QStringLiteral("--log-error=") + folders_.logFile()
                                  << QStringLiteral("--tmpdir=") + folders_.tmpFolder()
                                  << QStringLiteral("--secure-file-priv=") + folders_.filesFolder()
                                  << QStringLiteral("--local-infile=0")
                                  << QStringLiteral("--sql-mode=NO_ENGINE_SUBSTITUTION")
                                  << QStringLiteral("--character-set-server=utf8mb4")
                                  << QStringLiteral("--collation-server=utf8mb4_general_ci")
                                  << QStringLiteral("--lc-messages=fr_FR");
    const Spawned server =
        spawnProcess({.program = programs_.server, .arguments = arguments, .detached = true});
    if (!server.started())
        throw Failure(
            QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1").arg(server.error));
    const WaitResult answered = waitFor({.limit = seconds(startSeconds),
                                         .poll = pollInterval,
                                         .giveUp = [&]() -> std::optional<QString> {
                                             if (isOfFolder(server.pid))
                                                 return std::nullopt;
                                             return logLine(folders_.logFile());
                                         },
                                         .stillWaiting = stillWaiting},
                                        [&] { return socketAccepts(folders_.socket); });
    if (answered.end == WaitResult::End::GaveUp)
        throw Failure(
            QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1").arg(answered.reason));
    if (answered.timedOut()) {
        terminate(server.pid, stillWaiting);
        throw Failure(QStringLiteral("Le serveur de résultats privé n'a pas répondu en %1 secondes : %2")
                          .arg(startSeconds)
                          .arg(logLine(folders_.logFile())));
    }
    // The database the window's defaults name. Should root have been given a password since, the
    // login fails and nothing is done: the database was made on the first start.
    MYSQL* admin = mysql_init(nullptr);
    if (!admin)
        return;
    unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(admin, MYSQL_OPT_PROTOCOL, &protocol);
    const QByteArray socket = QFile::encodeName(folders_.socket);
    if (mysql_real_connect(admin, "localhost", "root", "", nullptr, 0, socket.constData(), 0))
        mysql_query(admin, createdatabasestatement().toUtf8().constData());
    mysql_close(admin);
}

// Signals go through a handle opened before the check: should the process end and its pid be
// reused meanwhile, the signal reaches no one.
bool ServerProcess::terminate(pid_t pid, const std::function<void()>& stillWaiting) const {
    const ProcessHandle server(pid);
    const auto signalServer = [&](int signalNumber) {
        if (isOfFolder(pid))
            server.signal(signalNumber);
    };
    const auto ended = [&](int limit) {
        return waitFor({.limit = seconds(limit), .poll = pollInterval, .stillWaiting = stillWaiting},
                       [&] { return !server.running(); })
            .done();
    };
    signalServer(SIGTERM);
    if (ended(stopSeconds))
        return true;
    signalServer(SIGKILL);
    return ended(killSeconds);
}

StartLock::StartLock(const QString& path, const std::function<void()>& stillWaiting) {
    fd_ = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw Failure(
            QStringLiteral("Le verrou du serveur de résultats privé ne peut pas être ouvert (%1) : %2")
                .arg(path, QString::fromLocal8Bit(strerror(errno))));
    const WaitResult locked =
        waitFor({.limit = seconds(lockSeconds), .poll = pollInterval, .stillWaiting = stillWaiting},
                [&] { return flock(fd_, LOCK_EX | LOCK_NB) == 0; });
    if (!locked.done()) {
        close(fd_);
        throw Failure(QStringLiteral("Un autre démarrage du serveur de résultats privé ne s'est pas terminé "
                                     "en %1 secondes.")
                          .arg(lockSeconds));
    }
}

StartLock::~StartLock() {
    close(fd_);
}

bool socketAccepts(const QString& path) {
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
