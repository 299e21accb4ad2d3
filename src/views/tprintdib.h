#pragma once

#include <QObject>

class QImage;
class QPainter;

// Draws a bitmap stretched onto any canvas. Owned by the window that prints through it.
class TPrintDIB : public QObject {
    Q_OBJECT
public:
    explicit TPrintDIB(QObject* owner) : QObject(owner) {}

    // Draws the whole image stretched into the rectangle (x, y, width, height), in the canvas's
    // device units. The image is left as it was.
    void StretchDrawDIB(QPainter& canvas, int x, int y, int width, int height, const QImage& image);
};
