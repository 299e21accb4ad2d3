#pragma once

#include <QFont>
#include <QStringList>

// The face font of the windows: Tahoma 8 points, or the nearest font at hand.
QFont faceFont();

// The font of printed and exported pages (student sheets, class list, year summary): Liberation
// Sans, or DejaVu Sans, at `points`.
QFont pageFont(double points, bool bold = false, bool italic = false);
