// The connection to a school's server as the window makes it: TLS with the certificate and the
// host name verified, refused with a French message when they do not verify, clear text only where
// the settings allow it; bounded waits on a frozen server; two teachers recording the same new
// student at the same moment; a server without TLS that asks for the password itself; a server whose
// SQL mode reads double quotes as names.
//
// The test starts its own MariaDB with its own CA and certificate (made here with openssl) at
// 127.0.0.2 and 127.0.0.3, on the port of the test run's server (the client library takes the port
// once for the process); the certificate names 127.0.0.2 only. The test run's server, at 127.0.0.1,
// has no TLS.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/connectoptions.h"
#include "db/resultsdatabase.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

const QString tlsHost = QStringLiteral("127.0.0.2");   // the name in the certificate
const QString otherHost = QStringLiteral("127.0.0.3"); // the same server, a name not in it
const QString plainHost = QStringLiteral("127.0.0.1"); // the test run's server, without TLS
const QString fakeHost = QStringLiteral("127.0.0.4");  // a fake server of the test
const QString account = QStringLiteral("prof");

// Runs a program to its end; its error output when it failed, else empty.
QString run(const QString& program, const QStringList& arguments, const QString& folder = QString()) {
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

// A MariaDB server with TLS, run by this test and frozen at will.
class TlsServer {
public:
    QString start(const QString& folder, const QString& port, const QString& password) {
        dir = folder;
        // The school's CA, another CA, and the server's certificate signed by the first for
        // 127.0.0.2 only.
        for (const char* ca : {"ca", "autre-ca"}) {
            const QString name = QLatin1String(ca);
            if (QString e = run(QStringLiteral("openssl"),
                                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                                 "/CN=" + name, "-keyout", name + ".key", "-out", name + ".crt"},
                                dir);
                !e.isEmpty())
                return e;
        }
        QFile extension(dir + QStringLiteral("/san.cnf"));
        if (!extension.open(QIODevice::WriteOnly) || extension.write("subjectAltName=IP:127.0.0.2\n") < 0)
            return QStringLiteral("cannot write san.cnf");
        extension.close();
        for (const QStringList& args :
             {QStringList{"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.2", "-keyout",
                          "server.key", "-out", "server.csr"},
              QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                          "-CAcreateserial", "-days", "2", "-extfile", "san.cnf", "-out", "server.crt"}})
            if (QString e = run(QStringLiteral("openssl"), args, dir); !e.isEmpty())
                return e;

        const QStringList user = geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList();
        if (QString e = run(QStringLiteral("mariadb-install-db"),
                            QStringList{"--no-defaults", "--datadir=" + dir + "/data",
                                        "--auth-root-authentication-method=normal", "--skip-test-db"} +
                                user);
            !e.isEmpty())
            return e;
        server.setProgram(QFile::exists(QStringLiteral("/usr/sbin/mariadbd"))
                              ? QStringLiteral("/usr/sbin/mariadbd")
                              : QStringLiteral("mariadbd"));
        server.setArguments(
            QStringList{"--no-defaults"} + user +
            QStringList{"--datadir=" + dir + "/data", "--bind-address=127.0.0.2,127.0.0.3", "--port=" + port,
                        "--socket=" + socket(), "--pid-file=" + dir + "/server.pid",
                        "--log-error=" + dir + "/server.log", "--character-set-server=utf8mb4",
                        "--sql-mode=NO_ENGINE_SUBSTITUTION", "--ssl-cert=" + dir + "/server.crt",
                        "--ssl-key=" + dir + "/server.key", "--ssl-ca=" + dir + "/ca.crt"});
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start();
        if (!server.waitForStarted())
            return QStringLiteral("mariadbd did not start");
        for (int i = 0; i < 300; ++i) {
            if (adminStatement(QStringLiteral("CREATE DATABASE note CHARACTER SET utf8mb4")).isEmpty())
                return adminStatement(
                    QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'; GRANT ALL ON note.* TO '%1'@'%'")
                        .arg(account, password));
            if (server.state() != QProcess::Running)
                return QStringLiteral("mariadbd stopped while starting; see ") + dir +
                       QStringLiteral("/server.log");
            QThread::msleep(100);
        }
        return QStringLiteral("mariadbd did not answer");
    }
    void stop() {
        resume();
        if (server.state() == QProcess::Running) {
            server.terminate();
            if (!server.waitForFinished(60000))
                server.kill();
            server.waitForFinished();
        }
    }
    // Stops the server and returns once every one of its threads has stopped: SIGSTOP reaches a
    // process's threads asynchronously, and a thread still running could answer the next packet.
    void freeze() {
        const pid_t pid = static_cast<pid_t>(server.processId());
        ::kill(pid, SIGSTOP);
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        const auto allStopped = [&] {
            for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                const qsizetype state = text.lastIndexOf(')') + 2;
                if (state < 2 || state >= text.size() || (text[state] != 'T' && text[state] != 't'))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allStopped(), 5000);
    }
    void resume() {
        if (server.state() == QProcess::Running)
            ::kill(static_cast<pid_t>(server.processId()), SIGCONT);
    }
    QString socket() const { return dir + QStringLiteral("/server.sock"); }
    QString file(const char* name) const { return dir + QLatin1Char('/') + QLatin1String(name); }

private:
    // Statements as root over the socket; the error text, empty when they ran.
    QString adminStatement(const QString& statements) {
        MYSQL* admin = mysql_init(nullptr);
        const QByteArray path = socket().toUtf8();
        QString error;
        if (!mysql_real_connect(admin, "localhost", "root", "", nullptr, 0, path.constData(),
                                CLIENT_MULTI_STATEMENTS))
            error = QString::fromUtf8(mysql_error(admin));
        else if (mysql_query(admin, statements.toUtf8().constData()) != 0)
            error = QString::fromUtf8(mysql_error(admin));
        else
            while (mysql_next_result(admin) == 0) {
            }
        mysql_close(admin);
        return error;
    }

    QString dir;
    QProcess server;
};

// Resumes a frozen server however the test ends.
struct Frozen {
    TlsServer& server;
    explicit Frozen(TlsServer& s) : server(s) { server.freeze(); }
    ~Frozen() { server.resume(); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;
};

const QString caption = QStringLiteral("Grille d'évaluation et gestion des notes ");

// A fake MariaDB server for one connection: its greeting names `mysql_native_password` (mode
// "switch", "dialog") or `mysql_clear_password` (mode "greeting"); after the client's answer it asks
// to switch to `mysql_clear_password` or to `dialog`, which send the password itself; then it refuses
// the login. Every byte received is written to the output file.
const char* const fakeServer = R"(
import socket, struct, sys
mode, host, port, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind((host, port))
srv.listen(1)
print("ready", flush=True)
srv.settimeout(30)
conn, _ = srv.accept()
conn.settimeout(5)
received = bytearray()
def send(seq, payload):
    conn.sendall(struct.pack("<I", len(payload))[:3] + bytes([seq & 0xFF]) + payload)
def take(n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        received.extend(chunk)
        data += chunk
    return data
def read():
    head = take(4)
    if head is None:
        return None
    body = take(int.from_bytes(head[:3], "little"))
    return None if body is None else (head[3], body)
scramble = b"0123456789abcdefghij"
first = b"mysql_clear_password" if mode == "greeting" else b"mysql_native_password"
caps = 0x1 | 0x8 | 0x200 | 0x8000 | 0x80000
send(0, b"\x0a10.11.0-faux\x00" + struct.pack("<I", 7) + scramble[:8] + b"\x00" +
     struct.pack("<H", caps & 0xFFFF) + b"\x2d" + struct.pack("<H", 2) + struct.pack("<H", caps >> 16) +
     bytes([21]) + b"\x00" * 10 + scramble[8:] + b"\x00" + first + b"\x00")
try:
    packet = read()
    if packet and mode != "greeting":
        if mode == "dialog":
            request = b"dialog\x00\x05Mot de passe : "
        else:
            request = b"mysql_clear_password\x00" + scramble + b"\x00"
        send(packet[0] + 1, b"\xfe" + request)
        packet = read()
    if packet:
        send(packet[0] + 1, b"\xff" + struct.pack("<H", 1045) + b"#28000Access denied")
    while read():
        pass
except OSError:
    pass
with open(out, "wb") as f:
    f.write(bytes(received))
)";

} // namespace

class TestConnection : public QObject {
    Q_OBJECT

    TestServer plain;
    TlsServer tls;
    TestServer ansi; // a server whose SQL mode reads double quotes as names, started when needed
    QTemporaryDir dir;
    QString password = QUuid::createUuid().toString(QUuid::WithoutBraces);
    ScriptedPrompts prompts;
    std::unique_ptr<TForm2> form;

    void setSettings(const QStringList& tlsHosts, const QStringList& clearTextHosts, const QString& caFile) {
        QSettings settings;
        settings.beginGroup(QStringLiteral("connexion"));
        settings.setValue(QStringLiteral("hotesTLS"), tlsHosts);
        settings.setValue(QStringLiteral("hotesEnClair"), clearTextHosts);
        settings.setValue(QStringLiteral("fichierAC"), caFile);
    }
    // Fills the panel for `host`: the test's account on the TLS server, root on the plain one.
    void connectTo(const QString& host) {
        form->Edit_host->setText(host);
        const bool ours = host != plainHost;
        form->Edit_user->setText(ours ? account : QStringLiteral("root"));
        form->Edit_password->setText(ours ? password : QString());
        form->Edit_database->setText(QStringLiteral("note"));
        click(form->Button_connect);
    }
    // The session's cipher as the server reports it on the window's connection.
    QString sessionCipher() {
        try {
            const ResultRows rows =
                form->database().query(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
            return rows.isEmpty() ? QString() : rows.front().value(1);
        } catch (const Failure& failure) {
            return QStringLiteral("(failed: %1)").arg(failure.message());
        }
    }
    void expectConnected() {
        QVERIFY2(form->iLedDiamond2->isActive(), qPrintable(messagesText(prompts)));
        QVERIFY(!form->Button_connect->isEnabled());
        QVERIFY(form->Button_close->isEnabled());
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
    }
    void expectRefused(const QStringList& phrases) {
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());
        QCOMPARE(prompts.messages().size(), 1);
        for (const QString& phrase : phrases)
            QVERIFY2(prompts.messages()[0].contains(phrase), qPrintable(prompts.messages()[0]));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // The settings of this run live in its own folder.
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Grille-tests"));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);
        const QString failure = plain.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QDir().mkpath(dir.filePath(QStringLiteral("tls")));
        const QString started = tls.start(dir.filePath(QStringLiteral("tls")), plain.port, password);
        QVERIFY2(started.isEmpty(), qPrintable(started));
        // The system's certificate store, as OpenSSL finds it: here, the school's CA alone.
        qputenv("SSL_CERT_FILE", tls.file("ca.crt").toUtf8());
    }
    void cleanupTestCase() {
        form.reset();
        tls.stop();
        plain.disconnect();
        if (!ansi.port.isEmpty()) {
            ansi.disconnect();
            QProcess::execute(qEnvironmentVariable("GRILLE_DBSERVER_SCRIPT"),
                              {QStringLiteral("stop"), dir.filePath(QStringLiteral("ansi"))});
        }
        mysql_library_end();
    }
    void init() {
        prompts = ScriptedPrompts();
        form = std::make_unique<TForm2>(prompts);
        setSettings({}, {}, QString());
    }
    void cleanup() {
        tls.resume();
        form.reset();
    }

    // Which hosts are this machine's, and the transport the settings choose.
    void transportChosen_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("tlsHosts");
        QTest::addColumn<QStringList>("clearTextHosts");
        QTest::addColumn<int>("transport");
        const int local = int(Transport::Local), verified = int(Transport::Verified),
                  clear = int(Transport::ClearText);
        QTest::newRow("127.0.0.1") << "127.0.0.1" << QStringList() << QStringList() << local;
        QTest::newRow("another loopback address") << "127.45.6.7" << QStringList() << QStringList() << local;
        QTest::newRow("localhost, any case") << " LocalHost " << QStringList() << QStringList() << local;
        QTest::newRow("empty: the local socket") << "" << QStringList() << QStringList() << local;
        QTest::newRow("IPv6 loopback") << "::1" << QStringList() << QStringList() << local;
        QTest::newRow("IPv6 loopback in brackets") << "[::1]" << QStringList() << QStringList() << local;
        QTest::newRow("IPv4-mapped loopback")
            << "::ffff:127.0.0.1" << QStringList() << QStringList() << local;
        QTest::newRow("school server by name")
            << "notes.lycee.example" << QStringList() << QStringList() << verified;
        QTest::newRow("private-range address")
            << "192.168.1.10" << QStringList() << QStringList() << verified;
        QTest::newRow("128.0.0.1 is not loopback")
            << "128.0.0.1" << QStringList() << QStringList() << verified;
        QTest::newRow("a name starting like loopback")
            << "127.0.0.1.example" << QStringList() << QStringList() << verified;
        QTest::newRow("IPv6 other address") << "::2" << QStringList() << QStringList() << verified;
        QTest::newRow("loopback demanding TLS")
            << "127.0.0.2" << QStringList{"127.0.0.2"} << QStringList() << verified;
        QTest::newRow("TLS demanded, case and blanks")
            << "LOCALHOST" << QStringList{" localhost "} << QStringList() << verified;
        QTest::newRow("clear text allowed")
            << "notes.lycee.example" << QStringList() << QStringList{"Notes.Lycee.Example"} << clear;
        QTest::newRow("clear text allowed for another host")
            << "notes.lycee.example" << QStringList() << QStringList{"autre.lycee.example"} << verified;
        QTest::newRow("loopback demanding TLS, clear text allowed")
            << "127.0.0.1" << QStringList{"127.0.0.1"} << QStringList{"127.0.0.1"} << clear;
    }
    void transportChosen() {
        QFETCH(QString, host);
        QFETCH(QStringList, tlsHosts);
        QFETCH(QStringList, clearTextHosts);
        QFETCH(int, transport);
        QCOMPARE(int(transportfor(host, ConnectionSettings{tlsHosts, clearTextHosts, QString()})), transport);
    }

    // Connections that go through: verified TLS (CA of the settings, or the system's store), clear
    // text where allowed, and this machine's server as it is.
    void connects_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("tlsHosts");
        QTest::addColumn<QStringList>("clearTextHosts");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<QString>("note");
        QTest::newRow("verified, CA file of the settings")
            << tlsHost << QStringList{tlsHost} << QStringList() << "ca.crt" << true << "";
        QTest::newRow("verified, system store")
            << tlsHost << QStringList{tlsHost} << QStringList() << "" << true << "";
        QTest::newRow("clear text allowed") << plainHost << QStringList{plainHost} << QStringList{plainHost}
                                            << "" << false << "connexion non chiffrée";
        QTest::newRow("this machine's server")
            << plainHost << QStringList() << QStringList() << "" << false << "";
    }
    void connects() {
        QFETCH(QString, host);
        QFETCH(QStringList, tlsHosts);
        QFETCH(QStringList, clearTextHosts);
        QFETCH(QString, caFile);
        QFETCH(bool, encrypted);
        QFETCH(QString, note);
        setSettings(tlsHosts, clearTextHosts, caFile.isEmpty() ? QString() : tls.file("ca.crt"));
        connectTo(host);
        expectConnected();
        QCOMPARE(!sessionCipher().isEmpty(), encrypted);
        QCOMPARE(form->windowTitle(), note.isEmpty() ? caption : caption + QStringLiteral("— ") + note);
        QCOMPARE(form->iLedDiamond2->toolTip(), note);
        // The statements of the window run over it.
        form->Edit1->setText(QStringLiteral("tp_chiffre"));
        click(form->Button4);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        prompts.confirmations.enqueue(true);
        click(form->buton);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        // Closing gives the caption back.
        click(form->Button_close);
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->iLedDiamond2->toolTip(), QString());
    }

    // Refused, each with its reason, and nothing sent in the clear.
    void refused_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QStringList>("phrases");
        QTest::newRow("certificate of an unknown CA")
            << tlsHost << "autre-ca.crt"
            << QStringList{"le certificat du serveur « 127.0.0.2 » n'a pas pu être vérifié",
                           "connexion refusée"};
        QTest::newRow("certificate for another name")
            << otherHost << "ca.crt"
            << QStringList{"le certificat du serveur n'est pas établi au nom « 127.0.0.3 »",
                           "connexion refusée"};
        QTest::newRow("another name, system store")
            << otherHost << "" << QStringList{"n'est pas établi au nom « 127.0.0.3 »"};
        QTest::newRow("server without TLS")
            << plainHost << ""
            << QStringList{"le serveur « 127.0.0.1 » n'accepte pas les connexions chiffrées (TLS)",
                           "connexion refusée"};
        QTest::newRow("CA file missing")
            << tlsHost << "absent.crt" << QStringList{"absent.crt", "introuvable ou illisible"};
    }
    void refused() {
        QFETCH(QString, host);
        QFETCH(QString, caFile);
        QFETCH(QStringList, phrases);
        setSettings({tlsHost, otherHost, plainHost}, {},
                    caFile.isEmpty() ? QString() : tls.file(qPrintable(caFile)));
        connectTo(host);
        expectRefused(phrases);
        QCOMPARE(form->windowTitle(), caption);
        // The window stays usable: with the right settings the same host connects.
        prompts.clear();
        setSettings({tlsHost, otherHost}, {}, QString());
        connectTo(tlsHost);
        expectConnected();
        QVERIFY(!sessionCipher().isEmpty());
    }

    // A frozen server: the teacher is told within the connection wait, and the window connects
    // again once the server is back.
    void frozenServerWhileConnecting() {
        setSettings({tlsHost}, {}, QString());
        QElapsedTimer timer;
        {
            Frozen frozen(tls);
            timer.start();
            connectTo(tlsHost);
        }
        const qint64 waited = timer.elapsed();
        QVERIFY2(waited < (connectTimeoutSeconds + 3) * 1000, qPrintable(QString::number(waited)));
        expectRefused({QStringLiteral("le serveur « 127.0.0.2 » ne répond pas : aucune réponse en 10 s")});
        prompts.clear();
        connectTo(tlsHost);
        expectConnected();
    }

    // A server frozen after connecting: a statement of either reporting variant ends with a French
    // message within the statement wait; after closing and connecting again, statements run.
    void frozenServerDuringStatement_data() {
        QTest::addColumn<bool>("listing");
        QTest::newRow("creating an activity (query-reporting)") << false;
        QTest::newRow("listing the activities (ping-reporting)") << true;
    }
    void frozenServerDuringStatement() {
        QFETCH(bool, listing);
        setSettings({tlsHost}, {}, QString());
        connectTo(tlsHost);
        expectConnected();
        form->Edit1->setText(QStringLiteral("tp_gel"));
        QElapsedTimer timer;
        {
            Frozen frozen(tls);
            timer.start();
            if (listing)
                enter(form->ComboBox2);
            else
                click(form->Button4);
            // The list may be filled from the event loop once the box has the focus.
            QTRY_VERIFY_WITH_TIMEOUT(!prompts.messages().isEmpty(), (statementTimeoutSeconds + 5) * 1000);
        }
        const qint64 waited = timer.elapsed();
        QVERIFY2(waited < (statementTimeoutSeconds + 5) * 1000, qPrintable(QString::number(waited)));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].startsWith(QStringLiteral(
                     "le serveur ne répond plus : aucune réponse en 30 s. La connexion est abandonnée")),
                 qPrintable(prompts.messages()[0]));

        prompts.clear();
        click(form->Button_close);
        connectTo(tlsHost);
        expectConnected();
        click(form->Button4);
        prompts.confirmations.enqueue(true);
        click(form->buton);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
    }

    // Two teachers record the same new student at the same moment: both existence tests run before
    // either insert. The table keeps one row, the second teacher is told by name, and recording
    // again after loading the stored result updates that row.
    void sameNewStudentFromTwoWindows() {
        const QString table = QStringLiteral("tp_deux");
        plain.query(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        ScriptedPrompts otherPrompts;
        TForm2 other(otherPrompts);
        for (TForm2* window : {form.get(), &other}) {
            window->Edit_host->setText(plainHost);
            window->Edit_user->setText(QStringLiteral("root"));
            window->Edit_password->clear();
            window->Edit1->setText(table);
        }
        connectWindow(*form, prompts);
        connectWindow(other, otherPrompts);
        click(form->Button4);

        gradedSheet(*form, QStringLiteral("8"));
        gradedSheet(other, QStringLiteral("15"));
        // Just before the first window's insert leaves, the other window records the same student.
        bool raced = false;
        form->database().statementSent = [&](const QString& statement) {
            if (raced || !statement.startsWith(QStringLiteral("INSERT INTO")))
                return;
            raced = true;
            recordInTable(other, otherPrompts, QStringLiteral("Martin"), QStringLiteral("Léa"));
        };
        recordInTable(*form, prompts, QStringLiteral("Martin"), QStringLiteral("Lou"));
        form->database().statementSent = nullptr;
        QVERIFY(raced);
        QVERIFY2(otherPrompts.messages().isEmpty(), qPrintable(messagesText(otherPrompts)));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].startsWith(
                     QStringLiteral("l'élève « Martin » est déjà enregistré dans cette activité")) &&
                     prompts.messages()[0].contains(QStringLiteral("Rien n'a été écrit")),
                 qPrintable(prompts.messages()[0]));
        QCOMPARE(plain.query(QStringLiteral("SELECT Nom, Prenom, note FROM ") + table),
                 Rows{(QStringList{"Martin", "Léa", "15"})});

        // The second teacher loads what is stored, then records their grade: an update.
        prompts.clear();
        enter(form->ComboBox1);
        choose(form->ComboBox1, QStringLiteral("Martin"));
        QCOMPARE(grade(*form, 1), QStringLiteral("15"));
        setGrade(*form, 1, QStringLiteral("8"));
        prompts.confirmations.enqueue(true); // Yes: Martin is stored as Léa, replaced all the same
        recordInTable(*form, prompts, QStringLiteral("Martin"), QStringLiteral("Lou"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(plain.query(QStringLiteral("SELECT Nom, Prenom, note FROM ") + table),
                 Rows{(QStringList{"Martin", "Léa", "8"})});
        plain.query(QStringLiteral("DROP TABLE ") + table);
    }

    // A server reached without TLS (a loopback address, or a host the teacher allows in clear text)
    // that asks for an authentication method sending the password itself: refused before the
    // password leaves, with a French message; the fake server receives everything but the password.
    void passwordNeverInClear_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("tlsHosts");
        QTest::addColumn<QStringList>("clearTextHosts");
        QTest::addColumn<bool>("answered"); // whether the client answered the greeting
        const QString host = fakeHost;
        QTest::newRow("greeting asks for clear text, clear text allowed")
            << "greeting" << QStringList{host} << QStringList{host} << false;
        QTest::newRow("switch to clear text, clear text allowed")
            << "switch" << QStringList{host} << QStringList{host} << true;
        QTest::newRow("switch to dialog, clear text allowed")
            << "dialog" << QStringList{host} << QStringList{host} << true;
        QTest::newRow("switch to clear text, loopback without TLS")
            << "switch" << QStringList() << QStringList() << true;
    }
    void passwordNeverInClear() {
        QFETCH(QString, mode);
        QFETCH(QStringList, tlsHosts);
        QFETCH(QStringList, clearTextHosts);
        QFETCH(bool, answered);
        setSettings(tlsHosts, clearTextHosts, QString());
        const QString received = dir.filePath(QStringLiteral("reçu-") + mode);
        QFile::remove(received);
        QProcess fake;
        fake.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(fakeServer), mode,
                                               fakeHost, plain.port, received});
        QVERIFY2(fake.waitForStarted(), "python3 did not start");
        while (!fake.canReadLine() && fake.waitForReadyRead(10000)) {
        }
        QVERIFY2(fake.readLine() == "ready\n", fake.readAllStandardError().constData());
        connectTo(fakeHost);
        QVERIFY(fake.waitForFinished(20000));
        expectRefused(
            {QStringLiteral("le serveur « %1 » demande une méthode d'authentification qui enverrait "
                            "le mot de passe lui-même sur une connexion non chiffrée : connexion "
                            "refusée, le mot de passe n'a pas été envoyé.")
                 .arg(fakeHost)});
        QFile file(received);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(!bytes.contains(password.toUtf8()), bytes.toHex().constData());
        // Reached: the client answered the greeting as that account (the fake server was the one
        // asked), or said nothing at all.
        QCOMPARE(bytes.contains(account.toUtf8()), answered);
        QCOMPARE(bytes.isEmpty(), !answered);
    }

    // A server whose SQL mode reads double quotes as names (ANSI_QUOTES, alone or within a combined
    // mode): the session takes that reading out and keeps the rest of the mode, so that recording and
    // deleting a student named "Nom" touch that student only; values keep their escapes.
    void doubleQuotesStayStrings_data() {
        QTest::addColumn<QString>("serverMode");
        QTest::addColumn<QString>("sessionMode");
        QTest::newRow("ANSI_QUOTES") << "ANSI_QUOTES,NO_ENGINE_SUBSTITUTION"
                                     << "NO_ENGINE_SUBSTITUTION";
        QTest::newRow("ANSI") << "ANSI"
                              << "REAL_AS_FLOAT,PIPES_AS_CONCAT,IGNORE_SPACE";
        QTest::newRow("ORACLE")
            << "ORACLE"
            << "PIPES_AS_CONCAT,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS,"
               "NO_AUTO_CREATE_USER,SIMULTANEOUS_ASSIGNMENT";
        QTest::newRow("MSSQL with NO_BACKSLASH_ESCAPES")
            << "MSSQL,NO_BACKSLASH_ESCAPES"
            << "PIPES_AS_CONCAT,IGNORE_SPACE,NO_KEY_OPTIONS,NO_TABLE_OPTIONS,NO_FIELD_OPTIONS,"
               "NO_BACKSLASH_ESCAPES";
        QTest::newRow("without ANSI_QUOTES") << "NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION"
                                             << "NO_BACKSLASH_ESCAPES,NO_ENGINE_SUBSTITUTION";
    }
    void doubleQuotesStayStrings() {
        QFETCH(QString, serverMode);
        QFETCH(QString, sessionMode);
        if (ansi.port.isEmpty()) {
            // The school's server, started with ANSI_QUOTES; each case sets the mode its sessions
            // start with.
            QProcess script;
            script.start(qEnvironmentVariable("GRILLE_DBSERVER_SCRIPT"),
                         {QStringLiteral("start"), dir.filePath(QStringLiteral("ansi")), QStringLiteral("0"),
                          QStringLiteral("--fresh"),
                          QStringLiteral("--sql-mode=ANSI_QUOTES,NO_ENGINE_SUBSTITUTION")});
            QVERIFY(script.waitForFinished(120000));
            QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
            QFile portFile(dir.filePath(QStringLiteral("ansi/port")));
            QVERIFY(portFile.open(QIODevice::ReadOnly));
            ansi.port = QString::fromLatin1(portFile.readAll()).trimmed();
            QVERIFY(ansi.connect());
            QCOMPARE(ansi.query(QStringLiteral("SELECT @@GLOBAL.sql_mode")),
                     Rows{QStringList{"ANSI_QUOTES,NO_ENGINE_SUBSTITUTION"}});
        }
        ansi.query(QStringLiteral("SET GLOBAL sql_mode = '%1'").arg(serverMode));
        ansi.query(QStringLiteral("DROP TABLE IF EXISTS tp_ansi"));
        qputenv("MYSQL_TCP_PORT", ansi.port.toLatin1());
        const auto restorePort = qScopeGuard([this] { qputenv("MYSQL_TCP_PORT", plain.port.toLatin1()); });

        connectTo(plainHost);
        expectConnected();
        form->Edit1->setText(QStringLiteral("tp_ansi"));
        click(form->Button4);
        gradedSheet(*form, QStringLiteral("15"));
        const QString quotes = QStringLiteral("O\"Hara\\'x");
        for (const auto& [name, first] : {std::pair{QStringLiteral("Nom"), QStringLiteral("Léa")},
                                          std::pair{QStringLiteral("Martin"), QStringLiteral("Lou")},
                                          std::pair{quotes, QStringLiteral("Zoé")}})
            recordInTable(*form, prompts, name, first);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        const QString stored = QStringLiteral("SELECT Nom, Prenom, note FROM tp_ansi ORDER BY Nom");
        QCOMPARE(ansi.query(stored),
                 (Rows{{"Martin", "Lou", "15"}, {"Nom", "Léa", "15"}, {quotes, "Zoé", "15"}}));

        form->Edit2->setText(QStringLiteral("Nom"));
        prompts.confirmations.enqueue(true);
        click(form->Button13);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(ansi.query(stored), (Rows{{"Martin", "Lou", "15"}, {quotes, "Zoé", "15"}}));
        // The rest of the server's mode is kept.
        QCOMPARE(form->database().query(QStringLiteral("SELECT @@SESSION.sql_mode")),
                 ResultRows{QStringList{sessionMode}});
        ansi.query(QStringLiteral("DROP TABLE tp_ansi"));
    }
};

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
