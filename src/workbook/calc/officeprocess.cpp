#include "workbook/calc/officeprocess.h"

#include "common/process.h"
#include "workbook/automation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <com/sun/star/uno/Exception.hpp>

#include <algorithm>
#include <csignal>
#include <future>
#include <vector>

#include <unistd.h>

namespace css = com::sun::star;
using std::chrono::milliseconds;

namespace calc {

namespace {

// How long a terminating LibreOffice may take to end before its process group is killed.
constexpr milliseconds terminateTimeout{20000};
constexpr milliseconds endTimeout{10000};

// Every office started by this process, whatever CalcAutomation started it: pipe names and
// profiles must not be shared between two of them.
std::vector<std::weak_ptr<Office>>& startedOffices() {
    static std::vector<std::weak_ptr<Office>> offices;
    return offices;
}

// The file whose presence beside a profile says that its office was handed over to the user.
QString keptMarker(const QString& profile) {
    return profile + QStringLiteral(".kept");
}

bool profileInUse(const QString& profile) {
    return std::any_of(startedOffices().begin(), startedOffices().end(),
                       [&](const std::weak_ptr<Office>& weak) {
                           const std::shared_ptr<Office> office = weak.lock();
                           return office && office->profile == profile && office->running();
                       });
}

QString cacheFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/grille");
}

// An office process some Grille started: its pipe name carries the pid of that Grille, its
// command line the profile it runs in.
struct StartedProcess {
    pid_t pid;
    QByteArray commandLine;
    QString owner;   // the pid of the Grille that started it
    QString profile; // the profile folder
};

QList<StartedProcess> startedProcesses() {
    static const QRegularExpression pipeName(QStringLiteral("pipe,name=grille-(\\d+)-(?:[0-9a-f]+-)?\\d+;"));
    static const QRegularExpression installation(QStringLiteral("-env:UserInstallation=([^\\x{0}]+)"));
    QList<StartedProcess> found;
    for (const pid_t pid : processIds()) {
        const QByteArray commandLine = processCommandLine(pid);
        const QString line = QString::fromLocal8Bit(commandLine);
        const QRegularExpressionMatch pipe = pipeName.match(line);
        if (!pipe.hasMatch())
            continue;
        const QRegularExpressionMatch profile = installation.match(line);
        found << StartedProcess{pid, commandLine, pipe.captured(1),
                                profile.hasMatch() ? QUrl(profile.captured(1)).toLocalFile() : QString()};
    }
    return found;
}

bool processGone(const QString& pid) {
    return !QFileInfo::exists(QStringLiteral("/proc/") + pid);
}

// Offices left running by a Grille that ended without ending them (a crash), but not those it
// handed over to the user. Each is held before it is checked again, so that the signal never
// reaches a later process given its pid.
void endOrphanedOffices(const QList<StartedProcess>& processes) {
    for (const StartedProcess& process : processes) {
        if (!processGone(process.owner) ||
            (!process.profile.isEmpty() && QFileInfo::exists(keptMarker(process.profile))))
            continue;
        const ProcessHandle office(process.pid);
        if (processCommandLine(process.pid) == process.commandLine)
            office.signal(SIGKILL);
    }
}

// Profiles left by a Grille that ended without removing them (its process is gone), with their
// log and marker; the profile of an office handed over to the user stays while that office runs.
void removeStaleProfiles(const QString& folder, const QList<StartedProcess>& processes) {
    static const QRegularExpression profileName(QStringLiteral("^lo-profile-(\\d+)(-\\d+)?$"));
    for (const QString& entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = profileName.match(entry);
        if (!match.hasMatch() || !processGone(match.captured(1)))
            continue;
        const QString profile = QDir(folder).absoluteFilePath(entry);
        const bool inUse = std::any_of(processes.begin(), processes.end(), [&](const StartedProcess& p) {
            return QFileInfo(p.profile).absoluteFilePath() == profile && !processGone(QString::number(p.pid));
        });
        if (inUse && QFileInfo::exists(keptMarker(profile)))
            continue;
        QDir(profile).removeRecursively();
        QFile::remove(profile + QStringLiteral(".log"));
        QFile::remove(keptMarker(profile));
    }
}

} // namespace

bool Office::running() {
    if (!reaped && childEnded(pid, &status))
        reaped = true;
    return kill(-pid, 0) == 0;
}

bool Office::waitEnded(milliseconds timeout) {
    return waitFor({.limit = timeout, .poll = milliseconds(20)}, [&] { return !running(); }).done();
}

void Office::killGroup() {
    kill(-pid, SIGKILL);
    waitEnded(endTimeout);
}

QString Office::logTail() const {
    return ::logTail(log, 600).value_or(QStringList()).join(QLatin1Char('\n')).trimmed();
}

void Office::keep() {
    kept = true;
    QFile marker(keptMarker(profile));
    if (marker.open(QIODevice::WriteOnly))
        marker.write(QByteArray::number(getpid()));
}

std::shared_ptr<Office> startOffice(const QString& program, bool headless) {
    auto office = std::make_shared<Office>();
    office->headless = headless;
    // A profile is reused by the next instance once its office has ended (a first start in a fresh
    // profile costs more), but never shared by two running ones: LibreOffice would hand the second
    // start over to the first.
    const QString folder = cacheFolder();
    if (startedOffices().empty()) {
        const QList<StartedProcess> processes = startedProcesses();
        endOrphanedOffices(processes);
        removeStaleProfiles(folder, processes);
    }
    // A profile handed over with its office (by an earlier Grille that had our pid, or by us) is
    // not ours to take.
    for (int slot = 0;; ++slot) {
        office->profile = QStringLiteral("%1/lo-profile-%2%3")
                              .arg(folder)
                              .arg(getpid())
                              .arg(slot == 0 ? QString() : QStringLiteral("-%1").arg(slot));
        if (!profileInUse(office->profile) && !QFileInfo::exists(keptMarker(office->profile)))
            break;
    }
    QDir().mkpath(office->profile);
    office->log = office->profile + QStringLiteral(".log");
    // Unique among the offices of any Grille, those left running by an earlier one that had our
    // pid included.
    office->pipe = QStringLiteral("grille-%1-%2-%3")
                       .arg(getpid())
                       .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'))
                       .arg(startedOffices().size() + 1);

    QStringList arguments;
    if (headless)
        arguments << QStringLiteral("--headless");
    arguments << QStringLiteral("--invisible") << QStringLiteral("--norestore") << QStringLiteral("--nologo")
              << QStringLiteral("--nodefault") << QStringLiteral("--nolockcheck")
              << QStringLiteral("-env:UserInstallation=") +
                     QString::fromLatin1(QUrl::fromLocalFile(office->profile).toEncoded())
              << QStringLiteral("--accept=pipe,name=%1;urp;").arg(office->pipe);
    // The office may outlast this program: it leads a group of its own, and the variable that points
    // our UNO runtime at LibreOffice's bootstrap file is not its own.
    const Spawned spawned = spawnProcess({.program = program,
                                          .arguments = arguments,
                                          .ownGroup = true,
                                          .output = office->log,
                                          .withoutVariables = {QByteArrayLiteral("URE_BOOTSTRAP")}});
    if (!spawned.started())
        throw SpreadsheetError(
            QStringLiteral("LibreOffice ne démarre pas (%1) : %2").arg(program, spawned.error));
    office->pid = spawned.pid;
    startedOffices().push_back(office);
    return office;
}

void endOffice(Office& office, const css::uno::Reference<css::frame::XDesktop2>& desktop) {
    if (desktop.is()) {
        auto terminated = std::async(std::launch::async, [desktop] {
            try {
                return bool(desktop->terminate());
            } catch (const css::uno::Exception&) {
                // The connection dropped while the office ended.
                return true;
            }
        });
        if (terminated.wait_for(terminateTimeout) == std::future_status::timeout)
            office.killGroup(); // the pending call returns as the bridge breaks
        terminated.get();
    }
    if (!office.waitEnded(endTimeout))
        office.killGroup();
}

void removeProfile(const Office& office) {
    if (profileInUse(office.profile))
        return;
    QDir(office.profile).removeRecursively();
    QFile::remove(office.log);
    // An office handed over that the user has ended since.
    QFile::remove(keptMarker(office.profile));
}

} // namespace calc
