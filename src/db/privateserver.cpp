// The teacher's private MariaDB server: where it lives, and when it is started.
#include "db/privateserver.h"

#include "common/failure.h"
#include "common/process.h"
#include "db/serverchoice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <pwd.h>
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
    if (const QString socket = answering(process_.find()); !socket.isEmpty())
        return socket;

    checkPrograms();
    prepareFolders();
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
    if (!initialised())
        process_.initialise(stillWaiting);
    process_.start(stillWaiting);
    return folders_.socket;
}

bool PrivateServer::stop(const std::function<void()>& stillWaiting) {
    const ServerProcess::Running running = process_.find();
    return !running.pid || process_.terminate(running.pid, stillWaiting);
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

// Every folder of the server is the user's own, of mode 0700; one that belongs to another account
// is refused.
void PrivateServer::prepareFolders() const {
    for (const QString& path :
         {folders_.base, folders_.folder, folders_.run, folders_.filesFolder(), folders_.tmpFolder()}) {
        if (!QDir().mkpath(path))
            throw Failure(QStringLiteral("Le dossier %1 ne peut pas être créé.").arg(path));
        if (!ownedDirectory(path, 0) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
            throw Failure(
                QStringLiteral("Le dossier %1 appartient à un autre compte : le serveur de résultats privé "
                               "n'y est pas démarré.")
                    .arg(path));
    }
    const QByteArray socket = QFile::encodeName(folders_.socket);
    if (static_cast<size_t>(socket.size()) >= sizeof(sockaddr_un{}.sun_path))
        throw Failure(QStringLiteral("Le chemin du socket du serveur de résultats privé est trop long : %1")
                          .arg(folders_.socket));
}
