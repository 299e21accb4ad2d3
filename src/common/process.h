#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

// The processes Grille starts, looks for, waits for and signals (the offices of the Calc backend,
// the private results server and its installer), all through these few pieces.

// How a program is started. Whatever the way, it gets /dev/null as its input, none of our other
// descriptors (a database connection, the pipes of whoever started us) and signals as a new
// program has them (no mask, SIGPIPE as by default).
struct SpawnRequest {
    QString program{}; // a path
    QStringList arguments{};
    // Apart from us: in a session of its own whose parent is init, with umask 077; it outlives this
    // program and is never ours to reap. Otherwise our child, reaped with `childEnded`.
    bool detached = false;
    // A child that leads a process group of its own, so that what it spawns can be found and ended
    // with it.
    bool ownGroup = false;
    // Where its standard output and error go, the file emptied first (mode 0600); empty: /dev/null.
    QString output{};
    // The variables of our environment it does not get.
    QByteArrayList withoutVariables{};
};

struct Spawned {
    pid_t pid = -1;
    QString error; // why it could not be started (the system's text)
    bool started() const { return pid > 0; }
};

Spawned spawnProcess(const SpawnRequest& request);

// Whether our child `pid` has ended, reaping it; its wait status then goes to `status`.
bool childEnded(pid_t pid, int* status = nullptr);

// What /proc tells about the processes of this machine.
QList<pid_t> processIds();
// The command line as the kernel keeps it: the arguments, each ended by a NUL; empty once ended.
QByteArray processCommandLine(pid_t pid);
QStringList processArguments(pid_t pid);
// The program it runs (its path, also when an upgrade has replaced the file since); empty once it
// has ended, a zombie included, or when it is not ours to look at.
QString processProgram(pid_t pid);
// The account it runs as; nullopt once it has ended.
std::optional<uint> processOwner(pid_t pid);
// When it started, in clock ticks since boot (/proc/<pid>/stat); 0 once it has ended. A later
// process given the same pid has another start time.
quint64 processStartTime(pid_t pid);

// A process held from the moment it is opened: through a pidfd, a signal sent after its checks
// (its program, its arguments) reaches that process or no one, even when it has ended and its pid
// has been given to another one meanwhile. Without pidfds (kernels before 5.3), its start time
// stands for it.
class ProcessHandle {
public:
    explicit ProcessHandle(pid_t pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    pid_t pid() const { return pid_; }
    // False once it has ended: a process whose program is gone may still be closing its files (its
    // sockets, the lock of its data) until then.
    bool running() const;
    // Sends `signalNumber` to the process if it has not ended; true when sent.
    bool signal(int signalNumber) const;

private:
    pid_t pid_;
    int pidfd_ = -1;
    quint64 started_ = 0;
};

// A wait that ends, one way or another: how long at most, how often to look again, and what to do
// between two looks.
struct BoundedWait {
    std::chrono::milliseconds limit;
    std::chrono::milliseconds poll{30};
    // Asked after each look that found the condition unmet: a reason ends the wait, which will
    // never succeed (a process that ended will never answer), and tells why.
    std::function<std::optional<QString>()> giveUp{};
    // Runs before each pause (the window repaints, a progress dialog moves).
    std::function<void()> stillWaiting{};
};

struct WaitResult {
    enum class End { Done, GaveUp, TimedOut };
    End end = End::Done;
    QString reason; // GaveUp: the reason `giveUp` gave
    bool done() const { return end == End::Done; }
    bool timedOut() const { return end == End::TimedOut; }
};

// Looks at `condition` until it holds, within the wait's bounds. The first look is at once.
WaitResult waitFor(const BoundedWait& wait, const std::function<bool()>& condition);

// The last lines of a log file: its last `bytes` bytes, as UTF-8, split at each line feed (the
// first line may be cut; an empty line stays, the text after the last line feed too); nullopt
// when it cannot be read, an empty list when it is empty.
std::optional<QStringList> logTail(const QString& path, qint64 bytes);
