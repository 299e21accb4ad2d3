#include "views/tform1.h"

#include "app/tform2.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Contenu de la base de donnée"));
    setFont(faceFont());
    setFixedSize(780, 500);
}
