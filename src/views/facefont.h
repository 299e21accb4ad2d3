#pragma once

#include <QFont>
#include <QStringList>

// The face font of the windows: Tahoma 8 points, or the nearest font at hand.
QFont faceFont();
