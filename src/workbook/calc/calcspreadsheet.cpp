/*
 * Drives LibreOffice Calc for the rest of the program. CalcAutomation starts private offices,
 * either on demand or ahead of time on a thread of its own through prepare, and records each one
 * in offices_. It hands out CalcApplication objects that wrap one UNO connection each. create
 * takes the prepared office while it still runs, and otherwise starts a fresh one. attach connects
 * anew to the latest running office. cleanUpOnce deals, only once, with offices a crashed run left
 * behind, before the first create, prepare or notices, and the destructor ends every office not
 * handed to the user.
 */
#include "workbook/calc/calcspreadsheet.h"

#include "common/process.h"
#include "workbook/calc/calcdocument.h"
#include "workbook/calc/officeprocess.h"
#include "workbook/calc/unobridge.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrames.hpp>

#include <utility>

#include <sys/wait.h>

using calc::Connection;
using calc::Office;
using calc::css::uno::Reference;
using calc::css::uno::UNO_QUERY;
using calc::css::uno::UNO_QUERY_THROW;
namespace css = calc::css;

namespace {

class CalcApplication : public SpreadsheetApplication {
public:
    explicit CalcApplication(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    // Documents loaded from now on show their window; those already open show theirs now.
    void setVisible(bool visible) override {
        Office& office = *connection_->office;
        // A headless office has no windows to show, so its visible flag is left unchanged.
        if (office.headless)
            return;
        office.visible = visible;
        connection_->guarded(QStringLiteral("Affichage de LibreOffice"), [&] {
            const Reference<css::container::XIndexAccess> frames(connection_->desktop->getFrames(),
                                                                 UNO_QUERY_THROW);
            for (sal_Int32 i = 0; i < frames->getCount(); ++i) {
                // UNO_QUERY rather than UNO_QUERY_THROW, so an element that is not a frame, or has
                // no container window, is skipped instead of failing the whole loop.
                const Reference<css::frame::XFrame> frame(frames->getByIndex(i), UNO_QUERY);
                if (frame.is() && frame->getContainerWindow().is()) {
                    // The window is moved, and unmaximised, only when shown and before it appears;
                    // placeWindow does nothing when no place is set or the place is empty.
                    if (visible)
                        calc::placeWindow(office, frame->getContainerWindow());
                    frame->getContainerWindow()->setVisible(visible);
                }
            }
        });
    }

    std::shared_ptr<Workbooks> workbooks() override {
        // running() looks at the whole process group; once it has ended, the error is tagged
        // ApplicationGone rather than left to a UNO failure.
        if (!connection_->office->running())
            throw SpreadsheetError(QStringLiteral("LibreOffice ne fonctionne plus"), {},
                                   SpreadsheetError::Kind::ApplicationGone);
        return calc::calcWorkbooks(connection_);
    }

    void quit() override {
        Office& office = *connection_->office;
        if (!office.running())
            return;
        // endOffice asks the desktop to terminate, and kills the process group if that takes over
        // 20 s or the office does not end within 10 s.
        calc::endOffice(office, connection_->desktop);
    }

    // The office outlives this program: nothing ends it, and its profile stays in use.
    void leaveToUser() override {
        Office& office = *connection_->office;
        if (!office.running())
            return;
        // keep sets kept and writes a marker beside the profile, so the destructor and later
        // cleanups spare this office.
        office.keep();
        if (!office.headless)
            setVisible(true);
    }

private:
    std::shared_ptr<Connection> connection_;
};

} // namespace

std::shared_ptr<SpreadsheetApplication> calc::calcApplication(std::shared_ptr<Connection> connection) {
    return std::make_shared<CalcApplication>(std::move(connection));
}

long CalcAutomation::unoCalls() {
    return calc::unoCallsSent();
}

CalcAutomation::CalcAutomation(CalcOptions options) : options_(std::move(options)) {}

CalcAutomation::~CalcAutomation() {
    // An office started aside and never taken is ended with the others.
    if (prepared_.valid()) {
        try {
            // get rethrows whatever startedOffice threw. After create has taken the office,
            // valid() is false, so an office is never pushed twice.
            offices_.push_back(prepared_.get()->office);
        } catch (...) {
            // It did not start: nothing to end.
        }
    }
    for (const std::shared_ptr<Office>& office : offices_) {
        // A kept office that the user has since ended is not skipped: it falls through, and its
        // profile is removed.
        if (office->kept && office->running())
            continue;
        if (office->running()) {
            Reference<css::frame::XDesktop2> desktop;
            try {
                // No connection is held per office, so a fresh one is made to reach the desktop;
                // on failure desktop stays null, and endOffice only waits, then kills.
                desktop = calc::connectOffice(office)->desktop;
            } catch (...) {
                // No answer: the group is killed below.
            }
            calc::endOffice(*office, desktop);
        }
        calc::removeProfile(*office);
    }
}

std::shared_ptr<SpreadsheetApplication> CalcAutomation::attach() {
    // Newest first. Only the first running office is tried: if it fails to answer, the call throws
    // rather than falling back to an older one.
    for (auto office = offices_.rbegin(); office != offices_.rend(); ++office) {
        if (!(*office)->running())
            continue;
        try {
            return std::make_shared<CalcApplication>(calc::connectOffice(*office));
        } catch (const css::uno::Exception&) {
            throw SpreadsheetError(QStringLiteral("LibreOffice ne répond pas"), calc::caughtMessage(),
                                   SpreadsheetError::Kind::ApplicationGone);
        }
    }
    throw SpreadsheetError(QStringLiteral("LibreOffice n'est pas lancé"), {},
                           SpreadsheetError::Kind::ApplicationGone);
}

void CalcAutomation::cleanUpOnce() {
    if (cleanedUp_)
        return;
    cleanedUp_ = true;
    notices_ << calc::cleanUpLeftOffices();
}

QStringList CalcAutomation::notices() {
    cleanUpOnce();
    // exchange empties notices_, so each notice is handed out once.
    return std::exchange(notices_, {});
}

std::shared_ptr<SpreadsheetApplication> CalcAutomation::create() {
    cleanUpOnce();
    // The office started aside is taken when it still runs; one that failed to start, or ended
    // since, is replaced by a fresh start, whose failure is the one told.
    if (prepared_.valid()) {
        try {
            // Blocks until the prepared start has finished. An office that has ended is still
            // recorded, so the destructor removes its profile.
            const std::shared_ptr<Connection> connection = prepared_.get();
            offices_.push_back(connection->office);
            if (connection->office->running())
                return std::make_shared<CalcApplication>(connection);
        } catch (const SpreadsheetError&) {
            // Started again below.
        }
    }
    const std::shared_ptr<Connection> connection = startedOffice();
    offices_.push_back(connection->office);
    return std::make_shared<CalcApplication>(connection);
}

void CalcAutomation::setDocumentPlace(std::function<QRect()> place) {
    *documentPlace_ = std::move(place);
}

void CalcAutomation::prepare() {
    cleanUpOnce();
    // A second prepare while one is pending, or not yet taken, does nothing.
    if (!prepared_.valid())
        prepared_ = std::async(std::launch::async, [this] { return startedOffice(); });
}

std::shared_ptr<Connection> CalcAutomation::startedOffice() const {
    // "soffice" is looked up in PATH; "/usr/bin/soffice" is used as it is. A name not found gives
    // an empty path.
    const QString program = options_.program.contains(QLatin1Char('/'))
                                ? options_.program
                                : QStandardPaths::findExecutable(options_.program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        throw SpreadsheetError(
            QStringLiteral("LibreOffice Calc n'est pas installé (commande « %1 » introuvable)")
                .arg(options_.program));
    calc::localContext();
    const bool headless =
        options_.display == CalcOptions::Display::Headless ||
        (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    const std::shared_ptr<Office> office = calc::startOffice(program, headless);
    // Captures the shared function, not this, so a window shown later asks the current place. An
    // unset function yields an empty QRect, which leaves the window alone.
    office->place = [place = documentPlace_] { return *place ? (*place)() : QRect(); };

    // Ready when it answers on its pipe. Knocking on a pipe that is not there yet costs nothing:
    // the sooner it is seen, the sooner the workbook is ready.
    std::shared_ptr<Connection> connection;
    // Tries to connect every 10 ms until a connection succeeds, giveUp reports that the process
    // ended, or startTimeoutMs runs out.
    const WaitResult started =
        waitFor({.limit = std::chrono::milliseconds(options_.startTimeoutMs),
                 .poll = std::chrono::milliseconds(10),
                 .giveUp = [&]() -> std::optional<QString> {
                     if (office->running())
                         return std::nullopt;
                     // status was filled when running() reaped the child; a process ended by a
                     // signal reports -1.
                     const int code = WIFEXITED(office->status) ? WEXITSTATUS(office->status) : -1;
                     return QStringLiteral("LibreOffice s'est arrêté au démarrage (code %1) %2")
                         .arg(code)
                         .arg(office->logTail());
                 }},
                [&] {
                    try {
                        connection = calc::connectOffice(office);
                        return true;
                    } catch (const css::uno::Exception&) {
                        // Not there yet; the pipe may also accept before the office is ready for calls.
                        return false;
                    }
                });
    // Having given up, the process is already gone, so only its profile is removed; a timeout
    // leaves it running, so its group is killed first.
    if (started.end == WaitResult::End::GaveUp) {
        calc::removeProfile(*office);
        throw SpreadsheetError(started.reason);
    }
    if (started.timedOut()) {
        office->killGroup();
        calc::removeProfile(*office);
        throw SpreadsheetError(
            QStringLiteral("LibreOffice ne répond pas après %1 s").arg(options_.startTimeoutMs / 1000.0));
    }
    return connection;
}
