/*
 * Converts numbers to and from text in the user's locale, and throws Failure with a French message
 * on text that cannot be read; floattext writes a form that parsefloat reads back.
 */
#include "sheet/floattext.h"

#include "common/failure.h"

#include <QLocale>

#include <cmath>

QString floattext(double value) {
    QLocale locale;
    // No group separator is written, since parsefloat rejects one: 1234.5 gives "1234,5" in
    // French.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

namespace {

// The locale's decimal separator as a sentence names it: "une virgule" in French.
QString separatorname(const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    if (separator == QLatin1String(","))
        return QStringLiteral("une virgule");
    if (separator == QLatin1String("."))
        return QStringLiteral("un point");
    return QStringLiteral("le séparateur « %1 »").arg(separator);
}

} // namespace

double parsefloat(const QString& text) {
    QLocale locale;
    // With RejectGroupSeparator, "1 234,5" fails instead of being read as 1234.5.
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // Infinities and NaN are no grade, scale or mark.
    if (!ok || !std::isfinite(value))
        throw Failure(
            QStringLiteral("« %1 » n'est pas un nombre valide : écrivez-le avec %2 (par exemple %3).")
                .arg(text, separatorname(locale), locale.toString(7.5)));
    return value;
}

int parseint(const QString& text) {
    bool ok = false;
    // Blanks around the digits are trimmed first; "12,0" or "12.5" leaves ok false.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw Failure(
            QStringLiteral("« %1 » n'est pas un nombre entier valide : écrivez-le en chiffres, sans "
                           "virgule ni point (par exemple 12).")
                .arg(text));
    return value;
}
