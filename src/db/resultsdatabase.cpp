#include "db/resultsdatabase.h"

#include "db/privateserver.h"
#include "db/statements.h"

#include <QElapsedTimer>
#include <QLocale>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace {

// The server closes a session it ended (restarted, stopped, timed out, killed) without a word; the
// next call learns it from one of these.
bool sessionEnded(unsigned code) {
    constexpr unsigned clientInteractionTimeout = 4031; // a server that timed the session out
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_SERVER_LOST_EXTENDED ||
           code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == ER_CONNECTION_KILLED ||
           code == clientInteractionTimeout;
}

// The failure of the last call on `connection`, which failed after `waitedMs` milliseconds.
DatabaseFailure failureOf(st_mysql* connection, DatabaseFailure::Step step, qint64 waitedMs) {
    return DatabaseFailure(statementfailure(connection, waitedMs), step,
                           statementtimedout(connection, waitedMs), sessionEnded(mysql_errno(connection)));
}

} // namespace

ResultsDatabase::ResultsDatabase() = default;

ResultsDatabase::~ResultsDatabase() {
    close();
}

Transport ResultsDatabase::open(const ConnectionRequest& request, const std::function<void()>& stillWaiting) {
    // A fresh attempt replaces the object of any earlier (failed) attempt, which is released.
    close();
    connection_ = mysql_init(nullptr);
    if (!connection_)
        throw Failure(QStringLiteral("mémoire insuffisante pour la connexion"));
    // Bounded waits; TLS with the server verified for a host of another machine.
    const Transport transport = connectoptions(connection_, request.host, request.settings);
    // The texts are passed whole; an empty box passes an empty text.
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();
    const QByteArray database = request.database.toUtf8();
    const ServerPlace place = PrivateServer().locate(request.host, stillWaiting);
    privateServer_ = !place.socket.isEmpty();
    if (!place.socket.isEmpty()) {
        unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_optionsv(connection_, MYSQL_OPT_PROTOCOL, &protocol);
    }
    // The wait is counted from the attempt itself, not from a private server's start.
    QElapsedTimer waited;
    waited.start();
    // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, not the ones it changed, so that the
    // recording can tell a student deleted meanwhile from one recorded again unchanged.
    if (!mysql_real_connect(connection_, place.host.constData(), user.constData(), password.constData(),
                            database.constData(), place.port,
                            place.socket.isEmpty() ? nullptr : place.socket.constData(), CLIENT_FOUND_ROWS))
        throw Failure(connectfailure(connection_, request.host, transport, waited.elapsed()));
    // The server's own texts (a statement's error) in the language of the program: French when the
    // locale is French, as Qt's own texts. A server that does not know the variable keeps its
    // language.
    const QByteArray language = serverlanguagestatement(QLocale().language() == QLocale::French).toUtf8();
    mysql_real_query(connection_, language.constData(), static_cast<unsigned long>(language.size()));
    // The statements write values between double quotes: a server whose mode reads them as names
    // (ANSI_QUOTES) would take the student "Nom" for the column Nom. A session that keeps that
    // reading is not used.
    const QByteArray quotes = stringquotesstatement().toUtf8();
    if (mysql_real_query(connection_, quotes.constData(), static_cast<unsigned long>(quotes.size())) != 0) {
        const QString reason = QString::fromUtf8(mysql_error(connection_));
        close();
        throw Failure(QStringLiteral("le serveur n'a pas accepté le réglage de la session qui fait lire les "
                                     "guillemets comme des textes (%1) : connexion abandonnée, rien n'a été "
                                     "envoyé d'autre. Signalez-le à l'administrateur du serveur.")
                          .arg(reason));
    }
    return transport;
}

void ResultsDatabase::close() {
    if (connection_)
        mysql_close(connection_);
    connection_ = nullptr;
}

void ResultsDatabase::send(const QString& statement) {
    if (!connection_)
        throw Failure(QStringLiteral("pas de connexion à la base de données"));
    // A server that gave no answer in time is marked so: the teacher must not take that silence
    // for a recording.
    QElapsedTimer waited;
    waited.start();
    if (mysql_ping(connection_) != 0)
        throw failureOf(connection_, DatabaseFailure::Step::Ping, waited.elapsed());
    const QByteArray text = statement.toUtf8();
    if (statementSent)
        statementSent(statement);
    waited.restart();
    if (mysql_real_query(connection_, text.constData(), static_cast<unsigned long>(text.size())) != 0)
        throw failureOf(connection_, DatabaseFailure::Step::Statement, waited.elapsed());
}

ResultRows ResultsDatabase::query(const QString& statement) {
    send(statement);
    MYSQL_RES* result = mysql_store_result(connection_);
    if (!result) {
        // No result: a statement that returns none, or rows that could not be read.
        if (mysql_errno(connection_) != 0)
            throw failureOf(connection_, DatabaseFailure::Step::Statement, 0);
        return {};
    }
    // The result is released however the reading ends.
    struct Release {
        MYSQL_RES* result;
        ~Release() { mysql_free_result(result); }
    } release{result};
    ResultRows rows;
    const unsigned int fields = mysql_num_fields(result);
    rows.reserve(static_cast<qsizetype>(mysql_num_rows(result)));
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QStringList cells;
        cells.reserve(fields);
        for (unsigned int c = 0; c < fields; ++c)
            cells << (row[c] ? QString::fromUtf8(row[c], static_cast<qsizetype>(lengths[c])) : QString());
        rows << cells;
    }
    return rows;
}

quint64 ResultsDatabase::execute(const QString& statement) {
    send(statement);
    if (MYSQL_RES* result = mysql_store_result(connection_))
        mysql_free_result(result);
    else if (mysql_errno(connection_) != 0)
        throw failureOf(connection_, DatabaseFailure::Step::Statement, 0);
    const my_ulonglong matched = mysql_affected_rows(connection_);
    return matched == static_cast<my_ulonglong>(-1) ? 0 : matched;
}

QString ResultsDatabase::escape(const QString& value) const {
    if (!connection_)
        return value; // nothing is sent without a connection
    unsigned int status = 0;
    mariadb_get_infov(connection_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    if (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) {
        // Backslashes are plain characters in this mode; a double quote is doubled instead.
        QString doubled = value;
        return doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    }
    const QByteArray in = value.toUtf8();
    QByteArray out(in.size() * 2 + 1, '\0');
    const unsigned long length = mysql_real_escape_string(connection_, out.data(), in.constData(),
                                                          static_cast<unsigned long>(in.size()));
    out.truncate(static_cast<qsizetype>(length));
    return QString::fromUtf8(out);
}
