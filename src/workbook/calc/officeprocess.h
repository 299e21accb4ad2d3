#pragma once

#include <QString>
#include <QStringList>

#include <QRect>

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/types.h>

// The LibreOffice processes of the Calc backend and their private profiles.
//
// Each office runs in a profile of its own (-env:UserInstallation) under the user's cache folder
// and listens on a pipe whose name carries the pid of the Grille that started it. An office handed
// over to the user has a marker beside its profile (`<profile>.kept`): a later Grille spares it,
// with its profile, while it runs. On its first start, a Grille ends the offices that a Grille gone
// without ending them left running (a crash), unless one still shows a document with unsaved
// changes: that one is handed over to the user in turn, who is told. It also removes the profiles
// left by a Grille gone.
//
// Each office runs with settings of ours in its profile: it fetches nothing from the network (see
// writeOwnSettings in officeprocess.cpp).

namespace calc {

// One soffice started by us. It leads a process group of its own, so that the soffice.bin that the
// start-up script's launcher spawns can be found and, as a last resort, ended with it.
struct Office {
    pid_t pid = -1;
    QString pipe;
    QString profile;
    QString log;
    bool headless = true;
    // Whether documents show their window (set by setVisible, never with a headless office).
    bool visible = false;
    // Where a document's window is shown, in the screen's pixels, asked each time one is shown
    // (from any thread); none or an empty place leaves it where the office puts it.
    std::function<QRect()> place;
    // Handed over to the user: left running, with its profile, when this program ends.
    bool kept = false;
    bool reaped = false;
    int status = 0; // the launcher's wait status, once reaped

    // Reaps the launcher when it has ended; true while any process of the group lives.
    bool running();
    // Waits, within `timeout`, until no process of the group lives; false if some still does.
    bool waitEnded(std::chrono::milliseconds timeout);
    // Kills the whole group and waits for it.
    void killGroup();
    // The end of the office's own output, for a message.
    QString logTail() const;
    // Hands the office over to the user: it stays when this program ends, and the marker beside its
    // profile tells a later start to spare it while it runs.
    void keep();
};

// Puts `window`, the window of a document's frame, at the office's place, not maximised (left to
// itself, the office opens a document large at the top left of the screen, over the main window).
// Nothing without a place.
void placeWindow(const Office& office,
                 const com::sun::star::uno::Reference<com::sun::star::awt::XWindow>& window);

// Ends the offices that a Grille gone without ending them left running (a crash), except those
// showing a document with unsaved changes, which are handed over to the user as the close box does;
// removes the profiles left by a Grille gone. Returns what the user must be told about it.
QStringList cleanUpLeftOffices();

// Starts `program` (a path) as an office of ours, with our settings in its profile: headless, or
// able to show windows. Fails with the system's message when the program cannot be run.
std::shared_ptr<Office> startOffice(const QString& program, bool headless);

// Asks the office to end over `desktop` (when there is one) and waits for its processes, within
// bounds: the call itself runs aside so that an office that no longer answers cannot hold the
// program; a group still alive after it is killed.
void endOffice(Office& office,
               const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop);

// Removes the profile of an office that has ended, with its log and marker, unless another office
// of ours runs in it.
void removeProfile(const Office& office);

// Whether `profile` is a profile of Grille's offices in which no office runs any more: what an
// office wrote from it (a document's lock file) holds nothing.
bool abandonedProfile(const QString& profile);

} // namespace calc
