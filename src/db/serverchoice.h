#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Which server a connection to "127.0.0.1" or "localhost" goes to, decided on plain values: what
// the kernel's tables of TCP sockets say listens at 127.0.0.1, and the accounts whose listener may
// be trusted.
//
// 1. MYSQL_TCP_PORT set: that TCP server at 127.0.0.1, as tests and administrators pick one (where
//    nothing listens, the client library's own attempt says so);
// 2. else an initialised private data folder: the private server, so that a server appearing later
//    at 127.0.0.1 never hides the grades kept there;
// 3. else a server already listening at 127.0.0.1 on the default port;
// 4. else the private server.
// A listener at 127.0.0.1 is used only when every socket listening there belongs to a trusted
// account; any other owner is refused, before anything is sent to it. Any other host text is left
// as typed.

// The kernel's tables of TCP sockets, as text.
struct ListenerTables {
    QByteArray tcp;  // /proc/net/tcp
    QByteArray tcp6; // /proc/net/tcp6
};

// This machine's tables, read now (a table that cannot be read is empty).
ListenerTables kernelListenerTables();

// The owners (uids) of the listening sockets that receive connections to 127.0.0.1:port: those
// bound to 127.0.0.1, to the IPv4 or IPv6 wildcard, or to 127.0.0.1 mapped into IPv6; in the
// tables' order, IPv4 first. A line that does not read as a socket is passed over.
QList<uint> loopbackListeners(const ListenerTables& tables, quint16 port);

// The accounts whose listener this user may trust: root, the `mysql` account and the user.
QList<uint> trustedListenerOwners();

struct ServerChoice {
    enum class Kind {
        AsTyped,         // another host: connected to as typed
        Tcp,             // the TCP server at 127.0.0.1:port
        Private,         // the private server, started when needed
        ForeignListener, // refused: the listener at 127.0.0.1:port belongs to `owner`
        BadPortVariable, // refused: MYSQL_TCP_PORT names no port
    };
    Kind kind = Kind::AsTyped;
    quint16 port = 0;
    uint owner = 0;

    bool operator==(const ServerChoice&) const = default;
};

// The choice for the host text `host`, given MYSQL_TCP_PORT's value (`portVariable`, empty when
// unset), whether the private data folder is initialised, the default port and what listens.
ServerChoice chooseServer(const QString& host, const QByteArray& portVariable, bool privateInitialised,
                          quint16 defaultPort, const ListenerTables& tables,
                          const QList<uint>& trustedOwners);
