#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

// Which server a connection goes to, decided on plain values: what the kernel's tables of TCP
// sockets say listens on this machine, and the accounts whose listener may be trusted.
//
// "127.0.0.1" and "localhost":
// 1. MYSQL_TCP_PORT set: that TCP server at 127.0.0.1, as tests and administrators pick one (where
//    nothing listens, the client library's own attempt says so);
// 2. else an initialised private data folder: the private server, so that a server appearing later
//    at 127.0.0.1 never hides the grades kept there;
// 3. else a server already listening at 127.0.0.1 on the default port;
// 4. else the private server.
// A listener at 127.0.0.1 is used only when every socket listening there belongs to a trusted
// account; any other owner is refused, before anything is sent to it.
//
// Any other host text is connected to as typed. When it names this machine all the same (another
// address of 127.0.0.0/8, ::1, 127.x mapped into IPv6, the unspecified addresses, which the kernel
// sends to loopback, in any spelling, or a name that resolves there), the port is fixed
// (MYSQL_TCP_PORT or the default port) and every listener that receives connections to those
// addresses on it must belong to a trusted account, as above. Only "127.0.0.1" and "localhost" fall
// back to the private server.

// An address as the client library connects to it: IPv6, an IPv4 address mapped into IPv6
// (::ffff:a.b.c.d).
using HostAddress = std::array<unsigned char, 16>;

// The addresses the client library tries for the host text `host`, in its order: resolved as it
// resolves them (getaddrinfo for a TCP stream; numbers in any form, names through the system's
// resolver); brackets around an IPv6 address are taken off. Empty when the text does not resolve.
QList<HostAddress> resolvedAddresses(const QByteArray& host);

// Whether a connection to `address` stays on this machine: 127.0.0.0/8, ::1, 127.0.0.0/8 mapped
// into IPv6, and the unspecified addresses 0.0.0.0 and ::, which the kernel sends to loopback.
bool reachesThisMachine(const HostAddress& address);

// The address as the messages name it: a dotted IPv4 address, or an IPv6 one in brackets.
QString addresstext(const HostAddress& address);

// The kernel's tables of TCP sockets, as text.
struct ListenerTables {
    QByteArray tcp;  // /proc/net/tcp
    QByteArray tcp6; // /proc/net/tcp6
};

// This machine's tables, read now (a table that cannot be read is empty).
ListenerTables kernelListenerTables();

// The owners (uids) of the listening sockets that receive connections to `address`:port: those
// bound to that address, to the IPv6 wildcard, and for an IPv4 address to the IPv4 wildcard or to
// the address mapped into IPv6; in the tables' order, IPv4 first. An unspecified address is taken as
// the loopback address the kernel sends it to. A line that does not read as a socket is passed
// over.
QList<uint> listenersAt(const ListenerTables& tables, const HostAddress& address, quint16 port);
// The same for 127.0.0.1:port.
QList<uint> loopbackListeners(const ListenerTables& tables, quint16 port);

// The accounts whose listener this user may trust: root, the `mysql` account and the user.
QList<uint> trustedListenerOwners();

struct ServerChoice {
    enum class Kind {
        AsTyped,         // another host: connected to as typed, on `port` (0: the library's default)
        Tcp,             // the TCP server at 127.0.0.1:port
        Private,         // the private server, started when needed
        ForeignListener, // refused: the listener at address:port belongs to `owner`
        BadPortVariable, // refused: MYSQL_TCP_PORT names no port
    };
    Kind kind = Kind::AsTyped;
    quint16 port = 0;
    uint owner = 0;
    QString address; // of a foreign listener, as addresstext() writes it

    bool operator==(const ServerChoice&) const = default;
};

// The choice for the host text `host`, which resolves to `addresses` (resolvedAddresses; read for
// any host but "127.0.0.1" and "localhost"), given MYSQL_TCP_PORT's value (`portVariable`, empty
// when unset), whether the private data folder is initialised, the default port and what listens.
ServerChoice chooseServer(const QString& host, const QList<HostAddress>& addresses,
                          const QByteArray& portVariable, bool privateInitialised, quint16 defaultPort,
                          const ListenerTables& tables, const QList<uint>& trustedOwners);
