#include "db/serverchoice.h"

#include <QFile>

#include <cstring>

#include <pwd.h>
#include <unistd.h>

namespace {

// Whether an address of /proc/net/tcp or tcp6 receives connections made to 127.0.0.1: 127.0.0.1
// itself, the IPv4 or IPv6 wildcard, or 127.0.0.1 mapped into IPv6. The kernel prints each 32-bit
// word of the address as the hexadecimal of its value in this machine's byte order.
bool receivesLoopback(const QByteArray& hex) {
    if (hex.size() != 8 && hex.size() != 32)
        return false;
    unsigned char bytes[16] = {};
    for (int word = 0; word < hex.size() / 8; ++word) {
        bool ok = false;
        const quint32 value = hex.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    const auto isZero = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    };
    const auto isLoopback = [&](int at) {
        return bytes[at] == 127 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1;
    };
    if (hex.size() == 8)
        return isLoopback(0) || isZero(0, 4);
    const bool mapped = isZero(0, 10) && bytes[10] == 0xff && bytes[11] == 0xff;
    return isZero(0, 16) || (mapped && (isLoopback(12) || isZero(12, 16)));
}

QByteArray readTable(const char* path) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// TCP at 127.0.0.1:port when no listener there belongs to an account not trusted.
ServerChoice checkedListener(quint16 port, const QList<uint>& owners, const QList<uint>& trustedOwners) {
    for (const uint owner : owners)
        if (!trustedOwners.contains(owner))
            return {ServerChoice::Kind::ForeignListener, port, owner};
    return {ServerChoice::Kind::Tcp, port, 0};
}

} // namespace

ListenerTables kernelListenerTables() {
    return {readTable("/proc/net/tcp"), readTable("/proc/net/tcp6")};
}

QList<uint> loopbackListeners(const ListenerTables& tables, quint16 port) {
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
            if (local.size() != 2 || local[1].toUInt(&ok, 16) != port || !ok || !receivesLoopback(local[0]))
                continue;
            const uint uid = fields[7].toUInt(&ok);
            if (ok)
                owners << uid;
        }
    }
    return owners;
}

QList<uint> trustedListenerOwners() {
    QList<uint> owners{0, getuid(), geteuid()};
    if (const passwd* mysql = getpwnam("mysql"))
        owners << mysql->pw_uid;
    return owners;
}

ServerChoice chooseServer(const QString& host, const QByteArray& portVariable, bool privateInitialised,
                          quint16 defaultPort, const ListenerTables& tables,
                          const QList<uint>& trustedOwners) {
    if (host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost"))
        return {ServerChoice::Kind::AsTyped, 0, 0};
    const QByteArray explicitPort = portVariable.trimmed();
    if (!explicitPort.isEmpty()) {
        bool number = false;
        const uint port = explicitPort.toUInt(&number);
        if (!number || port == 0 || port > 65535)
            return {ServerChoice::Kind::BadPortVariable, 0, 0};
        // Where nothing listens, the client library's attempt tells that no server answers.
        const auto tcpPort = static_cast<quint16>(port);
        return checkedListener(tcpPort, loopbackListeners(tables, tcpPort), trustedOwners);
    }
    if (!privateInitialised) {
        const QList<uint> owners = loopbackListeners(tables, defaultPort);
        if (!owners.isEmpty())
            return checkedListener(defaultPort, owners, trustedOwners);
    }
    return {ServerChoice::Kind::Private, 0, 0};
}
