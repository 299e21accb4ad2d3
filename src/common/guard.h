#pragma once

#include <functional>

class Prompts;

// Runs a start-up step or a handler; an exception that escapes it is shown with its message (an
// empty message for anything that is not an exception object; nothing for a quiet failure). False when
// something escaped.
bool showingFailures(Prompts& prompts, const std::function<void()>& step);
