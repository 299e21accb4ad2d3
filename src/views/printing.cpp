#include "views/printing.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "views/tprintdib.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>

namespace {

// The screen's resolution, in which the window's picture and its offset on the page are measured.
constexpr double screenDpi = 96.0;
// The window's picture is captured at least this many image pixels wide: 300 per inch across a
// landscape page, so that its text stays sharp on paper.
constexpr int captureWidth = 3600;
// The chart's margin on every side of the printable area, in millimetres.
constexpr double chartMarginMm = 10.0;

// Begins the one-page document, or fails with a message the user is shown.
void begin(QPainter& painter, QPrinter& printer) {
    if (!painter.begin(&printer))
        throw Failure(QStringLiteral("l'impression n'a pas pu commencer sur l'imprimante choisie"));
}

// A picture wider than high is printed across a landscape page. The dialog shows the orientation
// chosen here, and the user may change it.
void orientfor(QPrinter& printer, QSizeF picture) {
    printer.setPageOrientation(picture.width() > picture.height() ? QPageLayout::Landscape
                                                                  : QPageLayout::Portrait);
}

// The largest rectangle of the picture's proportions that fits in `area`, centred in it.
QRectF fitted(QSizeF picture, const QRectF& area) {
    const QSizeF size = picture.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// The window as it looks now, painted at a whole multiple of the screen's pixel density.
QImage capture(QWidget& window) {
    const int scale = std::clamp((captureWidth + window.width() - 1) / std::max(window.width(), 1), 1, 8);
    QImage image(window.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(window.palette().window().color());
    window.render(&image);
    return image;
}

} // namespace

void printwindowimage(Prompts& prompts, TPrintDIB& dib, QWidget& client) {
    QPrinter printer(QPrinter::HighResolution);
    // The image is taken as the window looks now, before the dialog covers it.
    const QImage image = capture(client);
    orientfor(printer, client.size());
    if (!prompts.print(printer))
        return;
    // The printable area shifted 6 screen pixels left and 8 up, measured in inches so that the
    // picture lands at the same place whatever the printer's resolution; the picture fills it in
    // one direction and is centred in the other, its proportions kept.
    const double dotsX = printer.logicalDpiX() / screenDpi;
    const double dotsY = printer.logicalDpiY() / screenDpi;
    const QRectF area(-6 * dotsX, -8 * dotsY, printer.width(), printer.height());
    const QRect place = fitted(client.size(), area).toRect();
    QPainter painter;
    begin(painter, printer);
    // The image goes to the page as it is, without lossy compression that would blur its text.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    dib.StretchDrawDIB(painter, place.x(), place.y(), place.width(), place.height(), image);
    painter.end();
}

void printchart(Prompts& prompts, QChartView& view) {
    QPrinter printer(QPrinter::HighResolution);
    orientfor(printer, view.size());
    if (!prompts.print(printer))
        return;
    // The chart is laid out again to the proportions of the page within its margins, as wide as
    // on screen so that its texts keep their size against the bars, then drawn over that part of
    // the page: it uses the page, and nothing is stretched.
    const double marginX = chartMarginMm / 25.4 * printer.logicalDpiX();
    const double marginY = chartMarginMm / 25.4 * printer.logicalDpiY();
    const QRectF target(marginX, marginY, printer.width() - 2 * marginX, printer.height() - 2 * marginY);
    if (target.width() <= 0 || target.height() <= 0)
        throw Failure(QStringLiteral("la page de l'imprimante choisie est trop petite"));
    QChart* chart = view.chart();
    const double width = view.width();
    const QRectF source(0, 0, width, width * target.height() / target.width());
    const QRectF before(QPointF(0, 0), view.size());
    const auto place = [chart](const QRectF& geometry) {
        chart->setGeometry(geometry);
        if (QGraphicsLayout* layout = chart->layout())
            layout->activate();
    };
    place(source);
    // Back to its place in the window, whatever the printer did.
    const auto restore = qScopeGuard([&] { place(before); });

    QPainter painter;
    begin(painter, printer);
    painter.setRenderHint(QPainter::Antialiasing);
    chart->scene()->render(&painter, target, source, Qt::IgnoreAspectRatio);
    painter.end();
}
