/*
 * Gives a test its own view of the shared MariaDB server. open reads the folder and port from the
 * environment and connects as root, and query turns a result into lists of texts. tables,
 * dropAllTables and storedRow are built on query. stop and start run the external server script,
 * closing the admin connection before the stop and reconnecting after the start.
 */
#include "testserver.h"

#include "db/statements.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QTest>

QString TestServer::open() {
    dir = QString::fromLocal8Bit(qgetenv("GRILLE_DBSERVER_DIR"));
    if (dir.isEmpty())
        return QStringLiteral("GRILLE_DBSERVER_DIR is not set: run through ctest");
    QFile portFile(dir + QStringLiteral("/port"));
    if (!portFile.open(QIODevice::ReadOnly))
        return QStringLiteral("no port file in %1: run through ctest").arg(dir);
    port = QString::fromLatin1(portFile.readAll()).trimmed();
    // The window passes port 0; the client library then takes this one.
    qputenv("MYSQL_TCP_PORT", port.toLatin1());
    if (!connect())
        return QStringLiteral("the admin connection to port %1 failed").arg(port);
    return QString();
}

bool TestServer::connect() {
    // Closing first means that a repeated connect, as after start, never leaves the old handle
    // open.
    disconnect();
    admin = mysql_init(nullptr);
    if (mysql_real_connect(admin, "127.0.0.1", "root", "", "note", port.toUInt(), nullptr, 0))
        return true;
    // The handle is kept after a failure, so mysql_error can read it, and the next disconnect or
    // the destructor closes it.
    qWarning() << "admin connection failed:" << mysql_error(admin);
    return false;
}

void TestServer::disconnect() {
    if (admin)
        mysql_close(admin);
    admin = nullptr;
}

Rows TestServer::query(const QString& statement) {
    Rows rows;
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(admin, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        qWarning() << "admin query failed:" << mysql_error(admin);
        return rows;
    }
    MYSQL_RES* res = mysql_store_result(admin);
    // A statement without a result set, such as DROP, gives a null result and so an empty list.
    if (!res)
        return rows;
    const unsigned fields = mysql_num_fields(res);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
        const unsigned long* lengths = mysql_fetch_lengths(res);
        QStringList cells;
        for (unsigned c = 0; c < fields; ++c)
            cells << (row[c] ? QString::fromUtf8(row[c], static_cast<qsizetype>(lengths[c])) : QString());
        rows << cells;
    }
    mysql_free_result(res);
    return rows;
}

QStringList TestServer::tables() {
    QStringList names;
    for (const QStringList& row : query(QStringLiteral("SHOW TABLES")))
        names << row[0];
    names.sort();
    return names;
}

void TestServer::dropAllTables() {
    for (const QString& t : tables())
        query(QStringLiteral("DROP TABLE `%1`").arg(t));
}

QStringList TestServer::storedRow(const QString& table, const QString& name) {
    const Rows rows = query(QStringLiteral("SELECT * FROM %1 WHERE Nom='%2'").arg(table, name));
    // When several rows share the name, only the first one returned is given.
    return rows.isEmpty() ? QStringList() : rows[0];
}

void TestServer::script(const QStringList& args) {
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("GRILLE_DBSERVER_SCRIPT")), args);
    // QVERIFY returns from script only, so stop and start go on after a failed run, while the test
    // is still marked failed.
    QVERIFY(p.waitForFinished(120000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

void TestServer::stop() {
    disconnect();
    script({QStringLiteral("stop"), dir});
}

void TestServer::start() {
    script({QStringLiteral("start"), dir, port, QStringLiteral("--general-log")});
    QVERIFY(connect());
}

QStringList tableRowOf(const StudentValues& values) {
    // The order is name, first name, every c value, the final note, every q value: for example,
    // two c and one q give six cells.
    QStringList row{values.nom, values.prenom};
    for (const QString& c : values.c)
        row << c;
    row << values.note;
    for (const QString& q : values.q)
        row << q;
    return row;
}
