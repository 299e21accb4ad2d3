#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <mysql.h>

struct StudentValues;

using Rows = QList<QStringList>;

// The throw-away MariaDB server of the test run, as a test sees it: the server folder and port that
// ctest gives in GRILLE_DBSERVER_DIR, and an admin connection of the test's own.
class TestServer {
public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { disconnect(); }

    // Reads the port from the server folder, has the client library take it (the window passes
    // port 0) and connects the admin connection. Empty when all went well, else what failed.
    QString open();
    // Connects the admin connection again; false (and a warning) when the server cannot be reached.
    bool connect();
    void disconnect();

    // Runs `statement` on the admin connection: the rows of its result as texts, NULL as an empty
    // text; the lengths are read, so that a NUL byte in a text survives. A failure gives a warning
    // and no rows.
    Rows query(const QString& statement);
    // The names of the tables, sorted.
    QStringList tables();
    void dropAllTables();
    // The stored row of the student `name` in `table`, or an empty list.
    QStringList storedRow(const QString& table, const QString& name);

    // Stops the server (the admin connection closed first) and starts it again on the same port;
    // both fail the current test when the server script fails.
    void stop();
    void start();

    MYSQL* admin = nullptr;
    QString dir;
    QString port;

private:
    void script(const QStringList& args);
};

// The stored row of `values`, column by column as an activity table holds them.
QStringList tableRowOf(const StudentValues& values);
