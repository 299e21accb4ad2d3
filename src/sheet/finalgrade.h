#pragma once

#include "sheet/sheet.h"

#include <QString>

#include <array>

// The final grade out of 20: a weighted mean of the counted questions, the levels of the active
// rows 1..15 that no counted question covers, and the marks of the active rows 16 and 17.
// Returns 0 when nothing carries a weight, or when the counted maxima add up to 0 (only questions
// scaled 0 count).
// Throws Failure with the message the user is shown when a linked question cannot be counted.
double finalgrade(const SheetSnapshot& sheet);
