#include "views/facefont.h"

QFont faceFont() {
    // Tahoma 8 points is 11 pixels on a 96 dpi screen; Liberation Sans has Arial's metrics and
    // stands in where Tahoma is missing, so every caption fits its control.
    QFont face;
    face.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    face.setPixelSize(11);
    return face;
}

QFont pageFont(double points, bool bold, bool italic) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}
