// The connection to the results server and the one routine every statement goes through.
#include "app/busy.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/connectoptions.h"
#include "db/privateserver.h"
#include "db/statements.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <mysql.h>

namespace {

// The caption tells while the grades cross the network unencrypted.
QString captionwith(const QString& note) {
    const QString caption = QStringLiteral("Grille d'évaluation et gestion des notes ");
    return note.isEmpty() ? caption : caption + QStringLiteral("— ") + note;
}

// The server's own texts (a statement's error) in the language of the program: French when the
// locale is French, as Qt's own texts. Sent right after connecting; a server that does not know
// the variable keeps its language.
void askServerLanguage(MYSQL* connection) {
    const char* statement =
        QLocale().language() == QLocale::French ? "SET lc_messages = 'fr_FR'" : "SET lc_messages = 'en_US'";
    mysql_query(connection, statement);
}

} // namespace

void TForm2::connexionbdd() {
    // The client library takes C strings: a NUL would cut the text there. Such a text is refused
    // before anything changes.
    const std::pair<const char*, const QLineEdit*> fields[] = {
        {"host", Edit_host}, {"user", Edit_user}, {"password", Edit_password}, {"database", Edit_database}};
    for (const auto& [label, edit] : fields)
        if (edit->text().contains(QChar(0)))
            throw Failure(QStringLiteral("le champ « %1 » ne doit pas contenir de caractère nul")
                              .arg(QLatin1String(label)));
    // A fresh attempt replaces the object of any earlier (failed) attempt, which is released.
    releaseconnection();
    connection = mysql_init(nullptr);
    if (!connection)
        throw Failure(QStringLiteral("mémoire insuffisante pour la connexion"));
    // Bounded waits; TLS with the server verified for a host of another machine.
    const Transport transport = connectoptions(connection, Edit_host->text(), connectionsettings());
    // The texts are passed whole; an empty box passes an empty text.
    const QByteArray user = Edit_user->text().toUtf8();
    const QByteArray password = Edit_password->text().toUtf8();
    const QByteArray database = Edit_database->text().toUtf8();
    QString problem;
    {
        // Until the server has answered; a message is shown after it.
        Busy busy(this, QStringLiteral("Connexion à la base de données…"));
        // "127.0.0.1" and "localhost" lead to the server answering at 127.0.0.1 when its owner may
        // be trusted, else to the teacher's private server, started when needed; any other host
        // as typed.
        ServerPlace place;
        try {
            place = PrivateServer().locate(Edit_host->text(), [&busy] {
                busy.tick(QStringLiteral("Démarrage du serveur de résultats…"));
            });
        } catch (const Failure& failure) {
            problem = failure.message();
        }
        if (problem.isEmpty()) {
            if (!place.socket.isEmpty()) {
                unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
                mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &protocol);
            }
            // The wait is counted from the attempt itself, not from a private server's start.
            QElapsedTimer waited;
            waited.start();
            // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, not the ones it changed, so
            // that the recording can tell a student deleted meanwhile from one recorded again
            // unchanged.
            if (mysql_real_connect(connection, place.host.constData(), user.constData(), password.constData(),
                                   database.constData(), place.port,
                                   place.socket.isEmpty() ? nullptr : place.socket.constData(),
                                   CLIENT_FOUND_ROWS))
                askServerLanguage(connection);
            else
                problem = connectfailure(connection, Edit_host->text(), transport, waited.elapsed());
        }
    }
    if (problem.isEmpty()) {
        iLedDiamond2->setActive(true);
        iLedDiamond2->setToolTip(transportnote(transport));
        setWindowTitle(captionwith(transportnote(transport)));
        Button_connect->setEnabled(false);
        Button_close->setEnabled(true);
        return;
    }
    prompts().message(problem);
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
}

void TForm2::fermeturebdd() {
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
    iLedDiamond2->setActive(false);
    iLedDiamond2->setToolTip(QString());
    setWindowTitle(captionwith(QString()));
    releaseconnection();
}

void TForm2::releaseconnection() {
    if (result)
        mysql_free_result(result);
    result = nullptr;
    if (connection)
        mysql_close(connection);
    connection = nullptr;
}

void TForm2::executerequete(const QString& statement, Reporting reporting,
                            const std::function<void()>& cell) {
    result = executerequetegarde(statement, reporting);
    if (!result)
        return;
    // The result is released however the reading ends.
    struct Release {
        TForm2* form;
        ~Release() {
            mysql_free_result(form->result);
            form->result = nullptr;
        }
    } release{this};
    if (!cell)
        return;
    const my_ulonglong rows = mysql_num_rows(result);
    for (my_ulonglong r = 0; r < rows; ++r) {
        currentRow = mysql_fetch_row(result);
        if (!currentRow)
            break;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int c = 0; c < mysql_num_fields(result); ++c) {
            lastCell =
                currentRow[c] ? QByteArray(currentRow[c], static_cast<qsizetype>(lengths[c])) : QByteArray();
            cell();
        }
    }
}

void TForm2::requireconnection() const {
    if (!connection)
        throw Failure(QStringLiteral("pas de connexion à la base de données"));
}

st_mysql_res* TForm2::executerequetegarde(const QString& statement, Reporting reporting) {
    requireconnection();
    // A server that gave no answer in time is reported whatever the variant: the teacher must not
    // take that silence for a recording.
    QElapsedTimer waited;
    waited.start();
    if (mysql_ping(connection) != 0) {
        if (reporting == Reporting::Ping || statementtimedout(connection, waited.elapsed()))
            prompts().message(statementfailure(connection, waited.elapsed()));
        return nullptr;
    }
    const QByteArray text = statement.toUtf8();
    if (statementSent)
        statementSent(statement);
    waited.restart();
    if (mysql_real_query(connection, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        if (reporting == Reporting::Query || statementtimedout(connection, waited.elapsed()))
            prompts().message(statementfailure(connection, waited.elapsed()));
        return nullptr;
    }
    return mysql_store_result(connection);
}

QString TForm2::escape(const QString& value) const {
    if (!connection)
        return value; // nothing is sent without a connection
    unsigned int status = 0;
    mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status);
    if (status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) {
        // Backslashes are plain characters in this mode; a double quote is doubled instead.
        QString doubled = value;
        return doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    }
    const QByteArray in = value.toUtf8();
    QByteArray out(in.size() * 2 + 1, '\0');
    const unsigned long length = mysql_real_escape_string(connection, out.data(), in.constData(),
                                                          static_cast<unsigned long>(in.size()));
    out.truncate(static_cast<qsizetype>(length));
    return QString::fromUtf8(out);
}

QString TForm2::activitytable() const {
    // Without a connection the user learns that first, whatever the name.
    requireconnection();
    const QString name = Edit1->text();
    if (!plainidentifier(name))
        throw Failure(badactivitymessage(name));
    return name;
}
