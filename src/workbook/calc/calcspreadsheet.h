#pragma once

#include "workbook/automation.h"

#include <QRect>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <vector>

// The spreadsheet application as LibreOffice Calc, driven over UNO.
//
// "create" starts a LibreOffice of our own: a private `soffice` with its own user profile and a pipe
// name unique to this process, so a LibreOffice the teacher has open is never reached, captured or
// ended. "attach" opens a second UNO connection to the latest instance we started that still runs.
// Every UNO failure, a lost connection included, becomes a SpreadsheetError.

namespace calc {
struct Office;
struct Connection;
} // namespace calc

struct CalcOptions {
    enum class Display {
        // Calc shows its windows when there is a display (DISPLAY or WAYLAND_DISPLAY set), and runs
        // headless otherwise.
        Automatic,
        // Never any window, display or not.
        Headless,
    };
    Display display = Display::Automatic;
    // The command that starts LibreOffice: a name looked up in PATH, or a path.
    QString program = QStringLiteral("soffice");
    // How long a starting LibreOffice has to answer on its pipe.
    int startTimeoutMs = 60000;
};

// A cell of Calc: the interface's operations plus what only Calc can tell.
class CalcRange : public Range {
public:
    // Calc's width of the cell's column, in 1/100 mm.
    virtual int columnWidthHundredthsMm() = 0;
    // How Calc holds the cell: its content type ("EMPTY", "VALUE", "TEXT" or "FORMULA"), the code
    // of its number format ("General", "@"), and its note after " note: " when it has one.
    virtual QString storage() = 0;
};

class CalcAutomation : public Automation {
public:
    explicit CalcAutomation(CalcOptions options = {});
    // Ends every LibreOffice this object started and still running, and removes their profiles.
    ~CalcAutomation() override;
    CalcAutomation(const CalcAutomation&) = delete;
    CalcAutomation& operator=(const CalcAutomation&) = delete;

    // The first start (or the first call of notices) deals with the offices that a crashed Grille
    // left running.
    std::shared_ptr<SpreadsheetApplication> create() override;
    std::shared_ptr<SpreadsheetApplication> attach() override;
    QStringList notices() override;
    // Where a workbook's window is shown from now on, in the screen's pixels (beside the main
    // window), for every office of this object, started or to come: asked each time a window is
    // shown, from any thread. Set it once, before a workbook is shown; none, or an empty place,
    // leaves the window where LibreOffice puts it.
    void setDocumentPlace(std::function<QRect()> place);
    // Starts an office on a thread of its own; the next `create` takes it, once it answers, in place
    // of starting one.
    void prepare() override;

    // The UNO calls this process has made to LibreOffice so far, whatever automation started the
    // office, each counted as it goes out on the pipe: every method call or property access,
    // queryInterface included. Releasing a remote reference is a one-way message that waits for
    // nothing: it is not counted.
    static long unoCalls();

private:
    // Deals once with the offices a crashed Grille left running; keeps what the user must be told.
    void cleanUpOnce();
    // Starts an office and waits until it answers on its pipe; throws SpreadsheetError. Reads
    // nothing of this object but its options: it may run aside.
    std::shared_ptr<calc::Connection> startedOffice() const;

    CalcOptions options_;
    bool cleanedUp_ = false;
    QStringList notices_;
    // Every instance started, in order; the last running one is what "attach" reaches.
    std::vector<std::shared_ptr<calc::Office>> offices_;
    // Shared with every office started, which asks it when it shows a window.
    std::shared_ptr<std::function<QRect()>> documentPlace_ = std::make_shared<std::function<QRect()>>();
    // The office `prepare` is starting, or has started, until `create` takes it.
    std::future<std::shared_ptr<calc::Connection>> prepared_;
};
