#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <sys/types.h>

// A LibreOffice process this test process started: its command line names one of our pipes
// ("pipe,name=grille-<our pid>-…").
struct OfficeProcess {
    pid_t pid;
    QByteArray name; // the command name, from /proc/<pid>/comm
    QByteArray pipe; // the pipe's name
};

QList<OfficeProcess> officeProcesses();
// The pids of those processes; of those whose command name is `command` when one is given.
QList<pid_t> ourOffices(const QByteArray& command = {});

// Runs the event loop every `pollMs` until `condition` holds; false when `timeoutMs` went by first.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000, int pollMs = 20);
