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
#include <QPixmap>
#include <QPrinter>

namespace {

// Begins the one-page document, or fails with a message the user is shown.
void begin(QPainter& painter, QPrinter& printer) {
    if (!painter.begin(&printer))
        throw Failure(QStringLiteral("l'impression n'a pas pu commencer sur l'imprimante choisie"));
}

} // namespace

void printwindowimage(Prompts& prompts, TPrintDIB& dib, QWidget& client) {
    QPrinter printer;
    // The image is taken as the window looks now, before the dialog covers it.
    const QImage image = client.grab().toImage();
    if (!prompts.print(printer))
        return;
    QPainter painter;
    begin(painter, printer);
    dib.StretchDrawDIB(painter, -6, -8, printer.width(), printer.height(), image);
    painter.end();
}

void printchart(Prompts& prompts, QChartView& view) {
    QPrinter printer;
    if (!prompts.print(printer))
        return;
    // The chart is laid out at its on-screen size, even if its window was never shown.
    QChart* chart = view.chart();
    chart->resize(view.size());
    if (QGraphicsLayout* layout = chart->layout())
        layout->activate();
    const QRectF source(chart->geometry());

    const double pageWidth = printer.width();
    const double pageHeight = printer.height();
    double width = pageWidth * 0.70;
    double height = width * source.height() / source.width();
    if (height > pageHeight) { // a page lower than the chart's proportions allow
        height = pageHeight;
        width = height * source.width() / source.height();
    }
    const QRectF target((pageWidth - width) / 2, (pageHeight - height) / 2, width, height);

    QPainter painter;
    begin(painter, printer);
    painter.setRenderHint(QPainter::Antialiasing);
    chart->scene()->render(&painter, target, source, Qt::IgnoreAspectRatio);
    painter.end();
}
