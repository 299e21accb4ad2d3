/*
 * Finds the office processes that this test process started by scanning every process's command
 * line for a pipe name carrying this process's id, and reports each one's pid, command name and
 * pipe name. ourOffices narrows that list by command name, waitUntil polls a condition while the
 * event loop runs, and ignoreBrokenPipes makes SIGPIPE ignored.
 */
#include "offices.h"

#include "common/process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <csignal>

#include <unistd.h>

QList<OfficeProcess> officeProcesses() {
    // The pid keeps out offices that other test processes started, and the trailing '-' keeps pid
    // 12 from matching a pipe of pid 123.
    const QByteArray marker = "pipe,name=grille-" + QByteArray::number(getpid()) + "-";
    QList<OfficeProcess> found;
    for (const pid_t pid : processIds()) {
        const QByteArray line = processCommandLine(pid);
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        comm.open(QIODevice::ReadOnly);
        // The pipe's name runs from after "pipe,name=" to the next ';'.
        const qsizetype end = line.indexOf(';', at);
        // Adding 10 skips the ten characters of "pipe,name=", so the kept name begins with
        // "grille-" and stops before the ';'.
        found << OfficeProcess{pid, comm.readAll().trimmed(), line.mid(at + 10, end - at - 10)};
    }
    return found;
}

QList<pid_t> ourOffices(const QByteArray& command) {
    QList<pid_t> pids;
    for (const OfficeProcess& process : officeProcesses())
        if (command.isEmpty() || process.name == command)
            pids << process.pid;
    return pids;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(pollMs);
    }
    return true;
}

void ignoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}
