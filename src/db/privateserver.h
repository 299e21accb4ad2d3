#pragma once

#include "db/serverprocess.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// Where the window connects: a host over TCP, or the Unix socket of the private server with the
// host "localhost". The port is the one whose listeners were checked, at 127.0.0.1 or at the
// addresses of this machine another host text names (MYSQL_TCP_PORT or the default port), passed as
// it is: the client library reads MYSQL_TCP_PORT once per process and may take its default from
// /etc/services. Port 0 for a host of another machine: the library's default.
struct ServerPlace {
    QByteArray host;
    QByteArray socket; // empty: TCP
    quint16 port = 0;
};

// The teacher's own MariaDB server and the choice between it and a server already answering at
// 127.0.0.1 (serverchoice.h).
//
// The private server keeps its data in ${XDG_DATA_HOME:-~/.local/share}/grille/mariadb/data and
// listens only on a Unix socket inside a folder of mode 0700 ($XDG_RUNTIME_DIR/grille, or the
// data folder's "run" folder without a usable XDG_RUNTIME_DIR), never on a TCP port. It is found
// again through its pid, checked to be this folder's server before any signal; it runs sized for a
// teacher's grades (a small buffer pool) and ends with the last program of the user that reached
// it (stopWhenLast). Its folders are reached only through folders that no other account can
// change, or through a shared sticky folder such as /tmp where the folder in it is the teacher's;
// its own folders are never links. A data folder is initialised only when absent or empty; one
// that holds anything but cannot start is refused and left where it is.
//
// The waits (another Grille starting the same server, the first initialisation, the server's
// start) call `stillWaiting` every few tens of milliseconds. Failures throw Failure with the
// French message the user is shown.
class PrivateServer {
public:
    // The folders are taken from the environment now: XDG_DATA_HOME, HOME, XDG_RUNTIME_DIR.
    explicit PrivateServer(ServerPrograms programs = {}, quint16 defaultPort = 3306);

    ServerPlace locate(const QString& host, const std::function<void()>& stillWaiting);

    // Starts the private server when it does not answer (initialising its data folder the first
    // time) and gives the path of its socket.
    QString ensure(const std::function<void()>& stillWaiting);
    // Stops the private server of this data folder, if one runs; true when none runs any more.
    bool stop(const std::function<void()>& stillWaiting);
    // Stops the private server when this program reached it and no other program of the user that
    // reached it still runs: what a program does as it ends, after its last statement. Every
    // program that reaches the server (ensure) holds a shared lock on a file of its folder until
    // it ends, a crash included; the last one takes it alone and stops the server under the start
    // lock, so that a program starting meanwhile waits and then starts the server again. True when
    // this program was the last one and no server of this folder runs any more.
    bool stopWhenLast(const std::function<void()>& stillWaiting);

    // The pid of the running server of this data folder, checked; 0 when none runs.
    pid_t runningPid() const;
    // Whether the data folder holds an initialised server (its system database).
    bool initialised() const;

    QString folder() const { return folders_.folder; }     // .../grille/mariadb
    QString dataFolder() const { return folders_.data; }   // .../grille/mariadb/data
    QString socketPath() const { return folders_.socket; } // where a start places the socket
    QString pidFile() const { return folders_.pidFile(); }
    QString logFile() const { return folders_.logFile(); }
    QString tmpFolder() const { return folders_.tmpFolder(); }

private:
    void checkPrograms() const;
    void prepareFolders() const;
    // Takes this program's shared lock on the server's use (stopWhenLast); false when the folder
    // is not there to hold it.
    bool holdUse(const std::function<void()>& stillWaiting) const;
    QString useLock() const { return folders_.folder + QStringLiteral("/users.lock"); }

    ServerPrograms programs_;
    quint16 defaultPort_;
    ServerFolders folders_;
    ServerProcess process_;
};
