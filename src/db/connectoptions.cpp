#include "db/connectoptions.h"

#include "common/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

namespace {

bool listed(const QStringList& hosts, const QString& host) {
    const QString wanted = host.trimmed();
    for (const QString& h : hosts)
        if (h.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString libraryText(st_mysql* connection) {
    return QString::fromUtf8(mysql_error(connection));
}

// The authentication methods allowed without TLS: each proves the password without sending it
// (mysql_native_password a scramble, client_ed25519 a signature). Not mysql_clear_password nor
// dialog, which send it as it is, nor sha256_password and caching_sha2_password, which send it
// encrypted with a public key the server itself provides.
const char* const clearChannelAuthentication = "mysql_native_password,client_ed25519";

bool lostOrUnreachable(unsigned code) {
    return code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR || code == CR_SERVER_LOST ||
           code == CR_SERVER_GONE_ERROR;
}

// The client library ends these texts with the system's error code: "(110)" or "system error: 110".
bool saysTimedOut(const QString& text) {
    static const QRegularExpression code(QStringLiteral("(\\(|system error: )%1\\)?\\s*$").arg(ETIMEDOUT));
    return code.match(text).hasMatch();
}

// The key value of a duplicate-key text ("Duplicate entry 'X' for key 'PRIMARY'", or the server's
// French "Duplicata du champ 'X' pour la clef 'PRIMARY'"): the value may itself hold quotes, so it
// runs from the first quote to the one before the key's quoted name.
QString duplicateValue(const QString& text) {
    static const QRegularExpression entry(QStringLiteral("^[^']*'(.*)' [^']*'[^']*'\\s*$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = entry.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

ConnectionSettings connectionsettings() {
    QSettings settings;
    settings.beginGroup(QStringLiteral("connexion"));
    ConnectionSettings read;
    read.tlsHosts = settings.value(QStringLiteral("hotesTLS")).toStringList();
    read.clearTextHosts = settings.value(QStringLiteral("hotesEnClair")).toStringList();
    read.caFile = settings.value(QStringLiteral("fichierAC")).toString();
    return read;
}

bool loopbackhost(const QString& host) {
    const QString h = host.trimmed();
    if (h.isEmpty() || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = h.toLatin1();
    unsigned char address[16];
    if (inet_pton(AF_INET, text.constData(), address) == 1)
        return address[0] == 127;
    QByteArray bare = text;
    if (bare.startsWith('[') && bare.endsWith(']'))
        bare = bare.mid(1, bare.size() - 2);
    if (inet_pton(AF_INET6, bare.constData(), address) == 1) {
        static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        return std::equal(address, address + 16, loopback) ||
               (std::equal(address, address + 12, mapped) && address[12] == 127);
    }
    return false;
}

Transport transportfor(const QString& host, const ConnectionSettings& settings) {
    if (listed(settings.clearTextHosts, host))
        return loopbackhost(host) && !listed(settings.tlsHosts, host) ? Transport::Local
                                                                      : Transport::ClearText;
    if (loopbackhost(host) && !listed(settings.tlsHosts, host))
        return Transport::Local;
    return Transport::Verified;
}

Transport connectoptions(st_mysql* connection, const QString& host, const ConnectionSettings& settings) {
    const unsigned connectWait = connectTimeoutSeconds;
    const unsigned statementWait = statementTimeoutSeconds;
    mysql_optionsv(connection, MYSQL_OPT_CONNECT_TIMEOUT, &connectWait);
    mysql_optionsv(connection, MYSQL_OPT_READ_TIMEOUT, &statementWait);
    mysql_optionsv(connection, MYSQL_OPT_WRITE_TIMEOUT, &statementWait);

    const Transport transport = transportfor(host, settings);
    if (transport != Transport::Verified) {
        // Without TLS, only the methods that never send the password itself: a server (or whoever
        // answers in its place) that asks for another one is refused before the password leaves.
        mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, clearChannelAuthentication);
        return transport;
    }
    const my_bool on = 1;
    mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_optionsv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    if (!settings.caFile.isEmpty()) {
        // A CA file that cannot be read would make every certificate fail to verify, with a less
        // helpful text: say it plainly.
        const QFileInfo file(settings.caFile);
        if (!file.isFile() || !file.isReadable())
            throw Failure(QStringLiteral("le fichier des autorités de certification « %1 » (réglage "
                                         "connexion/fichierAC) est introuvable ou illisible : la connexion "
                                         "chiffrée ne peut pas vérifier le serveur.")
                              .arg(settings.caFile));
        const QByteArray path = QFile::encodeName(settings.caFile);
        mysql_optionsv(connection, MYSQL_OPT_SSL_CA, path.constData());
    }
    return transport;
}

QString connectfailure(st_mysql* connection, const QString& host, Transport transport, qint64 waitedMs) {
    const unsigned code = mysql_errno(connection);
    const QString text = libraryText(connection);
    // A failure that comes after the whole connection wait is a server that did not answer,
    // whatever the system's error code (a frozen server accepts the TCP connection and never sends
    // its greeting; a filtered port never completes it).
    if (lostOrUnreachable(code) &&
        (saysTimedOut(text) || waitedMs >= qint64(connectTimeoutSeconds) * 1000 - 500))
        return QStringLiteral("le serveur « %1 » ne répond pas : aucune réponse en %2 s. Vérifiez le nom du "
                              "serveur et le réseau, ou connectez-vous à un autre serveur.")
            .arg(host)
            .arg(connectTimeoutSeconds);
    // The client library's text names the method from a buffer it has reused by then: not shown.
    if (code == CR_PLUGIN_NOT_ALLOWED)
        return QStringLiteral("le serveur « %1 » demande une méthode d'authentification qui enverrait le mot "
                              "de passe lui-même sur une connexion non chiffrée : connexion refusée, le mot "
                              "de passe n'a pas été envoyé. Demandez à l'administrateur du serveur d'activer "
                              "TLS (puis ajoutez ce serveur au réglage connexion/hotesTLS), ou un compte "
                              "authentifié par mysql_native_password ou ed25519.")
            .arg(host);
    if (code != CR_SSL_CONNECTION_ERROR || transport != Transport::Verified)
        return text;
    if (text.contains(QLatin1String("server does not support")))
        return QStringLiteral("le serveur « %1 » n'accepte pas les connexions chiffrées (TLS) : connexion "
                              "refusée, pour que les notes et le mot de passe ne passent pas en clair sur le "
                              "réseau. L'administrateur du serveur doit y activer TLS.")
            .arg(host);
    // The client library checks the name after the chain: this text is the name that did not match.
    if (text.contains(QLatin1String("Validation of SSL server certificate failed")))
        return QStringLiteral("le certificat du serveur n'est pas établi au nom « %1 » : connexion refusée. "
                              "Saisissez dans « host » le nom exact du serveur, celui de son certificat.")
            .arg(host);
    if (text.contains(QLatin1String("certificate"), Qt::CaseInsensitive))
        return QStringLiteral("le certificat du serveur « %1 » n'a pas pu être vérifié (%2) : connexion "
                              "refusée. Installez sur ce poste le certificat de l'autorité qui l'a signé, ou "
                              "indiquez son fichier dans les réglages (connexion/fichierAC).")
            .arg(host, text);
    return QStringLiteral(
               "la connexion chiffrée (TLS) avec le serveur « %1 » a échoué (%2) : connexion refusée.")
        .arg(host, text);
}

bool statementtimedout(st_mysql* connection, qint64 waitedMs) {
    // Over TLS, a read that timed out is reported as a TLS error.
    const unsigned code = mysql_errno(connection);
    return (lostOrUnreachable(code) || code == CR_SSL_CONNECTION_ERROR) &&
           waitedMs >= qint64(statementTimeoutSeconds) * 1000 - 500;
}

QString statementfailure(st_mysql* connection, qint64 waitedMs) {
    const QString text = libraryText(connection);
    if (statementtimedout(connection, waitedMs))
        return QStringLiteral("le serveur ne répond plus : aucune réponse en %1 s. La connexion est "
                              "abandonnée ; appuyez sur « Fermeture connexion » puis connectez-vous à "
                              "nouveau, au même serveur ou à un autre serveur du cluster. (%2)")
            .arg(statementTimeoutSeconds)
            .arg(text);
    // The server's disk full or read-only: its own text ("Error writing file './note/t.frm'
    // (Errcode: 28 ...)", "La table 't' est pleine") names neither the server nor what to do.
    static const QRegularExpression systemCode(QStringLiteral("Errcode: (\\d+)"));
    const int code = systemCode.match(text).captured(1).toInt();
    if (mysql_errno(connection) == ER_RECORD_FILE_FULL || mysql_errno(connection) == ER_DISK_FULL ||
        code == ENOSPC)
        return QStringLiteral(
                   "le disque du serveur de résultats est plein : rien n'a été écrit. Libérez de la "
                   "place sur ce disque (ou demandez-le à l'administrateur du serveur), puis "
                   "recommencez. (%1)")
            .arg(text);
    if (code == EROFS)
        return QStringLiteral(
                   "le disque du serveur de résultats n'accepte plus d'écriture (lecture seule) : rien "
                   "n'a été écrit. Signalez-le à l'administrateur du serveur, puis recommencez. (%1)")
            .arg(text);
    if (mysql_errno(connection) == ER_DUP_ENTRY) {
        const QString name = duplicateValue(text);
        return QStringLiteral("l'élève %1 est déjà enregistré dans cette activité : un autre poste vient "
                              "sans doute de l'enregistrer, ou il y figure sous un nom que le serveur ne "
                              "distingue pas de celui-ci (majuscules, espaces en fin de nom). Rien n'a été "
                              "écrit : chargez l'élève pour voir ce qui est enregistré, puis enregistrez à "
                              "nouveau. (%2)")
            .arg(name.isEmpty() ? QString() : QStringLiteral("« %1 »").arg(name), text);
    }
    return text;
}

QString transportnote(Transport transport) {
    return transport == Transport::ClearText ? QStringLiteral("connexion non chiffrée") : QString();
}
