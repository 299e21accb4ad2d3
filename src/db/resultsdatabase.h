#pragma once

#include "common/failure.h"
#include "db/connectoptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct st_mysql;

// A failure of the results server, with the French message the user is shown and the step it came
// from: the check that the session still answers (ping), or the statement itself. A server that
// gave no answer within the statement wait is marked as such, whatever the step. A session that
// the server ended (it restarted, stopped, timed the session out or had it killed) is marked as
// gone: its connection can only be made again; a server that did not answer in time is not.
class DatabaseFailure : public Failure {
public:
    enum class Step { Ping, Statement };
    DatabaseFailure(const QString& message, Step step, bool timedOut, bool sessionGone = false)
        : Failure(message), step_(step), timedOut_(timedOut), sessionGone_(sessionGone && !timedOut) {}
    Step step() const { return step_; }
    bool timedOut() const { return timedOut_; }
    bool sessionGone() const { return sessionGone_; }

private:
    Step step_;
    bool timedOut_;
    bool sessionGone_;
};

// The rows a statement returned, each a list of its cells' texts (a NULL cell reads as empty).
using ResultRows = QList<QStringList>;

// What the teacher typed to connect, and the settings that say how.
struct ConnectionRequest {
    QString host;
    QString user;
    QString password;
    QString database;
    ConnectionSettings settings;
};

// The one session with the results server. It owns the client library's connection object, sends
// every statement the program sends and returns their rows as plain values; every failure is thrown
// (a Failure, a DatabaseFailure for a ping or a statement), so a return means it worked.
//
// A session is "attempted" from an attempt to connect until it is closed, whether that attempt
// succeeded or not: a session whose attempt failed still answers statements, with the failure of
// its ping, as the client library's object does.
class ResultsDatabase {
public:
    ResultsDatabase();
    ~ResultsDatabase();
    ResultsDatabase(const ResultsDatabase&) = delete;
    ResultsDatabase& operator=(const ResultsDatabase&) = delete;

    // Replaces any earlier session by an attempt to connect as `request` says. "127.0.0.1" and
    // "localhost" lead to the server answering at 127.0.0.1 when its owner may be trusted, else to
    // the teacher's private server, started when needed (`stillWaiting` is called while it
    // starts); any other host as typed, once the listeners of any address of this machine it names
    // are found trusted (serverchoice.h). Right after connecting the server is asked for messages
    // in the program's language, and the session's SQL mode is made to read double quotes as
    // strings (a session that refuses is closed). Returns the transport; throws Failure with the
    // French message.
    Transport open(const ConnectionRequest& request, const std::function<void()>& stillWaiting);
    // Ends the session (and releases a failed attempt); nothing is attempted any more.
    void close();
    bool attempted() const { return connection_ != nullptr; }
    // Whether the last attempt went to the teacher's private server (through its socket).
    bool privateServer() const { return privateServer_; }

    // Checks that the session answers, sends `statement` and returns the rows of its result (none
    // for a statement without a result). Throws DatabaseFailure.
    ResultRows query(const QString& statement);
    // Sends a statement that returns no rows; returns how many rows it matched (an UPDATE counts
    // the rows it matched, not only those it changed). Throws DatabaseFailure.
    quint64 execute(const QString& statement);

    // Escapes a value for a double-quoted literal on this session (a value goes unchanged without
    // one: nothing is sent then).
    QString escape(const QString& value) const;

    // Called with every statement just before it is sent; lets tests see the exact texts.
    std::function<void(const QString&)> statementSent;

private:
    void send(const QString& statement);

    st_mysql* connection_ = nullptr;
    bool privateServer_ = false;
};
