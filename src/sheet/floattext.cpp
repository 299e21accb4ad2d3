#include "sheet/floattext.h"

#include "common/failure.h"

#include <QLocale>

#include <cmath>

QString floattext(double value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

double parsefloat(const QString& text) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(text, &ok);
    // Infinities and NaN are no grade, scale or mark.
    if (!ok || !std::isfinite(value))
        throw Failure(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

int parseint(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw Failure(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}
