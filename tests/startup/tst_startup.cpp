// The start of a teacher's day: the connection to the private server made again without a click
// while the window goes on, the activity name and the class workbook remembered across runs and
// « Rouvrir <classeur> », the private server sized for a teacher's grades and ended with the last
// Grille of the teacher.
// Every test has its own XDG_DATA_HOME, XDG_RUNTIME_DIR and settings.
#include "app/instruments.h"
#include "app/remembered.h"
#include "app/tform2.h"
#include "db/privateserver.h"
#include "db/serverchoice.h"
#include "formdriving.h"
#include "privatetesting.h"
#include "scriptedprompts.h"
#include "testing/memoryspreadsheet.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

// The sessions the private server has open, besides the one asking.
int otherSessions(const QByteArray& socket) {
    Client client(socket);
    if (!client.ok())
        return -1;
    const Rows rows = client.query(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE "
                                                  "ID <> CONNECTION_ID() AND COMMAND <> 'Daemon'"));
    return rows.isEmpty() ? -1 : rows[0][0].toInt();
}

// Waits until the private server has `count` sessions besides the one asking; false when it has
// not in time, the last count then in `last`.
bool sessionsReach(const QByteArray& socket, int count, int& last, int ms = 120000) {
    QElapsedTimer timer;
    timer.start();
    while ((last = otherSessions(socket)) != count) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> temp;
    QString dataHome;
    QString runtime;
    QString config;

    QString base() const { return dataHome + QStringLiteral("/grille"); }

    // The settings a teacher's earlier run left: the connection with its defaults, and whether it
    // reached the private server.
    void rememberedConnection(bool privateServer) {
        rememberconnection(QStringLiteral("127.0.0.1"), QStringLiteral("root"), QStringLiteral("note"),
                           privateServer);
        QSettings().sync();
    }

    bool serverPortFree() const { return loopbackListeners(kernelListenerTables(), 3306).isEmpty(); }

private slots:
    void init() {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        dataHome = temp->path() + QStringLiteral("/données");
        runtime = temp->path() + QStringLiteral("/run");
        config = temp->path() + QStringLiteral("/config");
        for (const QString& path : {temp->path(), dataHome, runtime, config}) {
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        qunsetenv("MYSQL_TCP_PORT");
        QSettings().clear();
        QSettings().sync();
    }
    void cleanup() {
        PrivateServer s;
        QVERIFY(s.stop(noWait));
        for (const pid_t pid : serversNaming(temp->path())) {
            kill(pid, SIGKILL);
            waitGone(pid);
        }
        temp.reset();
    }

    // The private server runs with settings sized for a teacher's grades, not MariaDB's defaults.
    void lightServer() {
        PrivateServer s;
        const QByteArray socket = QFile::encodeName(s.ensure(noWait));
        Client client(socket);
        QVERIFY2(client.ok(), qPrintable(client.error));
        QCOMPARE(client.query(QStringLiteral(
                     "SELECT @@innodb_buffer_pool_size, @@innodb_log_buffer_size, @@performance_schema, "
                     "@@key_buffer_size, @@aria_pagecache_buffer_size, @@max_connections, "
                     "@@table_open_cache")),
                 Rows{(QStringList{"8388608", "2097152", "0", "1048576", "1048576", "10", "64"})});
    }

    // The connection remembered as the private server's is made again without a click once the
    // window shows: the server starts (here for the first time: initialised, then started) while a
    // timer of the window keeps ticking, then the lamp lights with no message. Remembered as any
    // other server's, or on a server that cannot start, the window waits for the click; a failure
    // is said once, and "Connexion" stays offered.
    void connectsWithoutClick_data() {
        QTest::addColumn<bool>("rememberedPrivate");
        QTest::addColumn<bool>("serverFails");
        QTest::newRow("private server remembered") << true << false;
        QTest::newRow("another server remembered") << false << false;
        QTest::newRow("private server that cannot start") << true << true;
    }
    void connectsWithoutClick() {
        QFETCH(bool, rememberedPrivate);
        QFETCH(bool, serverFails);
        if (!serverPortFree())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        rememberedConnection(rememberedPrivate);
        // The socket's place taken by a folder: the server cannot start there.
        if (serverFails)
            QVERIFY(QDir().mkpath(PrivateServer().socketPath()));
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        offerremembered(form);
        int ticks = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, &form, [&] { ++ticks; });
        ticking.start(20);
        QElapsedTimer timer;
        timer.start();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (rememberedPrivate && !serverFails) {
            QTRY_VERIFY2_WITH_TIMEOUT(form.iLedDiamond2->isActive(), qPrintable(messagesText(prompts)),
                                      120000);
            const qint64 took = timer.elapsed();
            // The event loop turned all along: a tick every 20 ms, give or take a busy machine.
            QVERIFY2(ticks >= took / 100,
                     qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
            QVERIFY2(prompts.shown.isEmpty(), qPrintable(prompts.shown.join('|')));
            QVERIFY(!form.Button_connect->isEnabled());
            QVERIFY(form.database().privateServer());
            QVERIFY(PrivateServer().runningPid() > 0);
            return;
        }
        if (serverFails) {
            QTRY_VERIFY_WITH_TIMEOUT(!prompts.messages().isEmpty(), 120000);
            QTest::qWait(300);
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY2(prompts.messages()[0].startsWith(
                         QStringLiteral("Le serveur de résultats privé n'a pas pu démarrer : ")),
                     qPrintable(prompts.messages()[0]));
        } else {
            QTest::qWait(1500);
            QVERIFY2(prompts.shown.isEmpty(), qPrintable(prompts.shown.join('|')));
            QVERIFY(!QFileInfo::exists(base()));
        }
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});
        QVERIFY(!form.iLedDiamond2->isActive());
        QVERIFY(form.Button_connect->isEnabled());
        QVERIFY(form.isVisible());
    }

    // The teacher who connects while the server is still starting connects once: the window started
    // aside does not connect again behind the click, nor say anything.
    void clickWhileStarting() {
        if (!serverPortFree())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the window would use it");
        rememberedConnection(true);
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        offerremembered(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        click(form.Button_connect);
        QVERIFY2(form.iLedDiamond2->isActive(), qPrintable(messagesText(prompts)));
        QTest::qWait(1000);
        QVERIFY2(prompts.shown.isEmpty(), qPrintable(prompts.shown.join('|')));
        QCOMPARE(otherSessions(QFile::encodeName(PrivateServer().socketPath())), 1);
    }

    // The activity name is given back at the next start; the workbook opened last is offered by
    // « Rouvrir <classeur> », which opens it; a workbook whose file has gone is greyed and said so.
    void activityAndWorkbookRemembered() {
        const QString path = temp->path() + QStringLiteral("/classe 2B.xls");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        MemorySpreadsheet spreadsheet;
        spreadsheet.files()[path] = MemoryBook::blank();
        ScriptedPrompts prompts;
        {
            TForm2 form(prompts, &spreadsheet);
            offerremembered(form);
            QCOMPARE(form.Edit1->text(), QString());
            QVERIFY(!form.rouvrirclasseur->isVisible());
            form.Edit1->setText(QStringLiteral("tpélec"));
            // A workbook that did not open is not remembered.
            prompts.files << temp->path() + QStringLiteral("/absent.xls");
            click(form.Button8);
            QVERIFY(!form.rouvrirclasseur->isVisible());
            prompts.clear();
            prompts.files << path;
            click(form.Button8);
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
            QCOMPARE(form.workbookFileName, path);
        }
        const Remembered remembered = recall();
        QCOMPARE(remembered.activity, QStringLiteral("tpélec"));
        QCOMPARE(remembered.workbook, path);

        TForm2 next(prompts, &spreadsheet);
        offerremembered(next);
        QCOMPARE(next.Edit1->text(), QStringLiteral("tpélec"));
        QVERIFY(next.rouvrirclasseur->isVisible());
        QVERIFY(next.rouvrirclasseur->isEnabled());
        QCOMPARE(next.rouvrirclasseur->text(), QStringLiteral("Rouvrir classe 2B.xls"));
        QCOMPARE(
            next.menuBar()->findChild<QMenu*>(QStringLiteral("f1"))->actions().contains(next.rouvrirclasseur),
            true);
        prompts.clear();
        const int dialogs = static_cast<int>(prompts.dialogs.size());
        next.rouvrirclasseur->trigger();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(prompts.dialogs.size(), dialogs); // no dialog: the file is known
        QVERIFY(next.openWorkbook);
        QCOMPARE(next.workbookFileName, path);
        QCOMPARE(spreadsheet.openWorkbooks(), 1);

        // The file gone: greyed at the next start, and said so when asked for all the same.
        QVERIFY(QFile::remove(path));
        TForm2 third(prompts, &spreadsheet);
        offerremembered(third);
        QVERIFY(third.rouvrirclasseur->isVisible());
        QVERIFY(!third.rouvrirclasseur->isEnabled());
        prompts.clear();
        third.rouvrirclasseur->setEnabled(true);
        third.rouvrirclasseur->trigger();
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("Le classeur %1 n'est plus là : il n'a pas été ouvert. Ouvrez-le "
                                            "où il se trouve maintenant avec « ouverture fichier excel ».")
                                 .arg(path)});
        QVERIFY(!third.openWorkbook);
        QVERIFY(!third.rouvrirclasseur->isEnabled());
    }

    // The real program, twice, with the private connection remembered: each connects by itself;
    // the first to end leaves the server to the other, the last to end stops it.
    void serverEndsWithLastProgram() {
        if (!serverPortFree())
            QSKIP("a server listens at 127.0.0.1:3306 on this computer: the program would use it");
        const QString home = temp->path() + QStringLiteral("/home");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.config/Grille")));
        QFile settings(home + QStringLiteral("/.config/Grille/Grille.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[connexion]\nhote=127.0.0.1\nutilisateur=root\nbase=note\nserveurprive=true\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QByteArray socket = QFile::encodeName(PrivateServer().socketPath());
        QProcess first, second;
        for (QProcess* grille : {&first, &second}) {
            grille->setProcessEnvironment(environment);
            grille->start(QStringLiteral(GRILLE_EXECUTABLE), QStringList());
            QVERIFY2(grille->waitForStarted(30000), qPrintable(grille->errorString()));
        }
        // Both connected by themselves.
        int sessions = 0;
        QVERIFY2(sessionsReach(socket, 2, sessions), qPrintable(QString::number(sessions)));
        const pid_t server = PrivateServer().runningPid();
        QVERIFY(server > 0);

        ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
        QVERIFY2(first.waitForFinished(60000), "the first program did not end");
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(PrivateServer().runningPid(), server);
        // The first program's session ends with it; the server stays for the second.
        QVERIFY2(sessionsReach(socket, 1, sessions, 10000), qPrintable(QString::number(sessions)));
        QCOMPARE(PrivateServer().runningPid(), server);

        ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
        QVERIFY2(second.waitForFinished(60000), "the second program did not end");
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(waitGone(server, 5000));
        QCOMPARE(serversNaming(temp->path()), QList<pid_t>{});

        // The next program starts it again by itself.
        QProcess third;
        third.setProcessEnvironment(environment);
        third.start(QStringLiteral(GRILLE_EXECUTABLE), QStringList());
        QVERIFY(third.waitForStarted(30000));
        QVERIFY2(sessionsReach(socket, 1, sessions), qPrintable(QString::number(sessions)));
        ::kill(static_cast<pid_t>(third.processId()), SIGTERM);
        QVERIFY(third.waitForFinished(60000));
        QTRY_COMPARE_WITH_TIMEOUT(serversNaming(temp->path()), QList<pid_t>{}, 10000);
    }
};

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Grille"));
    QApplication::setApplicationName(QStringLiteral("Grille"));
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
