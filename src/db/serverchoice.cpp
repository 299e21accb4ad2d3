#include "db/serverchoice.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <optional>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr HostAddress mapped(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}

constexpr HostAddress anyIPv6{};
constexpr HostAddress loopbackIPv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr HostAddress anyIPv4 = mapped(0, 0, 0, 0);
constexpr HostAddress loopbackIPv4 = mapped(127, 0, 0, 1);

bool isMapped(const HostAddress& address) {
    return std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; }) &&
           address[10] == 0xff && address[11] == 0xff;
}

// Where the kernel connects for `address`: an unspecified address goes to loopback.
HostAddress destination(const HostAddress& address) {
    if (address == anyIPv6)
        return loopbackIPv6;
    if (address == anyIPv4)
        return loopbackIPv4;
    return address;
}

// A local address of /proc/net/tcp (8 digits) or tcp6 (32 digits), IPv4 mapped into IPv6. The
// kernel prints each 32-bit word of the address as the hexadecimal of its value in this machine's
// byte order.
std::optional<HostAddress> tableAddress(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return std::nullopt;
    unsigned char bytes[16] = {};
    for (int word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (hex.size() == 8)
        return mapped(bytes[0], bytes[1], bytes[2], bytes[3]);
    HostAddress address;
    std::copy(bytes, bytes + 16, address.begin());
    return address;
}

QByteArray readTable(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The port MYSQL_TCP_PORT names: 0 when it is unset (or blank), nothing when it names no port.
std::optional<quint16> variablePort(const QByteArray& value) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return quint16(0);
    bool number = false;
    const uint port = text.toUInt(&number);
    if (!number || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// TCP at address:port when no listener there belongs to an account not trusted.
ServerChoice checkedListener(const HostAddress& address, quint16 port, const QList<uint>& owners,
                             const QList<uint>& trustedOwners) {
    for (const uint owner : owners)
        if (!trustedOwners.contains(owner))
            return {ServerChoice::Kind::ForeignListener, port, owner, addresstext(destination(address))};
    return {ServerChoice::Kind::Tcp, port, 0, {}};
}

} // namespace

QList<HostAddress> resolvedAddresses(const QByteArray& host) {
    QByteArray name = host;
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    QList<HostAddress> addresses;
    if (name.isEmpty())
        return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.constData(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        HostAddress address{};
        if (entry->ai_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            unsigned char b[4];
            std::memcpy(b, &v4->sin_addr, 4);
            address = mapped(b[0], b[1], b[2], b[3]);
        } else if (entry->ai_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            std::memcpy(address.data(), &v6->sin6_addr, 16);
        } else {
            continue;
        }
        if (!addresses.contains(address))
            addresses << address;
    }
    freeaddrinfo(found);
    return addresses;
}

bool reachesThisMachine(const HostAddress& address) {
    if (address == anyIPv6 || address == loopbackIPv6)
        return true;
    return isMapped(address) && (address[12] == 127 || address == anyIPv4);
}

QString addresstext(const HostAddress& address) {
    if (isMapped(address))
        return QStringLiteral("%1.%2.%3.%4")
            .arg(address[12])
            .arg(address[13])
            .arg(address[14])
            .arg(address[15]);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return QLatin1Char('[') + QString::fromLatin1(text) + QLatin1Char(']');
}

ListenerTables kernelListenerTables() {
    return {readTable("/proc/net/tcp"), readTable("/proc/net/tcp6")};
}

QList<uint> listenersAt(const ListenerTables& tables, const HostAddress& address, quint16 port) {
    const HostAddress target = destination(address);
    QList<uint> owners;
    for (const QByteArray* table : {&tables.tcp, &tables.tcp6}) {
        const QList<QByteArray> lines = table->split('\n');
        // Columns: sl, local address:port, remote address:port, state, queues, timer, retransmits, uid.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 8 || fields[3] != "0A") // 0A: LISTEN
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            bool ok = false;
            if (local.size() != 2 || local[1].toUInt(&ok, 16) != port || !ok)
                continue;
            const std::optional<HostAddress> bound = tableAddress(local[0]);
            // The IPv6 wildcard receives IPv4 too, unless the socket is IPv6 only, which the
            // tables do not tell.
            if (!bound || !(*bound == target || *bound == anyIPv6 || (isMapped(target) && *bound == anyIPv4)))
                continue;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                owners << uid;
        }
    }
    return owners;
}

QList<uint> loopbackListeners(const ListenerTables& tables, quint16 port) {
    return listenersAt(tables, loopbackIPv4, port);
}

QList<uint> trustedListenerOwners() {
    QList<uint> owners{0, getuid(), geteuid()};
    if (const passwd* mysql = getpwnam("mysql"))
        owners << mysql->pw_uid;
    return owners;
}

ServerChoice chooseServer(const QString& host, const QList<HostAddress>& addresses,
                          const QByteArray& portVariable, bool privateInitialised, quint16 defaultPort,
                          const ListenerTables& tables, const QList<uint>& trustedOwners) {
    const std::optional<quint16> explicitPort = variablePort(portVariable);
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
        QList<HostAddress> local;
        for (const HostAddress& address : addresses)
            if (reachesThisMachine(address))
                local << address;
        if (local.isEmpty())
            return {ServerChoice::Kind::AsTyped, 0, 0, {}};
        if (!explicitPort)
            return {ServerChoice::Kind::BadPortVariable, 0, 0, {}};
        // The port is passed as checked: the client library may take its default elsewhere.
        const quint16 port = *explicitPort ? *explicitPort : defaultPort;
        for (const HostAddress& address : local) {
            const ServerChoice checked =
                checkedListener(address, port, listenersAt(tables, address, port), trustedOwners);
            if (checked.kind == ServerChoice::Kind::ForeignListener)
                return checked;
        }
        return {ServerChoice::Kind::AsTyped, port, 0, {}};
    }
    if (!explicitPort)
        return {ServerChoice::Kind::BadPortVariable, 0, 0, {}};
    if (*explicitPort)
        // Where nothing listens, the client library's attempt tells that no server answers.
        return checkedListener(loopbackIPv4, *explicitPort, loopbackListeners(tables, *explicitPort),
                               trustedOwners);
    if (!privateInitialised) {
        const QList<uint> owners = loopbackListeners(tables, defaultPort);
        if (!owners.isEmpty())
            return checkedListener(loopbackIPv4, defaultPort, owners, trustedOwners);
    }
    return {ServerChoice::Kind::Private, 0, 0, {}};
}
