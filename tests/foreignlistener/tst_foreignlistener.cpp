// A listener of another account on this machine, reached through any spelling of a loopback
// address: the window refuses it before connecting, so that it never receives the user, the password
// or a statement; a listener of the teacher at the same addresses is connected to.
//
// The listeners are real sockets in a child process that runs as `nobody` (or as the teacher) and
// counts the connections it accepts. Running a process as another account needs root.
#include "app/instruments.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Listening sockets at 127.0.0.1, 127.0.0.2 and [::1] on `wanted` (0: a free port), in a child
// process running as `uid`; it counts the connections it accepts until it is stopped.
class Listeners {
public:
    Listeners(uid_t uid, gid_t gid, quint16 wanted) {
        int control[2], report[2];
        if (pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(control[1]);
            close(report[0]);
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
                _exit(2);
            int fds[3];
            quint16 port = wanted;
            for (int i = 0; i < 3; ++i) {
                sockaddr_storage address{};
                socklen_t length = 0;
                if (i < 2) {
                    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
                    v4->sin_family = AF_INET;
                    v4->sin_port = htons(port);
                    inet_pton(AF_INET, i == 0 ? "127.0.0.1" : "127.0.0.2", &v4->sin_addr);
                    length = sizeof(sockaddr_in);
                } else {
                    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
                    v6->sin6_family = AF_INET6;
                    v6->sin6_port = htons(port);
                    v6->sin6_addr = in6addr_loopback;
                    length = sizeof(sockaddr_in6);
                }
                fds[i] = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int on = 1;
                if (fds[i] < 0 || setsockopt(fds[i], SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
                    bind(fds[i], reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                    listen(fds[i], 16) != 0)
                    _exit(3);
                if (i == 0) {
                    if (getsockname(fds[0], reinterpret_cast<sockaddr*>(&address), &length) != 0)
                        _exit(3);
                    port = ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
                }
            }
            if (write(report[1], &port, sizeof port) != sizeof port)
                _exit(4);
            int connections = 0;
            for (;;) {
                pollfd watched[4] = {
                    {fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {fds[2], POLLIN, 0}, {control[0], POLLIN, 0}};
                if (poll(watched, 4, -1) < 0 && errno != EINTR)
                    break;
                for (int i = 0; i < 3; ++i)
                    if (watched[i].revents & POLLIN) {
                        const int accepted = accept(fds[i], nullptr, nullptr);
                        if (accepted >= 0) {
                            ++connections;
                            close(accepted);
                        }
                    }
                if (watched[3].revents)
                    break;
            }
            // Connections still waiting in a queue count too.
            for (const int fd : fds) {
                fcntl(fd, F_SETFL, O_NONBLOCK);
                for (int accepted; (accepted = accept(fd, nullptr, nullptr)) >= 0; close(accepted))
                    ++connections;
            }
            if (write(report[1], &connections, sizeof connections) != sizeof connections)
                _exit(5);
            _exit(0);
        }
        close(control[0]);
        close(report[1]);
        control_ = control[1];
        report_ = report[0];
        quint16 bound = 0;
        if (pid_ > 0 && read(report_, &bound, sizeof bound) == sizeof bound)
            port = bound;
    }
    ~Listeners() { stop(); }
    Listeners(const Listeners&) = delete;
    Listeners& operator=(const Listeners&) = delete;

    // Ends the child: the number of connections it accepted, or -1.
    int stop() {
        if (pid_ <= 0)
            return -1;
        close(control_);
        int connections = -1;
        if (read(report_, &connections, sizeof connections) != sizeof connections)
            connections = -1;
        close(report_);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return connections;
    }

    quint16 port = 0;

private:
    pid_t pid_ = -1;
    int control_ = -1;
    int report_ = -1;
};

const passwd* nobody() {
    return getpwnam("nobody");
}

} // namespace

class TestForeignListener : public QObject {
    Q_OBJECT

    ScriptedPrompts prompts;
    // One port for the whole run: the client library takes MYSQL_TCP_PORT once per process.
    quint16 port = 0;

    // Connects the window to `host` as a teacher with a password.
    void connectTo(TForm2& form, const QString& host) {
        form.Edit_host->setText(host);
        form.Edit_user->setText(QStringLiteral("prof"));
        form.Edit_password->setText(QStringLiteral("secret-du-prof"));
        form.Edit_database->setText(QStringLiteral("note"));
        click(form.Button_connect);
    }

private slots:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("running a listener as another account needs root");
        QVERIFY(nobody());
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);
        Listeners first(geteuid(), getegid(), 0);
        port = first.port;
        QVERIFY(port);
        QCOMPARE(first.stop(), 0);
        qputenv("MYSQL_TCP_PORT", QByteArray::number(port));
    }

    // Every spelling of an address of this machine: the listener at the address it names belongs to
    // `nobody`, the window says so and sends nothing, not even a connection.
    void foreignRefused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("address"); // as the message names it
        QTest::newRow("127.0.0.2") << "127.0.0.2"
                                   << "127.0.0.2";
        QTest::newRow("short form") << "127.2"
                                    << "127.0.0.2";
        QTest::newRow("one number") << "2130706434"
                                    << "127.0.0.2";
        QTest::newRow("hexadecimal") << "0x7f.0.0.2"
                                     << "127.0.0.2";
        QTest::newRow("IPv4 mapped into IPv6") << "::ffff:127.0.0.2"
                                               << "127.0.0.2";
        QTest::newRow("IPv4 mapped, in brackets") << "[::FFFF:7F00:2]"
                                                  << "127.0.0.2";
        QTest::newRow("::1") << "::1"
                             << "[::1]";
        QTest::newRow("::1 in brackets") << "[::1]"
                                         << "[::1]";
        QTest::newRow("::1 written out") << "0:0:0:0:0:0:0:1"
                                         << "[::1]";
        QTest::newRow("IPv6 unspecified address") << "::"
                                                  << "[::1]";
        QTest::newRow("IPv4 unspecified address") << "0.0.0.0"
                                                  << "127.0.0.1";
        QTest::newRow("localhost in capitals") << "LOCALHOST"
                                               << "127.0.0.1";
        QTest::newRow("localhost") << "localhost"
                                   << "127.0.0.1";
    }
    void foreignRefused() {
        QFETCH(QString, host);
        QFETCH(QString, address);
        Listeners foreign(nobody()->pw_uid, nobody()->pw_gid, port);
        QCOMPARE(foreign.port, port);
        prompts = ScriptedPrompts();
        TForm2 form(prompts);
        connectTo(form, host);
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("Le serveur à %1:%2 appartient à un autre compte (« nobody ») : "
                                            "il n'a pas été utilisé.")
                                 .arg(address)
                                 .arg(port)});
        QVERIFY(!form.iLedDiamond2->isActive());
        QVERIFY(form.Button_connect->isEnabled());
        QVERIFY(!form.Button_close->isEnabled());
        QCOMPARE(foreign.stop(), 0);
    }

    // The same spellings reach a listener of the teacher: the check refuses the owner, not the
    // address.
    void ownReached_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.2") << "127.0.0.2";
        QTest::newRow("short form") << "127.2";
        QTest::newRow("::1") << "::1";
        QTest::newRow("localhost in capitals") << "LOCALHOST";
    }
    void ownReached() {
        QFETCH(QString, host);
        Listeners own(geteuid(), getegid(), port);
        QCOMPARE(own.port, port);
        prompts = ScriptedPrompts();
        TForm2 form(prompts);
        connectTo(form, host);
        // The listener closes at once: the client library says the server went away.
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(!prompts.messages()[0].contains(QStringLiteral("appartient à un autre compte")),
                 qPrintable(prompts.messages()[0]));
        QVERIFY(!form.iLedDiamond2->isActive());
        QVERIFY(own.stop() >= 1);
    }
};

QTEST_MAIN(TestForeignListener)
#include "tst_foreignlistener.moc"
