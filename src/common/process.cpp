/*
 * Starts programs with posix_spawn as children to be reaped, or through a double fork as detached
 * ones, and reads /proc to find, identify and follow processes. spawnProcess builds one Argv,
 * whose buffers must outlive the spawn because exec reads its pointers, then picks the path by
 * request.detached. ProcessHandle pins a process at construction through a pidfd or, failing that,
 * its start time, so that running and signal refer to that one process. waitFor polls a condition
 * within bounds, and logTail reads the end of a file.
 */
#include "common/process.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Turns an errno, or the error number posix_spawn returns, into the system's text in the locale's
// encoding.
QString systemText(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

// What exec takes, kept alive with its texts.
class Argv {
public:
    // The program path uses Qt's file-name encoding and the arguments the locale's. Pointers are
    // taken only after texts_ is complete, so no later push_back can move what they point to.
    explicit Argv(const SpawnRequest& request) {
        texts_.push_back(QFile::encodeName(request.program));
        for (const QString& argument : request.arguments)
            texts_.push_back(argument.toLocal8Bit());
        for (QByteArray& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        // Keeps environ's own pointers rather than copies, dropping each entry that starts with a
        // listed name followed by '='. With HOME listed, HOME=/x goes but HOMEDIR=/y stays.
        for (char** v = environ; *v; ++v) {
            const QByteArray variable = QByteArray::fromRawData(*v, qstrlen(*v));
            const bool removed =
                std::any_of(request.withoutVariables.begin(), request.withoutVariables.end(),
                            [&](const QByteArray& name) { return variable.startsWith(name + '='); });
            if (!removed)
                environment_.push_back(*v);
        }
        environment_.push_back(nullptr);
    }
    char* const* argv() const { return pointers_.data(); }
    char* const* environment() const { return environment_.data(); }

private:
    std::vector<QByteArray> texts_;
    std::vector<char*> pointers_;
    std::vector<char*> environment_;
};

// The descriptor the program's output goes to: the output file, emptied, or /dev/null.
int openOutput(const QString& output) {
    if (output.isEmpty())
        return open("/dev/null", O_WRONLY | O_CLOEXEC);
    // O_CLOEXEC keeps this descriptor out of any other exec; the program gets it only through
    // dup2, whose copy does not carry that flag.
    return open(QFile::encodeName(output).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

Spawned spawnChild(const SpawnRequest& request, const Argv& argv) {
    Spawned spawned;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The actions run in the child in this order: input from /dev/null, output opened on the file,
    // error duplicated from output, then every descriptor above 2 closed, so the program keeps
    // exactly three.
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const QByteArray output =
        request.output.isEmpty() ? QByteArrayLiteral("/dev/null") : QFile::encodeName(request.output);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask and SIGPIPE reset to default undo a blocked mask or an ignored SIGPIPE in this
    // process, both of which would otherwise survive exec.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child's own pid its process group id.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const int failure =
        posix_spawn(&spawned.pid, argv.argv()[0], &files, &attributes, argv.argv(), argv.environment());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno.
    if (failure != 0) {
        spawned.pid = -1;
        spawned.error = systemText(failure);
    }
    return spawned;
}

// Twice forked: the intermediate child ends at once, so the program's parent is init. The program's
// pid, or the errno of a failed exec, comes back on a pipe that exec closes.
Spawned spawnDetached(const SpawnRequest& request, const Argv& argv) {
    Spawned spawned;
    const long openMax = sysconf(_SC_OPEN_MAX);
    // Bounds the fallback loop below; 65536 is used when sysconf gives nothing usable or something
    // larger.
    const int maxDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        spawned.error = systemText(errno);
        return spawned;
    }
    // Both descriptors are opened before fork, so the child only duplicates them. When an open
    // fails, the program keeps the corresponding standard descriptor as inherited.
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int output = openOutput(request.output);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        setsid();
        const pid_t program = fork();
        if (program == 0) {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            umask(077);
            if (input >= 0)
                dup2(input, STDIN_FILENO);
            if (output >= 0) {
                dup2(output, STDOUT_FILENO);
                dup2(output, STDERR_FILENO);
            }
            // CLOSE_RANGE_CLOEXEC only marks descriptors, so channel[1] stays open for a failed
            // exec to report through. When the call fails, each descriptor below the limit is
            // marked one by one.
            if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
                for (int fd = 3; fd < maxDescriptor; ++fd)
                    fcntl(fd, F_SETFD, FD_CLOEXEC);
            execve(argv.argv()[0], argv.argv(), argv.environment());
            const int failure = errno;
            // Reached only when exec failed: the errno follows the pid on the pipe, and 127 ends
            // the program.
            [[maybe_unused]] ssize_t written = write(channel[1], &failure, sizeof failure);
            _exit(127);
        }
        // The intermediate reports the program's pid, or -1 when the second fork failed, then
        // ends, so init adopts the program.
        [[maybe_unused]] ssize_t written = write(channel[1], &program, sizeof program);
        _exit(0);
    }
    // Saved before the close calls below can change errno.
    const int forkError = errno;
    // Our write end must be closed, or the reads below would never reach end of file.
    close(channel[1]);
    for (const int fd : {input, output})
        if (fd >= 0)
            close(fd);
    if (child < 0) {
        spawned.error = systemText(forkError);
        close(channel[0]);
        return spawned;
    }
    // Reaps the intermediate, which exits at once; the program itself is never our child.
    waitpid(child, nullptr, 0);
    pid_t program = -1;
    int failure = 0;
    // A short read or a pid of -1 means the second fork failed or the intermediate died; both are
    // reported with ECHILD's text.
    const bool gotPid = read(channel[0], &program, sizeof program) == sizeof program && program > 0;
    // End of file once the program runs; an errno when it could not be run.
    const bool failed = gotPid && read(channel[0], &failure, sizeof failure) == sizeof failure;
    close(channel[0]);
    if (!gotPid || failed) {
        spawned.error = systemText(failed ? failure : ECHILD);
        return spawned;
    }
    spawned.pid = program;
    return spawned;
}

// The fields of /proc/<pid>/stat after the command name, which may hold blanks and parentheses:
// the state is the first of them.
QList<QByteArray> statFields(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The last ')' is used because the name itself may contain one. For "12 (a) b) S 1 …" the
    // fields start at S.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    return text.mid(close + 1).simplified().split(' ');
}

} // namespace

Spawned spawnProcess(const SpawnRequest& request) {
    const Argv argv(request);
    return request.detached ? spawnDetached(request, argv) : spawnChild(request, argv);
}

bool childEnded(pid_t pid, int* status) {
    int ended = 0;
    // WNOHANG gives 0 while the child runs and -1 for a pid that is not, or no longer, our child.
    // Both return false and leave status untouched.
    if (waitpid(pid, &ended, WNOHANG) != pid)
        return false;
    if (status)
        *status = ended;
    return true;
}

QList<pid_t> processIds() {
    QList<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // Only numeric names under /proc are processes; other directories there are skipped.
        const pid_t pid = entry.toInt(&number);
        if (number && pid > 0)
            pids << pid;
    }
    return pids;
}

QByteArray processCommandLine(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList processArguments(pid_t pid) {
    QStringList arguments;
    // Splitting leaves an empty piece after the final NUL. Empty pieces are dropped, which also
    // drops an empty argument.
    for (const QByteArray& part : processCommandLine(pid).split('\0'))
        if (!part.isEmpty())
            arguments << QString::fromLocal8Bit(part);
    return arguments;
}

QString processProgram(pid_t pid) {
    if (pid <= 0)
        return {};
    char target[PATH_MAX];
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
    const ssize_t length = readlink(link.constData(), target, sizeof target);
    if (length <= 0)
        return {}; // ended (a zombie has no program any more) or not ours to look at
    QString program = QFile::decodeName(QByteArray(target, length));
    // The kernel appends " (deleted)", ten characters, once the file is removed or replaced;
    // chopping it restores the path.
    if (program.endsWith(QLatin1String(" (deleted)")))
        program.chop(10);
    return program;
}

std::optional<uint> processOwner(pid_t pid) {
    struct stat st {};
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    // The account is taken as the owner of the process's /proc directory.
    if (pid <= 0 || ::stat(proc.constData(), &st) != 0)
        return std::nullopt;
    return st.st_uid;
}

quint64 processStartTime(pid_t pid) {
    // starttime is field 22 of the line, the 20th after the command name.
    const QList<QByteArray> fields = statFields(pid);
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

ProcessHandle::ProcessHandle(pid_t pid) : pid_(pid) {
    if (pid <= 0)
        return;
    // A failed pidfd_open leaves -1, and then the start time read here is what running compares
    // against.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    started_ = processStartTime(pid);
}

ProcessHandle::~ProcessHandle() {
    if (pidfd_ >= 0)
        close(pidfd_);
}

bool ProcessHandle::running() const {
    if (pidfd_ >= 0) {
        // Readable once the process has ended.
        pollfd ended{pidfd_, POLLIN, 0};
        // A zero timeout makes this a check, not a wait: 0 means not yet readable, so still
        // running. A poll error reads as ended.
        return poll(&ended, 1, 0) == 0;
    }
    const QList<QByteArray> fields = statFields(pid_);
    // Running only when the pid still shows the start time seen at construction and its state is
    // neither Z nor X. A handle whose start time read 0 is never running.
    return started_ != 0 && fields.size() > 19 && fields[19].toULongLong() == started_ && fields[0] != "Z" &&
           fields[0] != "X";
}

bool ProcessHandle::signal(int signalNumber) const {
    if (!running())
        return false;
    if (pidfd_ >= 0)
        return syscall(SYS_pidfd_send_signal, pidfd_, signalNumber, nullptr, 0) == 0;
    return kill(pid_, signalNumber) == 0;
}

WaitResult waitFor(const BoundedWait& wait, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    // Each round looks, asks giveUp, checks the deadline, then pauses, so even a zero limit gets
    // one look. With limit 100 and poll 30, looks fall near 0, 30, 60, 90 and 120 ms, and the one
    // at about 120 is the last before TimedOut.
    for (;;) {
        if (condition())
            return {};
        if (wait.giveUp)
            if (std::optional<QString> reason = wait.giveUp())
                return {WaitResult::End::GaveUp, *reason};
        if (std::chrono::steady_clock::now() >= deadline)
            return {WaitResult::End::TimedOut, {}};
        if (wait.stillWaiting)
            wait.stillWaiting();
        std::this_thread::sleep_for(wait.poll);
    }
}

std::optional<QStringList> logTail(const QString& path, qint64 bytes) {
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With a size of 1000 and bytes 300, reading starts at 700. The first line may be partial, and
    // a UTF-8 sequence cut there decodes to a replacement character.
    if (log.size() > bytes)
        log.seek(log.size() - bytes);
    const QString text = QString::fromUtf8(log.readAll());
    if (text.isEmpty())
        return QStringList();
    // A file ending in a line feed yields a final empty string.
    return text.split(QLatin1Char('\n'));
}
