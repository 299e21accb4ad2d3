#pragma once

#include <QString>

// Numbers travel as text in the user's locale (QLocale(), a decimal comma in French).

// General format, up to 15 significant digits, no trailing zeros, no group separator, the locale's
// decimal separator: 10.1000003814697 stays as is, 0.5 is "0,5" in French.
QString floattext(double value);

// Reads a decimal number in the locale's form only (leading and trailing blanks are skipped).
// Throws Failure "'<text>' is not a valid floating point value" otherwise.
double parsefloat(const QString& text);

// Reads a signed decimal integer. Throws Failure "'<text>' is not a valid integer value" otherwise.
int parseint(const QString& text);
