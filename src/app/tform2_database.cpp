// The connection to the results server and the one routine every statement goes through.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"

#include <QLineEdit>
#include <QPushButton>

#include <mysql.h>

namespace {

QString clientError(MYSQL* connection) {
    return QString::fromUtf8(mysql_error(connection));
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
    // The texts are passed whole; an empty box passes an empty text.
    const QByteArray host = Edit_host->text().toUtf8();
    const QByteArray user = Edit_user->text().toUtf8();
    const QByteArray password = Edit_password->text().toUtf8();
    const QByteArray database = Edit_database->text().toUtf8();
    // CLIENT_FOUND_ROWS: an UPDATE counts the rows it matched, not the ones it changed, so that the
    // recording can tell a student deleted meanwhile from one recorded again unchanged.
    if (mysql_real_connect(connection, host.constData(), user.constData(), password.constData(),
                           database.constData(), 0, nullptr, CLIENT_FOUND_ROWS)) {
        iLedDiamond2->setActive(true);
        Button_connect->setEnabled(false);
        Button_close->setEnabled(true);
        return;
    }
    prompts().message(clientError(connection));
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
}

void TForm2::fermeturebdd() {
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
    iLedDiamond2->setActive(false);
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

st_mysql_res* TForm2::executerequetegarde(const QString& statement, Reporting reporting) {
    if (!connection)
        throw Failure(QStringLiteral("pas de connexion à la base de données"));
    if (mysql_ping(connection) != 0) {
        if (reporting == Reporting::Ping)
            prompts().message(clientError(connection));
        return nullptr;
    }
    const QByteArray text = statement.toUtf8();
    if (statementSent)
        statementSent(statement);
    if (mysql_real_query(connection, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        if (reporting == Reporting::Query)
            prompts().message(clientError(connection));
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
    const QString name = Edit1->text();
    if (!plainidentifier(name))
        throw Failure(badactivitymessage(name));
    return name;
}
