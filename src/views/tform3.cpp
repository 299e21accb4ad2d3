#include "views/tform3.h"

TForm3::TForm3(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Statistiques"));
    setFixedSize(1143, 741);
}
