#include "db/serverprocess.h"

#include "common/failure.h"
#include "common/process.h"
#include "db/statements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mysql.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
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
constexpr int upgradeSeconds = 600; // the upgrade of a year's tables after a system upgrade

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

// The error lines the server wrote to its log from `offset` on: those of the start just made.
QStringList errorLinesSince(const QString& file, qint64 offset) {
    constexpr qint64 mostRead = 4 << 20;
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    if (offset > log.size() || log.size() - offset > mostRead)
        offset = std::max<qint64>(0, log.size() - mostRead);
    log.seek(offset);
    QStringList lines;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (line.contains("[ERROR]"))
            lines << QString::fromUtf8(line).trimmed();
    return lines;
}

// A data folder that holds files but lacks one of these is damaged: a server started there would
// make it afresh (an empty system database, or an empty InnoDB over the tables' files) or refuse to
// start. What is missing, as the teacher is told it; empty when all are there.
QString missingPart(const QString& data) {
    const QString system = data + QStringLiteral("/mysql");
    if (!QFileInfo(system).isDir())
        return QStringLiteral("la base système « mysql » en est absente");
    // The accounts' tables, which the server reads before anything else of it.
    if (!QFileInfo(system + QStringLiteral("/db.frm")).isFile() ||
        !(QFileInfo(system + QStringLiteral("/global_priv.frm")).isFile() ||
          QFileInfo(system + QStringLiteral("/user.frm")).isFile()))
        return QStringLiteral("la base système « mysql » y est incomplète (ses tables des comptes manquent)");
    if (!QFileInfo(data + QStringLiteral("/ibdata1")).isFile())
        return QStringLiteral("l'espace de tables système d'InnoDB (ibdata1) en est absent");
    if (!QFileInfo(data + QStringLiteral("/ib_logfile0")).isFile())
        return QStringLiteral("le journal de reprise d'InnoDB (ib_logfile0) en est absent");
    return {};
}

// What the server's log tells of a damaged data folder, in French; empty for any other failure.
// The causes come before their consequences (an InnoDB that cannot start, then "Aborting").
QString damageInLog(const QStringList& errorLines) {
    struct Known {
        const char* logText;
        const char* reason;
    };
    static constexpr Known known[] = {
        {"Can't open and lock privilege tables", "la base système « mysql » y est incomplète"},
        {"ib_logfile0 was not found", "le journal de reprise d'InnoDB (ib_logfile0) en est absent"},
        {"redo log", "le journal de reprise d'InnoDB (ib_logfile0) y est abîmé"},
        {"ibdata1' is of a different size",
         "l'espace de tables système d'InnoDB (ibdata1) n'a plus sa taille : il a été tronqué"},
        {"Inconsistent tablespace", "l'espace de tables système d'InnoDB (ibdata1) y est incohérent"},
        {"Space id and page no stored in the page",
         "l'espace de tables système d'InnoDB (ibdata1) y est incohérent"},
        {"has the wrong space ID", "l'espace de tables système d'InnoDB (ibdata1) y est incohérent"},
        {"Database page corruption", "des pages des tables d'InnoDB y sont abîmées"},
        {"Data structure corruption", "des données d'InnoDB y sont abîmées"},
    };
    for (const Known& entry : known)
        for (const QString& line : errorLines)
            if (line.contains(QLatin1String(entry.logText)))
                return QString::fromUtf8(entry.reason) +
                       QStringLiteral(" (journal du serveur : « %1 »)").arg(line);
    return {};
}

QString damagedDataMessage(const ServerFolders& folders, const QString& reason) {
    return QStringLiteral(
               "Le dossier de données du serveur de résultats privé, %1, est abîmé : %2. Il n'a été "
               "ni déplacé ni remplacé par une base vide. Restaurez ce dossier depuis une "
               "sauvegarde ; ou, pour repartir d'une base de notes vide, déplacez-le vous-même "
               "hors de %3, puis connectez-vous à nouveau.")
        .arg(folders.data, reason, folders.folder);
}

// The installer also gives root an empty password at 127.0.0.1, ::1 and the computer's name:
// harmless while the server listens on no port, removed all the same so that they never become a
// way in. A data folder of an earlier version still has them; they go at its next start, and the
// starts after find none. A failure leaves them to the next start: the server still listens on no
// port.
void removeNetworkAccounts(MYSQL* admin) {
    const QByteArray listing = networkaccountsstatement().toUtf8();
    if (mysql_real_query(admin, listing.constData(), static_cast<unsigned long>(listing.size())) != 0)
        return;
    MYSQL_RES* result = mysql_store_result(admin);
    if (!result)
        return;
    QList<std::pair<QString, QString>> accounts;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        accounts.append({QString::fromUtf8(row[0], static_cast<qsizetype>(lengths[0])),
                         QString::fromUtf8(row[1], static_cast<qsizetype>(lengths[1]))});
    }
    mysql_free_result(result);
    const Escape escape = [admin](const QString& text) {
        const QByteArray in = text.toUtf8();
        QByteArray out(in.size() * 2 + 1, '\0');
        out.truncate(static_cast<qsizetype>(mysql_real_escape_string(admin, out.data(), in.constData(),
                                                                     static_cast<unsigned long>(in.size()))));
        return QString::fromUtf8(out);
    };
    for (const auto& [user, host] : accounts) {
        const QByteArray drop = dropaccountstatement(user, host, escape).toUtf8();
        mysql_real_query(admin, drop.constData(), static_cast<unsigned long>(drop.size()));
    }
}

// The version numbers at the start of a server's version text ("10.11.6-MariaDB-0+deb12u1").
QList<int> versionNumbers(const QString& text) {
    QList<int> numbers;
    for (const QString& part : text.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'))) {
        bool ok = false;
        const int number = part.toInt(&ok);
        if (!ok)
            break;
        numbers.append(number);
    }
    return numbers;
}

// Whether the data folder was last upgraded by an older series of the server than `serverVersion`:
// the major and minor version its upgrade file records (which the initialisation and every upgrade
// write) are lower, or the file is missing or unreadable. A newer patch level of the same series
// needs no upgrade, as the upgrade program itself judges; a folder of a newer server is left alone:
// no upgrade step helps there.
bool upgradeNeeded(const QString& data, const QString& serverVersion) {
    const QList<int> server = versionNumbers(serverVersion);
    if (server.isEmpty())
        return false;
    QFile file(data + QStringLiteral("/mysql_upgrade_info"));
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QList<int> recorded = versionNumbers(QString::fromLatin1(file.read(64)).trimmed());
    return recorded.isEmpty() || recorded.mid(0, 2) < server.mid(0, 2);
}

// A connection to the Unix socket at `path`, or -1.
int connectedSocket(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether the server behind a socket greets its clients. The server listens before it has read
// its system database: a connection is queued from then on, and greeted only once the server is
// ready; should it abort meanwhile, the connection is closed unanswered. One connection waits
// across the looks; none of them blocks.
class Greeting {
public:
    explicit Greeting(QString socket) : socket_(std::move(socket)) {}
    ~Greeting() { drop(); }
    Greeting(const Greeting&) = delete;
    Greeting& operator=(const Greeting&) = delete;

    bool received() {
        if (fd_ < 0)
            fd_ = connectedSocket(socket_);
        if (fd_ < 0)
            return false;
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 0) <= 0)
            return false;
        char first = 0;
        if (recv(fd_, &first, 1, MSG_PEEK | MSG_DONTWAIT) > 0)
            return true;
        drop(); // closed unanswered: the server is gone, or going
        return false;
    }

private:
    void drop() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    QString socket_;
    int fd_ = -1;
};

// As root the server would refuse to run without being told that root is meant.
QStringList commonArguments() {
    QStringList arguments{QStringLiteral("--no-defaults")};
    if (geteuid() == 0)
        arguments << QStringLiteral("--user=root");
    return arguments;
}

// Sized for a teacher's grades, a few megabytes a year, rather than for MariaDB's default of a
// shared server (a 128 MB buffer pool alone, about 100 MB resident while idle): about half of that
// once started. The smallest values mariadbd 10.11 accepts are 6 MB of buffer pool (16 KB pages),
// 2 MB of log buffer and two write threads.
QStringList lightSettings() {
    return {QStringLiteral("--innodb-buffer-pool-size=8M"),
            QStringLiteral("--innodb-log-buffer-size=2M"),
            QStringLiteral("--innodb-read-io-threads=1"),
            QStringLiteral("--innodb-write-io-threads=2"),
            QStringLiteral("--innodb-purge-threads=1"),
            QStringLiteral("--innodb-open-files=64"),
            QStringLiteral("--innodb-sort-buffer-size=64K"),
            QStringLiteral("--performance-schema=OFF"),
            QStringLiteral("--key-buffer-size=1M"),
            QStringLiteral("--aria-pagecache-buffer-size=1M"),
            QStringLiteral("--table-open-cache=64"),
            QStringLiteral("--table-open-cache-instances=1"),
            QStringLiteral("--max-connections=10"),
            QStringLiteral("--thread-cache-size=2"),
            QStringLiteral("--host-cache-size=0")};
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

bool ServerProcess::dataFolderFree() const {
    const QFileInfo data(folders_.data);
    if (!data.exists() && !data.isSymLink())
        return true;
    return data.isDir() && !data.isSymLink() &&
           QDir(folders_.data).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The system database is made in a folder beside the data folder, which takes its name once
// complete: an interrupted initialisation never leaves a data folder that looks ready. The rename
// replaces an empty data folder and never one that holds anything.
void ServerProcess::initialise(const std::function<void()>& stillWaiting) const {
    if (!dataFolderFree()) {
        const QString missing = missingPart(folders_.data);
        throw Failure(
            damagedDataMessage(folders_, missing.isEmpty() ? QStringLiteral("il n'est pas vide") : missing));
    }
    const QString fresh = folders_.folder + QStringLiteral("/data.new");
    QDir(fresh).removeRecursively();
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
        !QFileInfo(fresh + QStringLiteral("/mysql")).isDir() ||
        std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(folders_.data).constData()) != 0)
        throw Failure(
            QStringLiteral("L'initialisation du serveur de résultats privé a échoué : %1").arg(logLine(log)));
    ::chmod(QFile::encodeName(folders_.data).constData(), 0700);
}

void ServerProcess::start(const std::function<void()>& stillWaiting) const {
    // Never started over a data folder that lacks a part: the server would make that part afresh.
    if (const QString missing = missingPart(folders_.data); !missing.isEmpty())
        throw Failure(damagedDataMessage(folders_, missing));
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
                                  << QStringLiteral("--lc-messages=fr_FR") << lightSettings();
    // The server appends to its log: what this start writes begins here.
    const qint64 logStart = QFileInfo(folders_.logFile()).size();
    const Spawned server =
        spawnProcess({.program = programs_.server, .arguments = arguments, .detached = true});
    if (!server.started())
        throw Failure(
            QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1").arg(server.error));
    Greeting greeting(folders_.socket);
    const WaitResult answered = waitFor({.limit = seconds(startSeconds),
                                         .poll = pollInterval,
                                         .giveUp = [&]() -> std::optional<QString> {
                                             if (isOfFolder(server.pid))
                                                 return std::nullopt;
                                             return logLine(folders_.logFile());
                                         },
                                         .stillWaiting = stillWaiting},
                                        [&] { return greeting.received(); });
    if (answered.end == WaitResult::End::GaveUp) {
        if (const QString damage = damageInLog(errorLinesSince(folders_.logFile(), logStart));
            !damage.isEmpty())
            throw Failure(damagedDataMessage(folders_, damage));
        throw Failure(
            QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : %1").arg(answered.reason));
    }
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
    QString serverVersion;
    if (mysql_real_connect(admin, "localhost", "root", "", nullptr, 0, socket.constData(), 0)) {
        serverVersion = QString::fromUtf8(mysql_get_server_info(admin));
        mysql_query(admin, createdatabasestatement().toUtf8().constData());
        removeNetworkAccounts(admin);
    }
    mysql_close(admin);
    if (!upgradeNeeded(folders_.data, serverVersion))
        return;
    if (const QString failed = upgrade(serverVersion, stillWaiting); !failed.isEmpty()) {
        // Stopped, so that the next connection starts it again and tries again.
        terminate(server.pid, stillWaiting);
        throw Failure(
            QStringLiteral("La base de notes privée n'a pas pu être mise à niveau pour MariaDB %1, "
                           "installé depuis sa dernière utilisation : %2. La mise à niveau sera "
                           "tentée à nouveau à la prochaine connexion ; si l'erreur revient, montrez "
                           "« %3 » à la personne qui s'occupe de votre ordinateur.")
                .arg(serverVersion.section(QLatin1Char('-'), 0, 0), failed,
                     folders_.folder + QStringLiteral("/upgrade.log")));
    }
}

// The server's own upgrade program checks and updates the system tables and the tables of every
// database, and records the version in the data folder; its output goes to upgrade.log. Gives why
// it failed, or an empty text.
QString ServerProcess::upgrade(const QString& serverVersion,
                               const std::function<void()>& stillWaiting) const {
    const QString log = folders_.folder + QStringLiteral("/upgrade.log");
    const Spawned upgrader =
        spawnProcess({.program = programs_.upgrader,
                      .arguments = {QStringLiteral("--no-defaults"), QStringLiteral("--protocol=socket"),
                                    QStringLiteral("--socket=") + folders_.socket,
                                    QStringLiteral("--user=root"), QStringLiteral("--silent")},
                      .output = log});
    if (!upgrader.started())
        return upgrader.error;
    int status = 0;
    const auto upgradeEnded = [&] { return childEnded(upgrader.pid, &status); };
    if (!waitFor({.limit = seconds(upgradeSeconds), .poll = pollInterval, .stillWaiting = stillWaiting},
                 upgradeEnded)
             .done()) {
        kill(upgrader.pid, SIGKILL);
        waitFor({.limit = seconds(killedInstallerSeconds), .poll = pollInterval}, upgradeEnded);
        return QStringLiteral("elle n'a pas fini en %1 minutes").arg(upgradeSeconds / 60);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || upgradeNeeded(folders_.data, serverVersion))
        return logLine(log);
    return {};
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
    const int fd = connectedSocket(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
