#pragma once

#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where the office shows the class workbook, so that it does not cover the main window: the
// largest strip of the screen's available area that the window leaves free beside, above or under
// it, when one is at least `roomy` large; else, with the window taking most of the screen, a
// window of two thirds of the available area in the corner farthest from the window's centre, not
// the whole screen. All in the same coordinates (logical pixels of the screen).
inline constexpr QSize roomy{400, 300};
QRect besideWindow(const QRect& available, const QRect& window);

// The place beside `window` (its frame included) for the office's window: the corner of its frame
// and the size of its content, within a frame as thick as the window's own. Kept up to date as the
// window is shown, moved or resized, in the screen's device pixels, for the office to ask from any
// thread; empty while the window is hidden.
std::function<QRect()> placeBeside(QWidget& window);
