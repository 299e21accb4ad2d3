// The teacher's private MariaDB server: where it lives, and when it is started.
#include "db/privateserver.h"

#include "common/failure.h"
#include "common/process.h"
#include "db/serverchoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString packageHint = QStringLiteral("Installez le paquet « mariadb-server-core ».");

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

// A group of the teacher's own: the group Debian makes for each account, of the same name, with no
// other member.
bool privateGroup(gid_t gid) {
    const passwd* me = getpwuid(geteuid());
    if (!me || me->pw_gid != gid)
        return false;
    const QByteArray name(me->pw_name);
    const group* own = getgrgid(gid);
    if (!own || name != own->gr_name)
        return false;
    for (char** member = own->gr_mem; *member; ++member)
        if (name != *member)
            return false;
    return true;
}

// Whether another account than the teacher's (and root) can change what a folder holds: it is
// theirs, or its group or everyone may write in it.
bool othersMayWrite(const struct stat& st) {
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return true;
    if (st.st_mode & S_IWOTH)
        return true;
    return (st.st_mode & S_IWGRP) && st.st_gid != 0 && !privateGroup(st.st_gid);
}

// A folder held through a descriptor: what was checked is what is used, whatever happens to its
// path meanwhile.
class HeldFolder {
public:
    HeldFolder(int fd, QString path) : fd_(fd), path_(std::move(path)) { ::fstat(fd_, &st_); }
    ~HeldFolder() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeldFolder(HeldFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), st_(other.st_) {
        other.fd_ = -1;
    }
    HeldFolder& operator=(HeldFolder&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(path_, other.path_);
        std::swap(st_, other.st_);
        return *this;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    const struct stat& st() const { return st_; }
    // A shared folder such as /tmp: everyone may write in it, but only an entry's owner may remove
    // or rename that entry.
    bool sharedSticky() const {
        return othersMayWrite(st_) && (st_.st_mode & S_ISVTX) && (st_.st_uid == 0 || st_.st_uid == geteuid());
    }
    QString entry(const QString& name) const {
        return path_ == QLatin1String("/") ? path_ + name : path_ + QLatin1Char('/') + name;
    }

private:
    int fd_;
    QString path_;
    struct stat st_ {};
};

[[noreturn]] void refuseShared(const HeldFolder& parent, const QString& entry) {
    throw Failure(
        QStringLiteral("D'autres comptes que le vôtre peuvent modifier le dossier %1 : le serveur de "
                       "résultats privé n'utilise pas %2, qui s'y trouve. Retirez-leur le droit "
                       "d'écrire dans %1, ou donnez à XDG_DATA_HOME et XDG_RUNTIME_DIR des dossiers "
                       "à vous.")
            .arg(parent.path(), entry));
}

// Nothing is looked up in a folder that another account can change, except in a shared sticky
// folder (checkEntry).
void checkParent(const HeldFolder& parent, const QString& name) {
    if (othersMayWrite(parent.st()) && !parent.sharedSticky())
        refuseShared(parent, parent.entry(name));
}

// In a shared sticky folder, only what is the teacher's (or root's) is used: no one else can move
// or replace it there.
void checkEntry(const HeldFolder& parent, const QString& name, const struct stat& st) {
    if (parent.sharedSticky() && st.st_uid != 0 && st.st_uid != geteuid())
        throw Failure(
            QStringLiteral("%2 appartient au compte « %3 », dans le dossier partagé %1 : le serveur de "
                           "résultats privé ne l'utilise pas. Donnez à XDG_DATA_HOME et "
                           "XDG_RUNTIME_DIR des dossiers à vous.")
                .arg(parent.path(), parent.entry(name), accountName(st.st_uid)));
}

[[noreturn]] void cannotCreate(const QString& path) {
    throw Failure(QStringLiteral("Le dossier %1 ne peut pas être créé.").arg(path));
}

// Opens `name` in `parent` as a folder, without following a link, making it (mode 0700) when it
// is missing and `make` says so; -1 when it is something else, a link included, or missing (errno
// ENOENT).
int openOrMake(const HeldFolder& parent, const QString& name, int flags, bool make) {
    const QByteArray entry = QFile::encodeName(name);
    flags |= O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent.fd(), entry.constData(), flags);
    if (fd < 0 && errno == ENOENT && make) {
        if (::mkdirat(parent.fd(), entry.constData(), 0700) != 0 && errno != EEXIST)
            cannotCreate(parent.entry(name));
        fd = ::openat(parent.fd(), entry.constData(), flags);
    }
    return fd;
}

// Opens the folder `path` from the root one folder at a time, each one checked before the next is
// looked up in it (checkParent, checkEntry), so that no other account can plant a link or swap a
// folder on the way. Its last `own` folders are the private server's own: never links, the
// teacher's, of mode 0700 (set on the descriptor). The folders above may be links, followed only
// where checkEntry allows them. Missing folders are made, of mode 0700, when `make` says so;
// otherwise the walk ends at the first one missing.
void openPrivateFolder(const QString& path, qsizetype own, bool make) {
    QStringList ahead = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList ownNames = ahead.mid(ahead.size() - own);
    ahead.resize(ahead.size() - own);
    std::vector<HeldFolder> chain;
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        cannotCreate(path);
    chain.emplace_back(root, QStringLiteral("/"));
    int links = 0;
    while (!ahead.isEmpty()) {
        const QString name = ahead.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (chain.size() > 1)
                chain.pop_back();
            continue;
        }
        const HeldFolder& parent = chain.back();
        checkParent(parent, name);
        const int fd = openOrMake(parent, name, O_PATH, make);
        if (fd < 0 && !make && errno == ENOENT)
            return;
        if (fd >= 0) {
            HeldFolder folder(fd, parent.entry(name));
            checkEntry(parent, name, folder.st());
            chain.push_back(std::move(folder));
            continue;
        }
        struct stat link {};
        const QByteArray entry = QFile::encodeName(name);
        if (::fstatat(parent.fd(), entry.constData(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode) || ++links > 40)
            cannotCreate(parent.entry(name));
        checkEntry(parent, name, link);
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(parent.fd(), entry.constData(), target.data(), target.size());
        if (length <= 0 || length >= target.size())
            cannotCreate(parent.entry(name));
        target.truncate(length);
        if (target.startsWith('/'))
            chain.erase(chain.begin() + 1, chain.end());
        ahead = QFile::decodeName(target).split(QLatin1Char('/'), Qt::SkipEmptyParts) + ahead;
    }
    for (const QString& name : ownNames) {
        const HeldFolder& parent = chain.back();
        const QString entry = parent.entry(name);
        checkParent(parent, name);
        const int fd = openOrMake(parent, name, O_RDONLY, make);
        if (fd < 0 && !make && errno == ENOENT)
            return;
        if (fd < 0) {
            struct stat link {};
            if (::fstatat(parent.fd(), QFile::encodeName(name).constData(), &link, AT_SYMLINK_NOFOLLOW) ==
                    0 &&
                S_ISLNK(link.st_mode))
                throw Failure(
                    QStringLiteral("Le dossier %1 est un lien symbolique : le serveur de résultats privé "
                                   "ne suit aucun lien pour ses propres dossiers. Remplacez ce lien par "
                                   "un vrai dossier.")
                        .arg(entry));
            cannotCreate(entry);
        }
        HeldFolder folder(fd, entry);
        if (folder.st().st_uid != geteuid() || (make && ::fchmod(folder.fd(), 0700) != 0))
            throw Failure(
                QStringLiteral("Le dossier %1 appartient à un autre compte : le serveur de résultats privé "
                               "n'y est pas démarré.")
                    .arg(entry));
        chain.push_back(std::move(folder));
    }
}

QString findProgram(const QString& given, const QString& name, const QStringList& places) {
    if (!given.isEmpty())
        return given;
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, places);
    return found;
}

ServerPrograms foundPrograms(const ServerPrograms& given) {
    return {findProgram(given.server, QStringLiteral("mariadbd"),
                        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")}),
            findProgram(given.installer, QStringLiteral("mariadb-install-db"),
                        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")}),
            findProgram(given.upgrader, QStringLiteral("mariadb-upgrade"),
                        {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")})};
}

ServerFolders userFolders() {
    ServerFolders folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome))
        dataHome = homeFolder() + QStringLiteral("/.local/share");
    folders.base = QDir::cleanPath(dataHome + QStringLiteral("/grille"));
    folders.folder = folders.base + QStringLiteral("/mariadb");
    folders.data = folders.folder + QStringLiteral("/data");
    // The runtime folder must be the user's own and writable by no one else.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && ownedDirectory(runtime, S_IWGRP | S_IWOTH))
        folders.run = QDir::cleanPath(runtime + QStringLiteral("/grille"));
    else
        folders.run = folders.folder + QStringLiteral("/run");
    folders.socket = folders.run + QStringLiteral("/mariadb.sock");
    return folders;
}

// This program's shared lock on the use of one server folder: one descriptor per program, so that
// ending it drops the program's use whichever thread reached the server.
struct HeldUse {
    std::mutex mutex;
    QString path;
    int fd = -1;
};

HeldUse& heldUse() {
    static HeldUse use;
    return use;
}

constexpr int useWaitSeconds = 120; // another program stopping the server (stopWhenLast)

} // namespace

PrivateServer::PrivateServer(ServerPrograms programs, quint16 defaultPort)
    : programs_(foundPrograms(programs)), defaultPort_(defaultPort), folders_(userFolders()),
      process_(folders_, programs_) {}

ServerPlace PrivateServer::locate(const QString& host, const std::function<void()>& stillWaiting) {
    const QByteArray portVariable = qgetenv("MYSQL_TCP_PORT");
    const ServerChoice choice =
        chooseServer(host, resolvedAddresses(host.toUtf8()), portVariable, initialised(), defaultPort_,
                     kernelListenerTables(), trustedListenerOwners());
    switch (choice.kind) {
    case ServerChoice::Kind::AsTyped:
        break;
    case ServerChoice::Kind::Tcp:
        return {QByteArrayLiteral("127.0.0.1"), {}, choice.port};
    case ServerChoice::Kind::ForeignListener:
        throw Failure(QStringLiteral("Le serveur à %1:%2 appartient à un autre compte (« %3 ») : "
                                     "il n'a pas été utilisé.")
                          .arg(choice.address, QString::number(choice.port), accountName(choice.owner)));
    case ServerChoice::Kind::BadPortVariable:
        throw Failure(QStringLiteral("La variable d'environnement MYSQL_TCP_PORT ne donne pas un numéro de "
                                     "port : « %1 ».")
                          .arg(QString::fromLocal8Bit(portVariable.trimmed())));
    case ServerChoice::Kind::Private:
        return {QByteArrayLiteral("localhost"), QFile::encodeName(ensure(stillWaiting)), 0};
    }
    return {host.toUtf8(), {}, choice.port};
}

QString PrivateServer::ensure(const std::function<void()>& stillWaiting) {
    const auto answering = [](const ServerProcess::Running& running) {
        const QString socket = running.option(QStringLiteral("--socket"));
        const bool privateOne = running.arguments.contains(QStringLiteral("--skip-networking"));
        return running.pid && privateOne && socketAccepts(socket) ? socket : QString();
    };
    // A server of this folder found through its arguments: a second Grille reaches it even when it
    // was started with another XDG_RUNTIME_DIR.
    if (!answering(process_.find()).isEmpty() && holdUse(stillWaiting)) {
        // Looked at again with the use held: a program ending meanwhile may have stopped it.
        if (const QString socket = answering(process_.find()); !socket.isEmpty())
            return socket;
    }

    checkPrograms();
    prepareFolders();
    holdUse(stillWaiting);
    StartLock lock(folders_.folder + QStringLiteral("/start.lock"), stillWaiting);
    const ServerProcess::Running running = process_.find();
    if (running.pid) {
        // A server still starting (whoever started it ended meanwhile) gets a few seconds.
        if (running.arguments.contains(QStringLiteral("--skip-networking")))
            waitFor({.limit = std::chrono::seconds(10), .stillWaiting = stillWaiting},
                    [&] { return !answering(running).isEmpty() || !process_.isOfFolder(running.pid); });
        if (const QString socket = answering(running); !socket.isEmpty())
            return socket;
        // Unreachable (its socket went with the runtime folder) or open to TCP (the former
        // script's server on this same data): stopped, and started again as a private one.
        if (!process_.terminate(running.pid, stillWaiting))
            throw Failure(QStringLiteral("Le serveur de résultats privé (processus %1) ne s'arrête pas.")
                              .arg(running.pid));
    }
    // Only an absent or empty data folder is initialised; start refuses a damaged one.
    if (process_.dataFolderFree())
        process_.initialise(stillWaiting);
    process_.start(stillWaiting);
    return folders_.socket;
}

bool PrivateServer::stop(const std::function<void()>& stillWaiting) {
    const ServerProcess::Running running = process_.find();
    return !running.pid || process_.terminate(running.pid, stillWaiting);
}

bool PrivateServer::stopWhenLast(const std::function<void()>& stillWaiting) {
    HeldUse& use = heldUse();
    {
        const std::lock_guard<std::mutex> guard(use.mutex);
        if (use.fd < 0 || use.path != useLock())
            return false;
        ::close(use.fd);
        use.fd = -1;
        use.path.clear();
    }
    const int fd = ::open(QFile::encodeName(useLock()).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool stopped = false;
    // Held alone: no other program uses the server. A start under way (another thread of this
    // program) ends before the server is stopped.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        try {
            StartLock lock(folders_.folder + QStringLiteral("/start.lock"), stillWaiting);
            stopped = stop(stillWaiting);
        } catch (const Failure&) {
            stopped = false;
        }
    }
    ::close(fd);
    return stopped;
}

bool PrivateServer::holdUse(const std::function<void()>& stillWaiting) const {
    HeldUse& use = heldUse();
    const QString path = useLock();
    {
        const std::lock_guard<std::mutex> guard(use.mutex);
        if (use.fd >= 0 && use.path == path)
            return true;
    }
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A program ending holds it alone while it stops the server: this one waits, then starts it.
    const WaitResult locked = waitFor({.limit = std::chrono::seconds(useWaitSeconds),
                                       .poll = std::chrono::milliseconds(30),
                                       .stillWaiting = stillWaiting},
                                      [&] { return ::flock(fd, LOCK_SH | LOCK_NB) == 0; });
    if (!locked.done()) {
        ::close(fd);
        throw Failure(QStringLiteral("Le serveur de résultats privé est en cours d'arrêt par un autre Grille "
                                     "qui n'a pas fini en %1 secondes : rien n'a été fait. Fermez les "
                                     "autres fenêtres de Grille, puis connectez-vous à nouveau.")
                          .arg(useWaitSeconds));
    }
    const std::lock_guard<std::mutex> guard(use.mutex);
    if (use.fd >= 0 && use.path == path) {
        ::close(fd);
        return true;
    }
    if (use.fd >= 0)
        ::close(use.fd);
    use.fd = fd;
    use.path = path;
    return true;
}

pid_t PrivateServer::runningPid() const {
    return process_.find().pid;
}

bool PrivateServer::initialised() const {
    return QFileInfo(folders_.data + QStringLiteral("/mysql")).isDir();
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

// Every folder of the server is the user's own, of mode 0700, reached through folders no other
// account can change (openPrivateFolder). Once they are, what lies inside them is the user's alone
// and is used by its path.
void PrivateServer::prepareFolders() const {
    // The server's own folders: from "grille" down in the data folder, "grille" in XDG_RUNTIME_DIR.
    const auto ownBelow = [](const QString& top, const QString& path) {
        return path.mid(top.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
    };
    const QString dataHome = QFileInfo(folders_.base).path();
    const bool runInside = folders_.run.startsWith(folders_.base + QLatin1Char('/'));
    QList<std::pair<QString, qsizetype>> own;
    for (const QString& path : {folders_.base, folders_.folder, folders_.filesFolder(), folders_.tmpFolder()})
        own.append({path, ownBelow(dataHome, path)});
    own.append({folders_.run, ownBelow(runInside ? dataHome : QFileInfo(folders_.run).path(), folders_.run)});
    // Every folder is checked before any is made: a refusal leaves nothing made.
    for (const bool make : {false, true})
        for (const auto& [path, count] : own)
            openPrivateFolder(path, count, make);
    const QByteArray socket = QFile::encodeName(folders_.socket);
    if (static_cast<size_t>(socket.size()) >= sizeof(sockaddr_un{}.sun_path))
        throw Failure(QStringLiteral("Le chemin du socket du serveur de résultats privé est trop long : %1")
                          .arg(folders_.socket));
}
