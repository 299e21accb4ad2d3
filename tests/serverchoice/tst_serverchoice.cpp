// The choice of server on kernel tables written out by hand ("127.0.0.1" and "localhost", and every
// other spelling of an address of this machine), the addresses a host text resolves to, and
// the process helper the private server and the offices share: bounded waits, log tails, spawning
// and holding a process.
#include "common/process.h"
#include "db/serverchoice.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <unistd.h>

using Kind = ServerChoice::Kind;

// QCOMPARE on two ServerChoice values finds this overload and prints the four fields of each side
// when they differ; the kind shows as its enum number.
char* toString(const ServerChoice& choice) {
    return QTest::toString(QStringLiteral("kind %1, port %2, owner %3, address %4")
                               .arg(static_cast<int>(choice.kind))
                               .arg(choice.port)
                               .arg(choice.owner)
                               .arg(choice.address));
}

namespace {

// The accounts the cases trust: root, the `mysql` account (105) and the teacher (1000).
const QList<uint> trusted{0, 105, 1000};
// The port chooseServer falls back on when MYSQL_TCP_PORT is empty; in the tables below it is
// written 0CEA, since 0x0CEA = 12 × 256 + 234 = 3306, and 0CEB is 3307.
const quint16 defaultPort = 3306;

// The kernel's heading line, placed first in each table so the parser meets the same shape as a
// live /proc/net/tcp; the heading itself must never count as a listener.
const QByteArray tcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";
// The tcp6 heading: its addresses are 32 hexadecimal digits, four 32-bit words each printed in
// host byte order.
const QByteArray tcp6Header =
    "  sl  local_address                         remote_address                        "
    "st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// A line of /proc/net/tcp or tcp6 as an x86 machine prints it: the local address and port, the
// state (0A: listening, 01: connected) and the owner's uid.
QByteArray line(const QByteArray& local, const QByteArray& state, const QByteArray& uid) {
    // The fields after the local address are the remote address, state, queues, timer,
    // retransmits, then the uid; the fixed tail after the uid fills the remaining columns so only
    // the three arguments vary between lines.
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 " + uid +
           "        0 20577 1 0000000000000000 100 0 0 10 0\n";
}

// Expected result when nothing untrusted stands in the way and the server of the private data is
// used; port, owner and address stay empty.
ServerChoice privateServer() {
    return {Kind::Private, 0, 0, {}};
}
// Expected result for connecting over TCP to a listener owned by a trusted account.
ServerChoice tcp(quint16 port) {
    return {Kind::Tcp, port, 0, {}};
}
ServerChoice foreign(quint16 port, uint owner, const QString& address = QStringLiteral("127.0.0.1")) {
    return {Kind::ForeignListener, port, owner, address};
}
// Expected result for a host that is used as the user typed it; port 0 where the host names
// another machine, the port in use where it names this machine.
ServerChoice asTyped(quint16 port = 0) {
    return {Kind::AsTyped, port, 0, {}};
}

HostAddress v4(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, a, b, c, d};
}
// Value-initialised to zeros before inet_pton writes the sixteen bytes in network order; every
// text passed here is a valid IPv6 address.
HostAddress v6(const char* text) {
    HostAddress address{};
    inet_pton(AF_INET6, text, address.data());
    return address;
}
using Addresses = QList<HostAddress>;

} // namespace

// Registers both types with the meta-type system so addColumn and QFETCH can carry them through
// the data tables.
Q_DECLARE_METATYPE(ServerChoice)
Q_DECLARE_METATYPE(Addresses)

class TestServerChoice : public QObject {
    Q_OBJECT

private slots:
    // A skip in initTestCase skips every function of this class; TestProcess still runs.
    void initTestCase() {
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        QSKIP("the tables are written as a little-endian machine prints them");
#endif
    }

    // Each row gives the typed host, the raw MYSQL_TCP_PORT text, whether private data exists,
    // both kernel tables, and the choice expected.
    void choice_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("portVariable");
        QTest::addColumn<bool>("initialised");
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<ServerChoice>("expected");

        // 127.0.0.1:3306 held by another account, which each case below either reaches or not.
        const QByteArray foreignAt3306 = tcpHeader + line("0100007F:0CEA", "0A", "1001");

        // A host naming another machine is taken as typed with port 0, whatever listens locally.
        QTest::newRow("another host")
            << "serveur.lycee.example" << QByteArray() << false << foreignAt3306 << tcp6Header << asTyped();
        QTest::newRow("empty host") << "" << QByteArray() << false << foreignAt3306 << tcp6Header
                                    << asTyped();

        // With only headings in the tables, no socket listens, so the private server is chosen.
        QTest::newRow("nothing listens")
            << "127.0.0.1" << QByteArray() << false << tcpHeader << tcp6Header << privateServer();
        // Empty tables, as when they cannot be read, count as nothing listening.
        QTest::newRow("tables unreadable")
            << "localhost" << QByteArray() << false << QByteArray() << QByteArray() << privateServer();
        QTest::newRow("root") << "127.0.0.1" << QByteArray() << false
                              << tcpHeader + line("0100007F:0CEA", "0A", "0") << tcp6Header << tcp(3306);
        QTest::newRow("mysql account, localhost")
            << "localhost" << QByteArray() << false << tcpHeader + line("0100007F:0CEA", "0A", "105")
            << tcp6Header << tcp(3306);
        // uid 1000 is the third trusted account.
        QTest::newRow("the teacher") << "127.0.0.1" << QByteArray() << false
                                     << tcpHeader + line("0100007F:0CEA", "0A", "1000") << tcp6Header
                                     << tcp(3306);
        // uid 1001 is not in trusted, so the choice reports that owner instead of connecting.
        QTest::newRow("another account")
            << "127.0.0.1" << QByteArray() << false << foreignAt3306 << tcp6Header << foreign(3306, 1001);
        QTest::newRow("another account, IPv4 wildcard")
            << "localhost" << QByteArray() << false << tcpHeader + line("00000000:0CEA", "0A", "65534")
            << tcp6Header << foreign(3306, 65534);

        // Sockets that do not receive connections to 127.0.0.1:3306.
        QTest::newRow("another address")
            << "127.0.0.1" << QByteArray() << false
            << tcpHeader + line("0A01A8C0:0CEA", "0A", "1001") + line("0200007F:0CEA", "0A", "1001")
            << tcp6Header + line("00000000000000000000000001000000:0CEA", "0A", "1001") << privateServer();
        // 0CEB is port 3307, not the 3306 in use, so this listener does not count.
        QTest::newRow("another port")
            << "127.0.0.1" << QByteArray() << false << tcpHeader + line("0100007F:0CEB", "0A", "1001")
            << tcp6Header << privateServer();
        // State 01 marks an established connection; only state 0A counts as a listener.
        QTest::newRow("connected, not listening")
            << "127.0.0.1" << QByteArray() << false << tcpHeader + line("0100007F:0CEA", "01", "1001")
            << tcp6Header << privateServer();

        QTest::newRow("IPv6 only, root")
            << "127.0.0.1" << QByteArray() << false << tcpHeader
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "0") << tcp(3306);
        // The same wildcard owned by 1001 is foreign, although the IPv4 table is empty.
        QTest::newRow("IPv6 only, another account")
            << "127.0.0.1" << QByteArray() << false << tcpHeader
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "1001")
            << foreign(3306, 1001);
        QTest::newRow("IPv4 mapped 127.0.0.1, another account")
            << "127.0.0.1" << QByteArray() << false << tcpHeader
            << tcp6Header + line("0000000000000000FFFF00000100007F:0CEA", "0A", "1001")
            << foreign(3306, 1001);
        QTest::newRow("IPv4 mapped wildcard, the teacher")
            << "127.0.0.1" << QByteArray() << false << tcpHeader
            << tcp6Header + line("0000000000000000FFFF000000000000:0CEA", "0A", "1000") << tcp(3306);

        QTest::newRow("several lines, all trusted")
            << "127.0.0.1" << QByteArray() << false
            << tcpHeader + line("0100007F:0CEB", "0A", "1001") + line("00000000:0CEA", "0A", "0") +
                   line("0100007F:0CEA", "01", "1001")
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "105") << tcp(3306);
        // One untrusted listener among trusted ones is enough for a ForeignListener result.
        QTest::newRow("several lines, one foreign")
            << "127.0.0.1" << QByteArray() << false << tcpHeader + line("00000000:0CEA", "0A", "0")
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "1001")
            << foreign(3306, 1001);
        // With untrusted owners in both tables, the owner reported is the one from the IPv4 table.
        QTest::newRow("several foreign, IPv4 named first")
            << "127.0.0.1" << QByteArray() << false << tcpHeader + line("00000000:0CEA", "0A", "65534")
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "1001")
            << foreign(3306, 65534);

        // Each line is broken once: fields cut after the state, a G in the address, a Z in the
        // port, seven address digits, no colon, a uid in letters, then text and blank lines; none
        // may count or stop the parse.
        const QByteArray malformed = tcpHeader + "   0: 0100007F:0CEA 00000000:0000 0A\n" +
                                     line("0100007G:0CEA", "0A", "1001") +
                                     line("0100007F:0CEZ", "0A", "1001") +
                                     line("100007F:0CEA", "0A", "1001") + line("0100007F0CEA", "0A", "1001") +
                                     line("0100007F:0CEA", "0A", "nobody") + "n'importe quoi\n\n\n";
        // The tcp6 table gets control bytes too; nothing valid remains, so the private server is
        // chosen.
        QTest::newRow("malformed lines passed over")
            << "127.0.0.1" << QByteArray() << false << malformed << tcp6Header + "\x01\x02 :: 0A\n"
            << privateServer();
        // A valid root line after the malformed ones is still read.
        QTest::newRow("malformed lines beside a listener of root")
            << "127.0.0.1" << QByteArray() << false << malformed + line("0100007F:0CEA", "0A", "0")
            << tcp6Header << tcp(3306);

        // MYSQL_TCP_PORT.
        QTest::newRow("variable, nothing listens")
            << "127.0.0.1" << QByteArray("3307") << false << foreignAt3306 << tcp6Header << tcp(3307);
        // Blanks and a line feed around the number are trimmed before it is read.
        QTest::newRow("variable with blanks, localhost")
            << "localhost" << QByteArray(" 3307\n") << false << foreignAt3306 << tcp6Header << tcp(3307);
        // With the variable at 3307, the listener at 0CEB is the one checked, and 1001 is foreign.
        QTest::newRow("variable, another account")
            << "127.0.0.1" << QByteArray("3307") << false << tcpHeader + line("0100007F:0CEB", "0A", "1001")
            << tcp6Header << foreign(3307, 1001);
        // Compare with the private data rows below: a set variable means TCP even when private
        // data exists.
        QTest::newRow("variable beats private data")
            << "127.0.0.1" << QByteArray("3306") << true << tcpHeader + line("0100007F:0CEA", "0A", "1000")
            << tcp6Header << tcp(3306);
        // A non-number, trailing text, 0, a value above 65535 and a negative value each give
        // BadPortVariable.
        for (const char* value : {"abc", "3306; rm", "0", "70000", "-1"})
            QTest::addRow("variable «%s»", value)
                << "127.0.0.1" << QByteArray(value) << false << tcpHeader << tcp6Header
                << ServerChoice{Kind::BadPortVariable, 0, 0, {}};

        // Private data.
        QTest::newRow("private data, root listens")
            << "127.0.0.1" << QByteArray() << true << tcpHeader + line("0100007F:0CEA", "0A", "0")
            << tcp6Header << privateServer();
        // With private data and no variable, the private server is chosen even over a foreign
        // listener.
        QTest::newRow("private data, another account listens")
            << "localhost" << QByteArray() << true << foreignAt3306 << tcp6Header << privateServer();
    }

    // Each row's tables are handed to chooseServer as the pair {tcp, tcp6} with the fixed trusted
    // list.
    void choice() {
        QFETCH(QString, host);
        QFETCH(QByteArray, portVariable);
        QFETCH(bool, initialised);
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(ServerChoice, expected);
        // What these host texts resolve to does not count.
        const Addresses elsewhere{v4(192, 168, 1, 10)};
        // The resolved addresses belong to another machine, so only the host text decides whether
        // it means this machine.
        QCOMPARE(chooseServer(host, elsewhere, portVariable, initialised, defaultPort, {tcp, tcp6}, trusted),
                 expected);
    }

    // Any other host text that resolves to an address of this machine: the listeners that receive
    // connections to those addresses on the port it will use must be trusted; the private server
    // is never chosen for it.
    void otherSpelling_data() {
        // Each row gives what a host text resolved to, the variable, both tables and the choice
        // expected.
        QTest::addColumn<Addresses>("addresses");
        QTest::addColumn<QByteArray>("portVariable");
        QTest::addColumn<QByteArray>("tcp");
        QTest::addColumn<QByteArray>("tcp6");
        QTest::addColumn<ServerChoice>("expected");

        const QByteArray at127002 = tcpHeader + line("0200007F:0CEA", "0A", "65534");
        // ::1 ends with the word 00000001, which tcp6 prints as 01000000.
        const QByteArray atIPv6Loopback =
            tcp6Header + line("00000000000000000000000001000000:0CEA", "0A", "65534");
        const Addresses v4Only{v4(127, 0, 0, 2)};
        const Addresses v6Only{v6("::1")};

        // No address of this machine: taken as typed with port 0.
        QTest::newRow("another machine") << Addresses{v4(192, 168, 1, 10), v6("2001:db8::1")} << QByteArray()
                                         << at127002 << atIPv6Loopback << asTyped();
        // A host that resolves to nothing is taken as typed as well.
        QTest::newRow("does not resolve")
            << Addresses() << QByteArray() << at127002 << atIPv6Loopback << asTyped();

        // 127.0.0.2 (0200007F in the table).
        QTest::newRow("127.0.0.2, nothing listens")
            << v4Only << QByteArray() << tcpHeader << tcp6Header << asTyped(3306);
        QTest::newRow("127.0.0.2, the teacher")
            << v4Only << QByteArray() << tcpHeader + line("0200007F:0CEA", "0A", "1000") << tcp6Header
            << asTyped(3306);
        // The address text reported is the resolved one, not the host text.
        QTest::newRow("127.0.0.2, another account")
            << v4Only << QByteArray() << at127002 << tcp6Header << foreign(3306, 65534, "127.0.0.2");
        QTest::newRow("127.0.0.2, IPv4 wildcard")
            << v4Only << QByteArray() << tcpHeader + line("00000000:0CEA", "0A", "1001") << tcp6Header
            << foreign(3306, 1001, "127.0.0.2");
        // So does the IPv6 wildcard, as the expected result shows.
        QTest::newRow("127.0.0.2, IPv6 wildcard")
            << v4Only << QByteArray() << tcpHeader
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "1001")
            << foreign(3306, 1001, "127.0.0.2");
        QTest::newRow("127.0.0.2, mapped into IPv6")
            << v4Only << QByteArray() << tcpHeader
            << tcp6Header + line("0000000000000000FFFF00000200007F:0CEA", "0A", "1001")
            << foreign(3306, 1001, "127.0.0.2");
        QTest::newRow("127.0.0.2, listeners elsewhere")
            << v4Only << QByteArray()
            << tcpHeader + line("0100007F:0CEA", "0A", "1001") + line("0200007F:0CEB", "0A", "1001") +
                   line("0200007F:0CEA", "01", "1001")
            << atIPv6Loopback << asTyped(3306);
        // The variable's port replaces 3306 for other spellings too, so the listener at 0CEB
        // counts.
        QTest::newRow("127.0.0.2, MYSQL_TCP_PORT")
            << v4Only << QByteArray("3307") << tcpHeader + line("0200007F:0CEB", "0A", "65534") << tcp6Header
            << foreign(3307, 65534, "127.0.0.2");
        // With 3307 in use, the untrusted listener at 3306 is not looked at.
        QTest::newRow("127.0.0.2, MYSQL_TCP_PORT elsewhere")
            << v4Only << QByteArray("3307") << at127002 << tcp6Header << asTyped(3307);
        // A bad variable is reported before any address is checked.
        QTest::newRow("127.0.0.2, MYSQL_TCP_PORT names no port")
            << v4Only << QByteArray("abc") << tcpHeader << tcp6Header
            << ServerChoice{Kind::BadPortVariable, 0, 0, {}};
        // A mapped address is checked against the IPv4 table and reported in IPv4 text.
        QTest::newRow("mapped 127.0.0.2 written as IPv6")
            << Addresses{v6("::ffff:127.0.0.2")} << QByteArray() << at127002 << tcp6Header
            << foreign(3306, 65534, "127.0.0.2");

        // ::1 (its last word 01000000 in tcp6).
        QTest::newRow("::1, another account")
            << v6Only << QByteArray() << tcpHeader << atIPv6Loopback << foreign(3306, 65534, "[::1]");
        // The IPv6 wildcard receives ::1; the address is reported in brackets.
        QTest::newRow("::1, IPv6 wildcard")
            << v6Only << QByteArray() << tcpHeader
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "1001")
            << foreign(3306, 1001, "[::1]");
        // A trusted listener on ::1 leaves the host as typed, with its port.
        QTest::newRow("::1, root") << v6Only << QByteArray() << tcpHeader
                                   << tcp6Header + line("00000000000000000000000001000000:0CEA", "0A", "0")
                                   << asTyped(3306);
        // IPv4 listeners, even wildcards, and the mapped wildcard do not receive ::1.
        QTest::newRow("::1, IPv4 listeners do not receive it")
            << v6Only << QByteArray()
            << tcpHeader + line("00000000:0CEA", "0A", "1001") + line("0100007F:0CEA", "0A", "1001")
            << tcp6Header + line("0000000000000000FFFF000000000000:0CEA", "0A", "1001") << asTyped(3306);

        // Unspecified addresses go to loopback.
        QTest::newRow("0.0.0.0") << Addresses{v4(0, 0, 0, 0)} << QByteArray()
                                 << tcpHeader + line("0100007F:0CEA", "0A", "1001") << tcp6Header
                                 << foreign(3306, 1001, "127.0.0.1");
        // "::" is checked as ::1 and reported as "[::1]".
        QTest::newRow("::") << Addresses{v6("::")} << QByteArray() << tcpHeader << atIPv6Loopback
                            << foreign(3306, 65534, "[::1]");

        // A name resolving to several addresses: each one of this machine is checked.
        QTest::newRow("name, its second address foreign")
            << Addresses{v4(127, 0, 0, 1), v6("::1")} << QByteArray()
            << tcpHeader + line("0100007F:0CEA", "0A", "1000") << atIPv6Loopback
            << foreign(3306, 65534, "[::1]");
        QTest::newRow("name, another machine and loopback")
            << Addresses{v4(192, 168, 1, 10), v4(127, 0, 0, 2)} << QByteArray() << at127002 << tcp6Header
            << foreign(3306, 65534, "127.0.0.2");
        // Each address of this machine has only trusted listeners, so the host is used as typed.
        QTest::newRow("name, all trusted")
            << Addresses{v4(127, 0, 0, 1), v6("::1")} << QByteArray()
            << tcpHeader + line("0100007F:0CEA", "0A", "1000")
            << tcp6Header + line("00000000000000000000000000000000:0CEA", "0A", "105") << asTyped(3306);
    }

    // The host text here is never looked at; the addresses passed decide.
    void otherSpelling() {
        QFETCH(Addresses, addresses);
        QFETCH(QByteArray, portVariable);
        QFETCH(QByteArray, tcp);
        QFETCH(QByteArray, tcp6);
        QFETCH(ServerChoice, expected);
        // Run with and without private data: for other spellings the private server is never
        // chosen, so both runs expect the same result.
        for (const bool initialised : {false, true})
            QCOMPARE(chooseServer(QStringLiteral("hôte"), addresses, portVariable, initialised, defaultPort,
                                  {tcp, tcp6}, trusted),
                     expected);
    }

    // The spellings of this machine's addresses, resolved as the client library resolves them, and
    // the addresses of other machines.
    void resolution_data() {
        // Each row gives a host text, the addresses it must resolve to, whether the first reaches
        // this machine, and its text.
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<Addresses>("addresses");
        QTest::addColumn<bool>("thisMachine");
        QTest::addColumn<QString>("text"); // of the first address
        const Addresses v4Address{v4(127, 0, 0, 2)};
        QTest::newRow("127.0.0.2") << QByteArray("127.0.0.2") << v4Address << true << "127.0.0.2";
        // "127.2" puts the last part into the low 24 bits, giving 127.0.0.2.
        QTest::newRow("short form") << QByteArray("127.2") << v4Address << true << "127.0.0.2";
        // 2130706434 = 127 × 2^24 + 2, which is 127.0.0.2.
        QTest::newRow("one number") << QByteArray("2130706434") << v4Address << true << "127.0.0.2";
        QTest::newRow("hexadecimal") << QByteArray("0x7f.0.0.2") << v4Address << true << "127.0.0.2";
        QTest::newRow("octal") << QByteArray("0177.0.0.02") << v4Address << true << "127.0.0.2";
        QTest::newRow("end of the range") << QByteArray("127.255.255.254")
                                          << Addresses{v4(127, 255, 255, 254)} << true << "127.255.255.254";
        QTest::newRow("::1") << QByteArray("::1") << Addresses{v6("::1")} << true << "[::1]";
        // Brackets around an IPv6 literal are accepted and dropped.
        QTest::newRow("::1 in brackets") << QByteArray("[::1]") << Addresses{v6("::1")} << true << "[::1]";
        QTest::newRow("::1 written out")
            << QByteArray("0:0:0:0:0:0:0:1") << Addresses{v6("::1")} << true << "[::1]";
        // Hexadecimal words in capitals are read; a mapped address prints as its IPv4 text.
        QTest::newRow("mapped, in capitals")
            << QByteArray("[::FFFF:7F00:2]") << Addresses{v6("::ffff:127.0.0.2")} << true << "127.0.0.2";
        // The unspecified addresses count as this machine.
        QTest::newRow("IPv4 unspecified")
            << QByteArray("0.0.0.0") << Addresses{v4(0, 0, 0, 0)} << true << "0.0.0.0";
        QTest::newRow("IPv6 unspecified") << QByteArray("::") << Addresses{v6("::")} << true << "[::]";
        QTest::newRow("another machine")
            << QByteArray("192.168.1.10") << Addresses{v4(192, 168, 1, 10)} << false << "192.168.1.10";
        QTest::newRow("next to the range")
            << QByteArray("128.0.0.1") << Addresses{v4(128, 0, 0, 1)} << false << "128.0.0.1";
        QTest::newRow("IPv4-compatible, not loopback")
            << QByteArray("::127.0.0.1") << Addresses{v6("::127.0.0.1")} << false << "[::127.0.0.1]";
        QTest::newRow("another IPv6 address")
            << QByteArray("::2") << Addresses{v6("::2")} << false << "[::2]";
        // An empty host resolves to no address.
        QTest::newRow("empty") << QByteArray() << Addresses() << false << "";
        // An opening bracket with no closing one resolves to nothing.
        QTest::newRow("unbalanced bracket") << QByteArray("[::1") << Addresses() << false << "";
    }

    // Compares the whole resolved list, then checks the first address and its text.
    void resolution() {
        QFETCH(QByteArray, host);
        QFETCH(Addresses, addresses);
        QFETCH(bool, thisMachine);
        QFETCH(QString, text);
        const Addresses resolved = resolvedAddresses(host);
        QCOMPARE(resolved, addresses);
        // Stops before front(), which would be undefined on an empty list.
        if (resolved.isEmpty())
            return;
        QCOMPARE(reachesThisMachine(resolved.front()), thisMachine);
        QCOMPARE(addresstext(resolved.front()), text);
    }

    // A name of this machine in another letter case resolves there (through /etc/hosts, which
    // every system holds localhost in).
    void nameResolvesHere() {
        // Mixed letter case must still find the localhost entry; every address it yields is
        // checked, not only the first.
        const Addresses resolved = resolvedAddresses("LocalHost");
        QVERIFY(!resolved.isEmpty());
        for (const HostAddress& address : resolved)
            QVERIFY2(reachesThisMachine(address), qPrintable(addresstext(address)));
    }
};

// The temporary directory lives as long as the test object, so the log files written in it are
// removed with it.
class TestProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // A condition that holds from its n-th look on (0: never), a reason to give up from the m-th
    // look on (0: never): how the wait ends, after how many looks, and how often the caller was
    // called back meanwhile.
    void boundedWait_data() {
        // holdsAt and givesUpAt count looks from 1; looks is the number of times the condition
        // ran.
        QTest::addColumn<int>("holdsAt");
        QTest::addColumn<int>("givesUpAt");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("looks"); // -1: as many as the limit allows
        // Holding at the first look ends the wait with no call to stillWaiting.
        QTest::newRow("holds at once") << 1 << 0 << 5000 << int(WaitResult::End::Done) << QString() << 1;
        QTest::newRow("holds at the fourth look")
            << 4 << 0 << 5000 << int(WaitResult::End::Done) << QString() << 4;
        QTest::newRow("gives up at the third look") << 0 << 3 << 5000 << int(WaitResult::End::GaveUp)
                                                    << QStringLiteral("le processus s'est arrêté") << 3;
        // When both happen at the same look the wait ends Done, so the condition wins over giving
        // up.
        QTest::newRow("holds where it would give up")
            << 2 << 2 << 5000 << int(WaitResult::End::Done) << QString() << 2;
        // A limit of zero still looks once before timing out.
        QTest::newRow("no time at all") << 0 << 0 << 0 << int(WaitResult::End::TimedOut) << QString() << 1;
        // With a 300 ms limit and a 10 ms poll, the number of looks depends on timing and is
        // checked by time instead.
        QTest::newRow("never holds") << 0 << 0 << 300 << int(WaitResult::End::TimedOut) << QString() << -1;
    }

    void boundedWait() {
        QFETCH(int, holdsAt);
        QFETCH(int, givesUpAt);
        QFETCH(int, limitMs);
        QFETCH(int, end);
        QFETCH(QString, reason);
        QFETCH(int, looks);
        // Shared by the lambdas below: giveUp reads the count the condition has just raised.
        int looked = 0;
        int calledBack = 0;
        QElapsedTimer timer;
        timer.start();
        // giveUp and stillWaiting capture the counters by reference so the test can count what
        // waitFor did.
        const WaitResult result = waitFor({.limit = std::chrono::milliseconds(limitMs),
                                           .poll = std::chrono::milliseconds(10),
                                           .giveUp = [&]() -> std::optional<QString> {
                                               // Gives up once the looks reach givesUpAt; with 3,
                                               // the third look triggers it.
                                               if (givesUpAt > 0 && looked >= givesUpAt)
                                                   return QStringLiteral("le processus s'est arrêté");
                                               return std::nullopt;
                                           },
                                           .stillWaiting = [&] { ++calledBack; }},
                                          [&] {
                                              ++looked;
                                              return holdsAt > 0 && looked >= holdsAt;
                                          });
        QCOMPARE(int(result.end), end);
        QCOMPARE(result.reason, reason);
        // stillWaiting runs between looks, so once fewer than there were looks.
        if (looks >= 0) {
            QCOMPARE(looked, looks);
            QCOMPARE(calledBack, looks - 1);
        } else {
            // Bounded on both sides: the whole limit, and not much more.
            QVERIFY2(timer.elapsed() >= limitMs && timer.elapsed() < limitMs + 2000,
                     qPrintable(QString::number(timer.elapsed())));
            // 300 ms at 10 ms intervals leaves room for far more than five callbacks.
            QVERIFY2(calledBack > 5, qPrintable(QString::number(calledBack)));
        }
    }

    // Each row gives the file content, how many bytes from its end to read, and the lines
    // expected.
    void logTail_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QStringList>("expected");
        // An empty file yields an empty list, not a missing result.
        QTest::newRow("empty") << QByteArray() << qint64(100) << QStringList();
        // A final line feed leaves an empty last line, as splitting on line feeds does.
        QTest::newRow("lines") << QByteArray("un\ndeux\n") << qint64(100) << QStringList{"un", "deux", ""};
        QTest::newRow("no final line feed")
            << QByteArray("un\ndeux") << qint64(100) << QStringList{"un", "deux"};
        // An empty line in the middle is kept, not dropped.
        QTest::newRow("empty lines kept")
            << QByteArray("un\n\ndeux") << qint64(100) << QStringList{"un", "", "deux"};
        // "troisième\n" is 11 bytes, the line feed before it one more.
        QTest::newRow("the last bytes only") << QByteArray("premier\ndeuxième\ntroisième\n") << qint64(13)
                                             << QStringList{"e", QStringLiteral("troisième"), ""};
    }

    void logTail() {
        QFETCH(QByteArray, content);
        QFETCH(qint64, bytes);
        QFETCH(QStringList, expected);
        const QString path = dir.filePath(QStringLiteral("journal.log"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // The cut falls at a byte count, not at a line start: 13 bytes are the 11 of the last
        // line, the line feed before it and the "e" ending "deuxième".
        QCOMPARE(::logTail(path, bytes), std::optional<QStringList>(expected));
        // A missing file gives nullopt, so a caller can tell it from an empty log.
        QCOMPARE(::logTail(dir.filePath(QStringLiteral("absent.log")), bytes), std::nullopt);
    }

    // A child writes its output and errors to its log, without the variables taken out, and its
    // exit status is reaped.
    void childOutputAndStatus() {
        // Both variables are set in this process so the child would see them unless one is taken
        // out.
        const QString log = dir.filePath(QStringLiteral("enfant.log"));
        qputenv("GRILLE_RETIRE", "présente");
        qputenv("GRILLE_GARDEE", "gardée");
        // "argument à part" follows the -c script, so sh takes it as $0; the expected log shows
        // read got no text and the exit status was 3.
        const Spawned child = spawnProcess(
            {.program = QStringLiteral("/bin/sh"),
             .arguments = {QStringLiteral("-c"),
                           QStringLiteral(
                               "echo \"${GRILLE_RETIRE-absente} $GRILLE_GARDEE $0\"; echo erreur >&2; "
                               "read ligne; echo \"entrée: $ligne\"; exit 3"),
                           QStringLiteral("argument à part")},
             .output = log,
             .withoutVariables = {QByteArrayLiteral("GRILLE_RETIRE")}});
        // On failure the error text explains why the start failed.
        QVERIFY2(child.started(), qPrintable(child.error));
        int status = 0;
        // The child is reaped through childEnded, polled until it reports the end and fills
        // status.
        QVERIFY(waitFor({.limit = std::chrono::seconds(10)}, [&] {
                    return childEnded(child.pid, &status);
                }).done());
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 3);
        // Output and errors share the log, so "erreur" falls between the two echo lines.
        QCOMPARE(::logTail(log, 1000),
                 std::optional<QStringList>(
                     {QStringLiteral("absente gardée argument à part"), "erreur", "entrée: ", ""}));
    }

    // A detached process is held through a handle: running, its program and arguments read, then
    // ended by a signal through the handle, which reaches nothing more once it has ended.
    void detachedHeldAndSignalled() {
        // detached makes the process no child of this one, with a 30 s sleep long enough for the
        // checks.
        const Spawned sleeper = spawnProcess(
            {.program = QStringLiteral("/bin/sleep"), .arguments = {QStringLiteral("30")}, .detached = true});
        QVERIFY2(sleeper.started(), qPrintable(sleeper.error));
        const ProcessHandle handle(sleeper.pid);
        QVERIFY(handle.running());
        QVERIFY(processIds().contains(sleeper.pid));
        QVERIFY2(processProgram(sleeper.pid).endsWith(QLatin1String("/sleep")),
                 qPrintable(processProgram(sleeper.pid)));
        QCOMPARE(processArguments(sleeper.pid), (QStringList{"/bin/sleep", "30"}));
        // The process runs under this test's effective uid.
        QCOMPARE(processOwner(sleeper.pid), std::optional<uint>(geteuid()));
        QVERIFY(processStartTime(sleeper.pid) > 0);
        // Not our child: init reaps it.
        QCOMPARE(waitpid(sleeper.pid, nullptr, WNOHANG), -1);
        QVERIFY(handle.signal(SIGTERM));
        QVERIFY(waitFor({.limit = std::chrono::seconds(10)}, [&] { return !handle.running(); }).done());
        // Once the process has ended, a signal through the handle reports failure.
        QVERIFY(!handle.signal(SIGTERM));
    }

    // Both modes must report a failed start the same way.
    void spawnFailure_data() {
        QTest::addColumn<bool>("detached");
        QTest::newRow("child") << false;
        QTest::newRow("detached") << true;
    }

    void spawnFailure() {
        QFETCH(bool, detached);
        // A path that does not exist must fail with the ENOENT text.
        const Spawned missing =
            spawnProcess({.program = QStringLiteral("/nulle/part"), .detached = detached});
        QVERIFY(!missing.started());
        // The errno text reaches the caller even in detached mode.
        QCOMPARE(missing.error, QString::fromLocal8Bit(strerror(ENOENT)));
    }
};

// Two test classes share one executable, so main runs both in turn.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestServerChoice choice;
    TestProcess process;
    // Bitwise | runs both classes even when the first fails, and the exit status is nonzero when
    // either reports failures.
    return QTest::qExec(&choice, argc, argv) | QTest::qExec(&process, argc, argv);
}

#include "tst_serverchoice.moc"
