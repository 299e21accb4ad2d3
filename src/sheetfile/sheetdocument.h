#pragma once

#include <QDomDocument>

// The built-in activity-sheet template, parsed: root "tpn1" with its 65 children.
QDomDocument sheettemplatedocument();
