#include "views/tprintdib.h"

#include <QImage>
#include <QPainter>

void TPrintDIB::StretchDrawDIB(QPainter& canvas, int x, int y, int width, int height, const QImage& image) {
    // A device-independent 24-bit copy goes to the device, so a printer that cannot take the
    // screen's pixel format still receives the picture.
    const QImage dib = image.convertToFormat(QImage::Format_RGB888);
    canvas.drawImage(QRect(x, y, width, height), dib, dib.rect());
}
