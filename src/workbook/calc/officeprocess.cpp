#include "workbook/calc/officeprocess.h"

#include "common/process.h"
#include "workbook/automation.h"
#include "workbook/calc/unobridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <com/sun/star/awt/PosSize.hpp>
#include <com/sun/star/awt/XTopWindow2.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/util/XModifiable.hpp>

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
// How long an office left running by a crashed Grille has to say whether it holds unsaved changes.
constexpr milliseconds leftOfficeAnswer{5000};

const QString keptAfterCrash = QStringLiteral(
    "Un classeur ouvert avant l'arrêt brutal de Grille est resté ouvert dans LibreOffice : enregistrez-le.");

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
    QString pipe;    // the pipe the office listens on
};

QList<StartedProcess> startedProcesses() {
    static const QRegularExpression pipeName(
        QStringLiteral("pipe,name=(grille-(\\d+)-(?:[0-9a-f]+-)?\\d+);"));
    static const QRegularExpression installation(QStringLiteral("-env:UserInstallation=([^\\x{0}]+)"));
    QList<StartedProcess> found;
    for (const pid_t pid : processIds()) {
        const QByteArray commandLine = processCommandLine(pid);
        const QString line = QString::fromLocal8Bit(commandLine);
        const QRegularExpressionMatch pipe = pipeName.match(line);
        if (!pipe.hasMatch())
            continue;
        const QRegularExpressionMatch profile = installation.match(line);
        found << StartedProcess{pid, commandLine, pipe.captured(2),
                                profile.hasMatch() ? QUrl(profile.captured(1)).toLocalFile() : QString(),
                                pipe.captured(1)};
    }
    return found;
}

bool processGone(const QString& pid) {
    return !QFileInfo::exists(QStringLiteral("/proc/") + pid);
}

// What an office left running says of its documents.
enum class LeftDocuments { Unsaved, Saved, NoAnswer };

// Asks the office on `pipe` whether a document it shows has unsaved changes. An office that gives
// no answer in time is ended with `end`, which also ends the pending call.
LeftDocuments leftDocuments(const QString& pipe, const std::function<void()>& end) {
    auto office = std::make_shared<Office>();
    office->pipe = pipe;
    auto answer = std::async(std::launch::async, [office] {
        try {
            const std::shared_ptr<Connection> connection = connectOffice(office);
            const css::uno::Reference<css::container::XEnumeration> documents =
                connection->desktop->getComponents()->createEnumeration();
            while (documents->hasMoreElements()) {
                const css::uno::Reference<css::util::XModifiable> document(documents->nextElement(),
                                                                           css::uno::UNO_QUERY);
                if (document.is() && document->isModified())
                    return LeftDocuments::Unsaved;
            }
            return LeftDocuments::Saved;
        } catch (const css::uno::Exception&) {
            return LeftDocuments::NoAnswer;
        }
    });
    if (answer.wait_for(leftOfficeAnswer) == std::future_status::timeout) {
        end();
        answer.wait();
        return LeftDocuments::NoAnswer;
    }
    return answer.get();
}

// Offices left running by a Grille that ended without ending them (a crash), but not those it
// handed over to the user. One that shows a document with unsaved changes (rows the window had
// recorded) is handed over to the user in turn, as the close box does, and the user is told; the
// others are ended. Each process is held before it is checked again, so that the signal never
// reaches a later process given its pid.
QStringList endOrphanedOffices(const QList<StartedProcess>& processes) {
    QStringList notices;
    QMap<QString, QList<StartedProcess>> offices; // by pipe: the launcher and soffice.bin
    for (const StartedProcess& process : processes)
        if (processGone(process.owner) &&
            (process.profile.isEmpty() || !QFileInfo::exists(keptMarker(process.profile))))
            offices[process.pipe] << process;
    for (auto office = offices.cbegin(); office != offices.cend(); ++office) {
        const auto end = [&] {
            for (const StartedProcess& process : office.value()) {
                const ProcessHandle held(process.pid);
                if (processCommandLine(process.pid) == process.commandLine)
                    held.signal(SIGKILL);
            }
        };
        const QString profile = office.value().constFirst().profile;
        switch (leftDocuments(office.key(), end)) {
        case LeftDocuments::Unsaved:
            // The marker spares it from later starts too.
            if (QFile marker(keptMarker(profile)); !profile.isEmpty() && marker.open(QIODevice::WriteOnly))
                marker.write(QByteArray::number(getpid()));
            if (!notices.contains(keptAfterCrash))
                notices << keptAfterCrash;
            break;
        case LeftDocuments::Saved:
        case LeftDocuments::NoAnswer:
            end();
            break;
        }
    }
    return notices;
}

// The settings this program gives its offices, written into the profile it owns before each start:
// - a document's links are never brought up to date when it loads (Calc's own setting, besides the
//   load's UpdateDocMode), and links from documents outside trusted places are blocked;
// - the office fetches nothing from the network, images linked from a workbook included (the two
//   settings above leave those to the graphic loader): its web proxy is a loopback port that only
//   the system may listen on (9, "discard"), so that any request fails at once.
// - the office speaks the teacher's language and writes numbers, dates and the formats it offers
//   the way the teacher's locale does (QLocale(): the system's, or the one the program set): its
//   user interface language (shown in French where libreoffice-l10n-fr is installed, in English
//   otherwise) and its locale setting, in place of the locale its own environment would give it.
//   The "C" locale names no language: the office keeps its own choice then.
// Kept in the profile's registrymodifications.xcu, where the office keeps the user's changes: our
// items replace any earlier value of theirs, the others stay.
void writeOwnSettings(const QString& profile) {
    struct Setting {
        const char* path;
        const char* name;
        const char* value;
    };
    static const Setting settings[] = {
        {"/org.openoffice.Office.Common/Security/Scripting", "BlockUntrustedRefererLinks", "true"},
        {"/org.openoffice.Office.Calc/Content/Update", "Link", "1"}, // never
        {"/org.openoffice.Inet/Settings", "ooInetProxyType", "1"},   // manual
        {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyName", "127.0.0.1"},
        {"/org.openoffice.Inet/Settings", "ooInetHTTPProxyPort", "9"},
        {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyName", "127.0.0.1"},
        {"/org.openoffice.Inet/Settings", "ooInetHTTPSProxyPort", "9"},
        {"/org.openoffice.Inet/Settings", "ooInetFTPProxyName", "127.0.0.1"},
        {"/org.openoffice.Inet/Settings", "ooInetFTPProxyPort", "9"},
        {"/org.openoffice.Inet/Settings", "ooInetNoProxy", ""},
    };
    const QString folder = profile + QStringLiteral("/user");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/registrymodifications.xcu"));
    QList<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly))
        lines = file.readAll().split('\n');
    file.close();
    const qsizetype end = lines.indexOf(QByteArrayLiteral("</oor:items>"));
    if (end < 0)
        lines = {QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
                 QByteArrayLiteral("<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"),
                 QByteArrayLiteral("</oor:items>")};
    QList<QByteArray> items;
    const auto add = [&](const QByteArray& path, const QByteArray& name, const QByteArray& value) {
        const QByteArray item = QByteArrayLiteral("<item oor:path=\"") + path +
                                QByteArrayLiteral("\"><prop oor:name=\"") + name +
                                QByteArrayLiteral("\" oor:op=\"fuse\">");
        lines.removeIf([&](const QByteArray& line) { return line.startsWith(item); });
        items << item + QByteArrayLiteral("<value>") + value + QByteArrayLiteral("</value></prop></item>");
    };
    for (const Setting& setting : settings)
        add(setting.path, setting.name, setting.value);
    if (const QLocale locale; locale.language() != QLocale::C) {
        // "fr-FR": the language tag LibreOffice takes, built from letters only.
        const QByteArray tag = locale.name().replace(QLatin1Char('_'), QLatin1Char('-')).toLatin1();
        static const QRegularExpression plainTag(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,4})?$"));
        if (plainTag.match(QString::fromLatin1(tag)).hasMatch()) {
            add("/org.openoffice.Setup/L10N", "ooLocale", tag);
            add("/org.openoffice.Setup/L10N", "ooSetupSystemLocale", tag);
        }
    }
    const qsizetype at = lines.indexOf(QByteArrayLiteral("</oor:items>"));
    for (const QByteArray& item : items)
        lines.insert(at, item);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(lines.join('\n'));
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

void placeWindow(const Office& office,
                 const com::sun::star::uno::Reference<com::sun::star::awt::XWindow>& window) {
    if (!office.place || !window.is())
        return;
    const QRect place = office.place();
    if (place.isEmpty())
        return;
    namespace awt = com::sun::star::awt;
    using com::sun::star::uno::Reference;
    using com::sun::star::uno::UNO_QUERY;
    if (const Reference<awt::XTopWindow2> top{window, UNO_QUERY}; top.is() && top->getIsMaximized())
        top->setIsMaximized(false);
    window->setPosSize(place.x(), place.y(), place.width(), place.height(), awt::PosSize::POSSIZE);
}

QStringList cleanUpLeftOffices() {
    const QList<StartedProcess> processes = startedProcesses();
    const QStringList notices = endOrphanedOffices(processes);
    removeStaleProfiles(cacheFolder(), processes);
    return notices;
}

bool abandonedProfile(const QString& profile) {
    const QString path = QDir::cleanPath(profile);
    if (!path.startsWith(QDir::cleanPath(cacheFolder()) + QStringLiteral("/lo-profile-")))
        return false;
    const QList<StartedProcess> processes = startedProcesses();
    return std::none_of(processes.begin(), processes.end(), [&](const StartedProcess& process) {
        return QDir::cleanPath(process.profile) == path;
    });
}

std::shared_ptr<Office> startOffice(const QString& program, bool headless) {
    auto office = std::make_shared<Office>();
    office->headless = headless;
    // A profile is reused by the next instance once its office has ended (a first start in a fresh
    // profile costs more), but never shared by two running ones: LibreOffice would hand the second
    // start over to the first.
    const QString folder = cacheFolder();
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
    writeOwnSettings(office->profile);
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
