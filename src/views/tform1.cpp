#include "views/tform1.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Contenu de la base de donnée"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(780, 500);
}
