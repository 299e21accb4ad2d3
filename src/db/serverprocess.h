#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

// The mariadbd process of the private results server: initialising its data folder, starting it,
// finding it again and stopping it, and the lock that keeps two starts apart. Failures throw
// Failure with the French message the user is shown; the waits call `stillWaiting` every few tens
// of milliseconds.

// The programs of the private server; empty: looked up in PATH, then /usr/sbin and /usr/bin.
struct ServerPrograms {
    QString server;    // mariadbd
    QString installer; // mariadb-install-db
    QString upgrader;  // mariadb-upgrade
};

// Where one user's private server lives.
struct ServerFolders {
    QString base;   // .../grille
    QString folder; // .../grille/mariadb
    QString data;   // .../grille/mariadb/data
    QString run;    // the folder of the socket
    QString socket; // where a start places the socket

    QString pidFile() const { return folder + QStringLiteral("/mariadbd.pid"); }
    QString logFile() const { return folder + QStringLiteral("/server.log"); }
    QString tmpFolder() const { return folder + QStringLiteral("/tmp"); }
    QString filesFolder() const { return folder + QStringLiteral("/files"); }
};

// The server of one data folder, found through its pid: a process of this user running the server
// program with that data folder, checked before any signal.
class ServerProcess {
public:
    ServerProcess(ServerFolders folders, ServerPrograms programs);

    struct Running {
        pid_t pid = 0; // 0: none runs
        QStringList arguments;
        // The value of its `--name=value` argument; empty without one.
        QString option(const QString& name) const;
    };
    // Through the pid file, else through the running processes.
    Running find() const;
    // Whether `pid` is the server of this data folder; its arguments then go to `arguments`.
    bool isOfFolder(pid_t pid, QStringList* arguments = nullptr) const;

    // Whether the data folder is absent or empty: the only data folder ever initialised.
    bool dataFolderFree() const;
    // Makes the data folder with its system database; a data folder that holds anything is never
    // replaced.
    void initialise(const std::function<void()>& stillWaiting) const;
    // Starts the server on the socket only and waits until it greets a client; makes the
    // database the window's defaults name and removes the accounts only a network connection could
    // reach. A damaged data folder (its system database, InnoDB's system tablespace or redo log
    // missing, or what the server's log tells) is refused with a message naming the folder and
    // what is wrong, and left where it is. A data folder last used by an older server is brought up
    // to this server's version with the server's own upgrade program, once, as the system service
    // does after a system upgrade.
    void start(const std::function<void()>& stillWaiting) const;
    // SIGTERM, then SIGKILL when it does not end in time; true once it has ended.
    bool terminate(pid_t pid, const std::function<void()>& stillWaiting) const;

private:
    QString upgrade(const QString& serverVersion, const std::function<void()>& stillWaiting) const;

    ServerFolders folders_;
    ServerPrograms programs_;
};

// An exclusive flock on a file of the server's folder, held while finding and starting the
// server: two starts never overlap. The kernel drops it with the process.
class StartLock {
public:
    StartLock(const QString& path, const std::function<void()>& stillWaiting);
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

// Whether a Unix socket at `path` accepts a connection now.
bool socketAccepts(const QString& path);
