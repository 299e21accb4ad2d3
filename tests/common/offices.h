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

// The program ignores SIGPIPE (the Calc backend sets it when nothing else handles it), so that a
// write on the pipe of an office that has died fails as an exception instead of ending it. QtTest
// installs a crash handler for SIGPIPE first, which the backend then leaves alone: a test that talks
// to a real office calls this in initTestCase, so that the program's own behaviour holds.
void ignoreBrokenPipes();
