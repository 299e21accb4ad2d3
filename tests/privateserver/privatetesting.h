#pragma once
// What the private-server tests share: the accounts they act as, the mariadbd processes they look
// for, a client connection through the private socket, and the rows they write and read back.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <mysql.h>

#include <algorithm>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using Rows = QList<QStringList>;

inline const auto noWait = [] {};

inline uid_t nobodyUid() {
    const passwd* entry = getpwnam("nobody");
    return entry ? entry->pw_uid : 65534;
}
inline gid_t nobodyGid() {
    const group* entry = getgrnam("nogroup");
    return entry ? entry->gr_gid : 65534;
}

// A port of 127.0.0.1 where nothing listens.
inline quint16 freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

inline mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The mariadbd processes whose arguments name `text` (a data folder, or a folder holding it).
inline QList<pid_t> serversNaming(const QString& text) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray arguments = cmdline.readAll();
        if (arguments.startsWith(QFile::encodeName(QStringLiteral("/usr/sbin/mariadbd"))) &&
            arguments.contains(QFile::encodeName(text)))
            found << pid;
    }
    return found;
}

// Whether `pid` has ended: gone, or a zombie, whose files (its sockets too) are closed. A process
// whose program link is gone may still be closing them.
inline bool ended(pid_t pid) {
    // Every thread counts: a killed server's main thread shows as a zombie while its other threads
    // are still ending, and those still hold its files, its listening socket among them.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (close >= 0 && text.size() >= close + 3 && text[close + 2] != 'Z' && text[close + 2] != 'X')
            return false;
    }
    return true;
}

inline bool waitGone(pid_t pid, int ms = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!ended(pid)) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A connection of our own through the private server's socket, as root with an empty password.
class Client {
public:
    explicit Client(const QByteArray& socket, const char* database = "note") {
        handle = mysql_init(nullptr);
        unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
        if (!mysql_real_connect(handle, "localhost", "root", "", database, 0, socket.constData(), 0))
            error = QString::fromUtf8(mysql_error(handle));
    }
    ~Client() { mysql_close(handle); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return error.isEmpty(); }
    // The rows of `statement`; a failure leaves its text in `error` and gives no rows.
    Rows query(const QString& statement) {
        Rows rows;
        const QByteArray text = statement.toUtf8();
        if (mysql_real_query(handle, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            error = QString::fromUtf8(mysql_error(handle));
            return rows;
        }
        MYSQL_RES* result = mysql_store_result(handle);
        if (!result)
            return rows;
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            QStringList cells;
            for (unsigned c = 0; c < mysql_num_fields(result); ++c)
                cells << (row[c] ? QString::fromUtf8(row[c]) : QString());
            rows << cells;
        }
        mysql_free_result(result);
        return rows;
    }

    MYSQL* handle = nullptr;
    QString error;
};

// Writes `count` students into note.eleves through the socket.
inline void writeStudents(const QByteArray& socket, int count) {
    Client client(socket);
    QVERIFY2(client.ok(), qPrintable(client.error));
    client.query(
        QStringLiteral("CREATE TABLE IF NOT EXISTS eleves (Nom CHAR(20) PRIMARY KEY, note CHAR(6))"));
    for (int i = 0; i < count; ++i)
        client.query(QStringLiteral("INSERT INTO eleves VALUES ('Élève%1', '%2')").arg(i).arg(i % 20));
    QVERIFY2(client.error.isEmpty(), qPrintable(client.error));
}

inline Rows students(const QByteArray& socket) {
    Client client(socket);
    if (!client.ok())
        return {{client.error}};
    return client.query(QStringLiteral("SELECT Nom, note FROM eleves ORDER BY Nom"));
}

inline Rows expectedStudents(int count) {
    Rows rows;
    for (int i = 0; i < count; ++i)
        rows << QStringList{QStringLiteral("Élève%1").arg(i), QString::number(i % 20)};
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct ProcessResult {
    int code = -1;
    QString out;
    QString err;
};

inline ProcessResult run(const QString& program, const QStringList& arguments, int ms = 120000) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForFinished(ms))
        return result;
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}
