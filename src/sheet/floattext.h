#pragma once

#include <QString>

// Numbers travel as text in the user's locale (QLocale(), a decimal comma in French).

// General format, up to 15 significant digits, no trailing zeros, no group separator, the locale's
// decimal separator: 10.1000003814697 stays as is, 0.5 is "0,5" in French.
QString floattext(double value);

// Reads a decimal number in the locale's form only (leading and trailing blanks are skipped).
// Throws Failure otherwise, naming the text and the locale's decimal separator: "« 1.5 » n'est pas
// un nombre valide : écrivez-le avec une virgule (par exemple 7,5)." in French.
double parsefloat(const QString& text);

// Reads a signed decimal integer. Throws Failure "« <text> » n'est pas un nombre entier valide : …"
// otherwise.
int parseint(const QString& text);
