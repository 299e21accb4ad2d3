// The first click of the day, each figure beside a bare reference measured in the same run:
// - click to connected, the private server already started aside, beside a bare client-library
//   connection with `SELECT 1` to the same socket;
// - click to workbook ready, the office started aside, beside the bare office start (soffice
//   headless until its UNO connection is accepted) and the click without the office started aside;
// - the resident memory of the program and its private server left idle, beside a server of the
//   same data with MariaDB's default settings.
// Medians of several runs. Prints its figures; not a test. Argument: the grille program.
#include "app/instruments.h"
#include "app/tform2.h"
#include "benchsupport.h"
#include "common/process.h"
#include "db/privateserver.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

long residentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A bare connection of the client library to the socket, `SELECT 1`, closed.
bool bareSelect(const QByteArray& socket) {
    MYSQL* handle = mysql_init(nullptr);
    unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    bool ok = mysql_real_connect(handle, "localhost", "root", "", "note", 0, socket.constData(), 0) &&
              mysql_query(handle, "SELECT 1") == 0;
    if (ok)
        mysql_free_result(mysql_store_result(handle));
    mysql_close(handle);
    return ok;
}

// The sessions of the server at `socket` besides the one asking; -1 when it does not answer.
int sessions(const QByteArray& socket) {
    MYSQL* handle = mysql_init(nullptr);
    unsigned int protocol = MYSQL_PROTOCOL_SOCKET;
    mysql_optionsv(handle, MYSQL_OPT_PROTOCOL, &protocol);
    int count = -1;
    if (mysql_real_connect(handle, "localhost", "root", "", nullptr, 0, socket.constData(), 0) &&
        mysql_query(handle, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                            "CONNECTION_ID() AND COMMAND <> 'Daemon'") == 0) {
        MYSQL_RES* result = mysql_store_result(handle);
        if (MYSQL_ROW row = mysql_fetch_row(result))
            count = QByteArray(row[0]).toInt();
        mysql_free_result(result);
    }
    mysql_close(handle);
    return count;
}

void connection(const QByteArray& socket) {
    constexpr int runs = 21;
    SilentPrompts prompts;
    TForm2 form(prompts);
    form.show();
    std::vector<double> clicks, bare;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        form.Button_connect->click();
        clicks.push_back(ms(timer));
        if (!form.iLedDiamond2->isActive()) {
            std::printf("connection failed: %s\n", qPrintable(prompts.messages.join(QLatin1Char('|'))));
            return;
        }
        form.Button_close->click();
        timer.restart();
        if (!bareSelect(socket)) {
            std::printf("bare connection failed\n");
            return;
        }
        bare.push_back(ms(timer));
    }
    std::printf("click to connected, server started aside   %8.1f ms  (median of %d)\n", median(clicks),
                runs);
    std::printf("  bare: connect + SELECT 1 on the socket    %8.1f ms\n", median(bare));
}

void workbook(const QString& folder) {
    constexpr int runs = 5;
    const CalcOptions headless{CalcOptions::Display::Headless};
    const QString path = folder + QStringLiteral("/classe.xls");
    try {
        CalcAutomation calc(headless);
        const auto application = calc.create();
        application->workbooks()->add()->close(true, path);
        application->quit();
    } catch (const Failure& failure) {
        std::printf("no workbook: %s\n", qPrintable(failure.message()));
        return;
    }
    std::vector<double> prepared, cold, bare;
    for (int i = 0; i < runs; ++i) {
        SilentPrompts prompts;
        {
            CalcAutomation calc(headless);
            TForm2 form(prompts, &calc);
            calc.prepare();
            // Long enough for the office to start on a loaded machine: the teacher reads the window.
            QTest::qWait(10000);
            QElapsedTimer timer;
            timer.start();
            form.ouvrirclasseur(path);
            prepared.push_back(ms(timer));
            if (!form.openWorkbook) {
                std::printf("opening failed: %s\n", qPrintable(prompts.messages.join(QLatin1Char('|'))));
                return;
            }
            form.releaseworkbook();
        }
        {
            CalcAutomation calc(headless);
            TForm2 form(prompts, &calc);
            QElapsedTimer timer;
            timer.start();
            form.ouvrirclasseur(path);
            cold.push_back(ms(timer));
            form.releaseworkbook();
        }
        {
            CalcAutomation calc(headless);
            QElapsedTimer timer;
            timer.start();
            calc.create();
            bare.push_back(ms(timer));
        }
    }
    std::printf("click to workbook ready, office started aside %8.1f ms  (median of %d)\n", median(prepared),
                runs);
    std::printf("  the same click, no office started aside       %8.1f ms\n", median(cold));
    std::printf("  bare: office start to UNO connection accepted %8.1f ms\n", median(bare));
}

// The program started as the teacher starts it, its private connection remembered: once connected
// and left alone 3 s, the resident memory of the program and of its server.
bool idleMemory(const QString& grille, const QString& home, const QByteArray& socket, long& program,
                long& server) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(grille, QStringList());
    if (!process.waitForStarted(30000))
        return false;
    QElapsedTimer timer;
    timer.start();
    while (sessions(socket) < 1 && timer.elapsed() < 120000)
        QThread::msleep(50);
    QThread::sleep(3);
    program = residentKb(process.processId());
    server = residentKb(PrivateServer().runningPid());
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    process.waitForFinished(60000);
    // The program was the last to use its server: it stopped it as it ended.
    timer.restart();
    while (PrivateServer().runningPid() && timer.elapsed() < 60000)
        QThread::msleep(50);
    return program > 0 && server > 0 && !PrivateServer().runningPid();
}

// MariaDB's defaults on the same data: what the private server cost before it was sized.
long defaultServerKb(const PrivateServer& own, const QString& folder) {
    const QString socket = folder + QStringLiteral("/default.sock");
    const Spawned server = spawnProcess(
        {.program = QStringLiteral("/usr/sbin/mariadbd"),
         .arguments =
             QStringList{QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + own.dataFolder(),
                         QStringLiteral("--skip-networking"), QStringLiteral("--socket=") + socket,
                         QStringLiteral("--pid-file=") + folder + QStringLiteral("/default.pid"),
                         QStringLiteral("--log-error=") + folder + QStringLiteral("/default.log")} +
             // As root the server runs only when told that root is meant.
             (geteuid() == 0 ? QStringList{QStringLiteral("--user=root")} : QStringList{}),
         .detached = true});
    if (!server.started())
        return -1;
    QElapsedTimer timer;
    timer.start();
    while (sessions(QFile::encodeName(socket)) < 0 && timer.elapsed() < 60000)
        QThread::msleep(50);
    QThread::sleep(3);
    const long kb = residentKb(server.pid);
    ::kill(server.pid, SIGTERM);
    timer.restart();
    while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(server.pid)) && timer.elapsed() < 60000)
        QThread::msleep(50);
    return kb;
}

void memory(const QString& grille, const QString& folder) {
    constexpr int runs = 3;
    const QString home = folder + QStringLiteral("/home");
    QDir().mkpath(home + QStringLiteral("/.config/Grille"));
    QFile settings(home + QStringLiteral("/.config/Grille/Grille.conf"));
    if (!settings.open(QIODevice::WriteOnly))
        return;
    settings.write("[connexion]\nhote=127.0.0.1\nutilisateur=root\nbase=note\nserveurprive=true\n");
    settings.close();
    PrivateServer own;
    const QByteArray socket = QFile::encodeName(own.socketPath());
    std::vector<double> programs, servers, totals, defaults;
    for (int i = 0; i < runs; ++i) {
        long program = 0, server = 0;
        if (!idleMemory(grille, home, socket, program, server)) {
            std::printf("the program did not connect by itself, or did not stop its server\n");
            return;
        }
        programs.push_back(program / 1024.0);
        servers.push_back(server / 1024.0);
        totals.push_back((program + server) / 1024.0);
        defaults.push_back(defaultServerKb(own, folder) / 1024.0);
    }
    std::printf("idle, program + private server    %6.1f MB  (program %.1f, server %.1f; median of %d)\n",
                median(totals), median(programs), median(servers), runs);
    std::printf("  reference: the same server with MariaDB's defaults %6.1f MB\n", median(defaults));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_startup <grille program>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("MYSQL_TCP_PORT");
    QTemporaryDir temp;
    const QString folder = temp.path();
    for (const char* name : {"data", "run", "cache"}) {
        QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(name));
        ::chmod(QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData(), 0700);
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + QStringLiteral("/data")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder + QStringLiteral("/run")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder + QStringLiteral("/cache")));
    QApplication application(argc, argv);
    const QString grille = QString::fromLocal8Bit(argv[1]);
    try {
        PrivateServer server;
        QElapsedTimer timer;
        timer.start();
        const QByteArray socket = QFile::encodeName(server.ensure([] {}));
        std::printf("private server, first start (initialised)   %8.1f ms\n", ms(timer));
        server.stop([] {});
        timer.restart();
        server.ensure([] {});
        std::printf("private server, start of its data           %8.1f ms\n", ms(timer));
        connection(socket);
        // Given back: from now on the programs measured are the only ones using it.
        server.stopWhenLast([] {});
    } catch (const Failure& failure) {
        std::printf("private server: %s\n", qPrintable(failure.message()));
        return 1;
    }
    workbook(folder);
    memory(grille, folder);
    PrivateServer().stop([] {});
    return 0;
}
