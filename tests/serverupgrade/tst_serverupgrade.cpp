// A private data folder last used by an older MariaDB (after a system upgrade) is brought up to the
// installed server's version once, by the server's own upgrade program, before the first use; a
// folder already at that version, or of a newer server, is used as it is.
#include "common/failure.h"
#include "db/privateserver.h"
#include "privatetesting.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>

namespace {

QString recordedVersion(const PrivateServer& server) {
    QFile file(server.dataFolder() + QStringLiteral("/mysql_upgrade_info"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

void record(const PrivateServer& server, const QByteArray& version) {
    QFile file(server.dataFolder() + QStringLiteral("/mysql_upgrade_info"));
    if (version.isNull()) {
        QVERIFY(!file.exists() || file.remove());
        return;
    }
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(version);
}

} // namespace

class TestServerUpgrade : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    QString installed; // the version the initialisation recorded: the installed server's

    PrivateServer server(const QString& upgrader = {}) const {
        return PrivateServer(ServerPrograms{{}, {}, upgrader}, freePort());
    }
    // A private server whose folder holds one activity, stopped again, its recorded version
    // `version` ("=": the one the initialisation recorded; null: none).
    void prepare(const QByteArray& version) {
        PrivateServer s = server();
        const ServerPlace place = s.locate(QStringLiteral("localhost"), noWait);
        {
            Client client(place.socket);
            QVERIFY2(client.ok(), qPrintable(client.error));
            client.query(QStringLiteral("CREATE TABLE tpn1 (Nom VARCHAR(40), Prenom VARCHAR(40))"));
            client.query(QStringLiteral("INSERT INTO tpn1 VALUES ('Dupont', 'Léa')"));
            QVERIFY2(client.error.isEmpty(), qPrintable(client.error));
        }
        installed = recordedVersion(s);
        QVERIFY(!installed.isEmpty());
        QVERIFY(s.stop(noWait));
        if (version != "=")
            record(s, version);
        QFile::remove(s.folder() + QStringLiteral("/upgrade.log"));
    }
    Rows stored(const ServerPlace& place) {
        Client client(place.socket);
        return client.query(QStringLiteral("SELECT Nom, Prenom FROM tpn1"));
    }

private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        for (const QString& name : {QStringLiteral("data"), QStringLiteral("run")}) {
            QVERIFY(QDir(temp->path()).mkpath(name));
            QVERIFY(::chmod(QFile::encodeName(temp->path() + QLatin1Char('/') + name).constData(), 0700) ==
                    0);
        }
        QVERIFY(::chmod(QFile::encodeName(temp->path()).constData(), 0755) == 0);
        qputenv("XDG_DATA_HOME", QFile::encodeName(temp->path() + QStringLiteral("/data")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(temp->path() + QStringLiteral("/run")));
    }
    void cleanup() {
        QVERIFY(server().stop(noWait));
        for (const pid_t pid : serversNaming(temp->path())) {
            kill(pid, SIGKILL);
            waitGone(pid);
        }
        temp.reset();
    }

    void upgradedOnce_data() {
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<bool>("upgraded");
        QTest::newRow("older minor") << QByteArray("10.5.23-MariaDB") << true;
        QTest::newRow("older major") << QByteArray("5.5.68-MariaDB") << true;
        // A patch level of the same series needs no upgrade, as the upgrade program itself judges.
        QTest::newRow("older patch") << QByteArray("10.11.1-MariaDB") << false;
        QTest::newRow("no record") << QByteArray() << true;
        QTest::newRow("same") << QByteArray("=") << false;
        QTest::newRow("newer") << QByteArray("99.1.0-MariaDB") << false;
    }
    void upgradedOnce() {
        QFETCH(QByteArray, recorded);
        QFETCH(bool, upgraded);
        prepare(recorded);
        if (recorded == "=")
            recorded = installed.toLatin1();
        PrivateServer s = server();
        const ServerPlace place = s.locate(QStringLiteral("localhost"), noWait);
        QCOMPARE(QFileInfo::exists(s.folder() + QStringLiteral("/upgrade.log")), upgraded);
        QCOMPARE(recordedVersion(s), upgraded ? installed : QString::fromLatin1(recorded));
        QCOMPARE(stored(place), (Rows{{QStringLiteral("Dupont"), QStringLiteral("Léa")}}));

        // Once: the next start finds the folder at its version.
        QVERIFY(s.stop(noWait));
        QFile::remove(s.folder() + QStringLiteral("/upgrade.log"));
        server().locate(QStringLiteral("localhost"), noWait);
        QVERIFY(!QFileInfo::exists(s.folder() + QStringLiteral("/upgrade.log")));
    }

    // An upgrade that fails is said, with the line that tells why; the server is stopped so that the
    // next connection tries again, which the installed upgrade program then completes.
    void failedUpgradeTriedAgain() {
        prepare("10.5.23-MariaDB");
        const QString failing = temp->path() + QStringLiteral("/upgrade-failing");
        {
            QFile script(failing);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho 'ERROR: mysql.global_priv is damaged' >&2\nexit 1\n");
        }
        QVERIFY(QFile::setPermissions(failing, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString message;
        try {
            server(failing).locate(QStringLiteral("localhost"), noWait);
        } catch (const Failure& failure) {
            message = failure.message();
        }
        QVERIFY2(
            message.startsWith(QStringLiteral("La base de notes privée n'a pas pu être mise à niveau pour "
                                              "MariaDB %1, installé depuis sa dernière utilisation : ")
                                   .arg(installed.section(QLatin1Char('-'), 0, 0))) &&
                message.contains(QLatin1String("mysql.global_priv is damaged")),
            qPrintable(message));
        QCOMPARE(server().runningPid(), 0);
        QCOMPARE(recordedVersion(server()), QStringLiteral("10.5.23-MariaDB"));

        PrivateServer s = server();
        const ServerPlace place = s.locate(QStringLiteral("localhost"), noWait);
        QCOMPARE(recordedVersion(s), installed);
        QCOMPARE(stored(place), (Rows{{QStringLiteral("Dupont"), QStringLiteral("Léa")}}));
    }
};

QTEST_GUILESS_MAIN(TestServerUpgrade)
#include "tst_serverupgrade.moc"
