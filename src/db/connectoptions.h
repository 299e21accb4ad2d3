#pragma once

#include <QString>
#include <QStringList>

struct st_mysql;

// The options of a connection to the results server: how long Grille waits for it, and whether the
// grades and the password may cross the network in clear text.
//
// A host on this machine (empty, "localhost", 127.0.0.0/8, ::1) is reached as it is: nothing leaves
// the machine, and the listener there must belong to a trusted account (serverchoice.h); without TLS
// the password itself is never sent. Any other host is reached with TLS, the server's certificate verified
// against the system's certificate store (or the CA file of the settings) and its name checked against the
// host typed; a server without TLS or with a certificate that does not verify is refused. The teacher may
// allow clear text for a host by name, and may demand TLS for a host on this machine.

// What the teacher set, remembered with QSettings (group "connexion"):
//   hotesTLS       hosts of this machine reached with TLS all the same (a list)
//   hotesEnClair   hosts the teacher allows to reach without encryption (a list)
//   fichierAC      the CA certificates that verify the servers; empty: the system's store
struct ConnectionSettings {
    QStringList tlsHosts;
    QStringList clearTextHosts;
    QString caFile;
};
ConnectionSettings connectionsettings();

// How a connection to a host goes.
enum class Transport {
    Local,     // a server of this machine, without TLS
    Verified,  // TLS, certificate and host name verified
    ClearText, // allowed by the teacher for this host: not encrypted
};

inline constexpr unsigned connectTimeoutSeconds = 10;
inline constexpr unsigned statementTimeoutSeconds = 30;

// True for the hosts that name this machine: empty, "localhost", 127.0.0.0/8, ::1.
bool loopbackhost(const QString& host);
// The transport the settings choose for `host` (compared without letter case or outer blanks).
Transport transportfor(const QString& host, const ConnectionSettings& settings);

// Sets the waits (connecting, reading, writing) on a connection object fresh from mysql_init and,
// for a verified transport, TLS enforced with the server's certificate and name verified; without
// TLS, only the authentication methods that never send the password itself (a server asking for
// another is refused before the password leaves). Returns the transport; throws Failure with a
// French message when the options cannot be set (a CA file that cannot be read).
Transport connectoptions(st_mysql* connection, const QString& host, const ConnectionSettings& settings);

// The French message for a failed connection attempt to `host`, which failed after `waitedMs`
// milliseconds: a server that does not answer in time, one without TLS, a certificate that does not
// verify or that names another host, an authentication method refused without TLS. Any other
// failure is the client library's own text, as it comes.
QString connectfailure(st_mysql* connection, const QString& host, Transport transport, qint64 waitedMs);

// Whether a call that failed after `waitedMs` milliseconds failed because the server gave no
// answer within the statement wait.
bool statementtimedout(st_mysql* connection, qint64 waitedMs);
// The message for a statement (or ping) that failed after `waitedMs` milliseconds: a server that
// gave no answer in time, and a student that another teacher recorded meanwhile (a duplicate key),
// are explained in French, the server's text kept at the end; any other failure is the client
// library's own text.
QString statementfailure(st_mysql* connection, qint64 waitedMs);

// What the window adds to its caption and to the lamp's tip while connected this way: nothing,
// except for clear text to another machine.
QString transportnote(Transport transport);
