#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

// Where the window connects: a host over TCP, or the Unix socket of the private server with the
// host "localhost". The port is the one whose listener was checked at 127.0.0.1 (MYSQL_TCP_PORT or
// the default port), passed as it is: the client library reads MYSQL_TCP_PORT once per process and
// may take its default from /etc/services. Port 0 for any other host: the library's default.
struct ServerPlace {
    QByteArray host;
    QByteArray socket; // empty: TCP
    quint16 port = 0;
};

// The programs of the private server; empty: looked up in PATH, then /usr/sbin and /usr/bin.
struct ServerPrograms {
    QString server;    // mariadbd
    QString installer; // mariadb-install-db
};

// The teacher's own MariaDB server and the choice between it and a server already answering at
// 127.0.0.1.
//
// The private server keeps its data in ${XDG_DATA_HOME:-~/.local/share}/grille/mariadb/data and
// listens only on a Unix socket inside a folder of mode 0700 ($XDG_RUNTIME_DIR/grille, or the
// data folder's "run" folder without a usable XDG_RUNTIME_DIR), never on a TCP port. It is found
// again through its pid, checked to be this folder's server before any signal; once started it
// stays for the next start of Grille.
//
// Choosing for a host text "127.0.0.1" or "localhost" (any other host is left as typed):
// 1. MYSQL_TCP_PORT set: that TCP server at 127.0.0.1, as tests and administrators pick one (where
//    nothing listens, the client library's own attempt says so);
// 2. else an initialised private data folder: the private server, started when needed, so that
//    a server appearing later at 127.0.0.1 never hides the grades kept here;
// 3. else a server already listening at 127.0.0.1:3306;
// 4. else the private server, initialised and started.
// A listener at 127.0.0.1 is used only when its socket belongs to root, to the `mysql` account or
// to the current user; any other owner is refused, before anything is sent to it.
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

    // The pid of the running server of this data folder, checked; 0 when none runs.
    pid_t runningPid() const;
    // Whether the data folder holds an initialised server (its system database).
    bool initialised() const;

    QString folder() const { return folder_; }         // .../grille/mariadb
    QString dataFolder() const { return dataFolder_; } // .../grille/mariadb/data
    QString socketPath() const { return socketPath_; } // where a start places the socket
    QString pidFile() const { return folder_ + QStringLiteral("/mariadbd.pid"); }
    QString logFile() const { return folder_ + QStringLiteral("/server.log"); }
    QString tmpFolder() const { return folder_ + QStringLiteral("/tmp"); }

    // The owners (uids) of the listening TCP sockets that receive connections to 127.0.0.1:port.
    static QList<uint> loopbackListeners(quint16 port);
    // Whether a listener of `uid` may be trusted: root, the `mysql` account or the current user.
    static bool trustedOwner(uint uid);
    // Whether a Unix socket at `path` accepts a connection now.
    static bool socketAccepts(const QString& path);

private:
    struct Running {
        pid_t pid = 0;
        QStringList arguments;
    };
    Running findServer() const;
    bool isServerOfFolder(pid_t pid, QStringList* arguments = nullptr) const;
    void checkPrograms() const;
    void prepareFolders() const;
    void initialise(const std::function<void()>& stillWaiting) const;
    void start(const std::function<void()>& stillWaiting) const;
    bool terminate(pid_t pid, const std::function<void()>& stillWaiting) const;
    QString logTail(const QString& file) const;

    ServerPrograms programs_;
    quint16 defaultPort_;
    QString base_;       // .../grille
    QString folder_;     // .../grille/mariadb
    QString dataFolder_; // .../grille/mariadb/data
    QString runFolder_;  // folder of the socket
    QString socketPath_;
};
