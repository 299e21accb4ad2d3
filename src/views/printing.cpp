#include "views/printing.h"
#include "views/facefont.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "views/tprintdib.h"

#include <QChart>
#include <QChartView>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The screen's resolution, in which the window's picture and its offset on the page are measured.
constexpr double screenDpi = 96.0;
// The window's picture is captured at least this many image pixels wide: 300 per inch across a
// landscape page, so that its text stays sharp on paper.
constexpr int captureWidth = 3600;
// The chart's margin on every side of the printable area, in millimetres.
constexpr double chartMarginMm = 10.0;
// The class list: its margin from the paper's edge, its texts' size, the widest a column grows
// (a longer text is cut with an ellipsis).
constexpr double listMarginMm = 10.0;
constexpr double listPoints = 8.0;
constexpr double listTitlePoints = 11.0;
constexpr double widestListColumnMm = 45.0;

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

namespace {

// One page of the class list: the columns it shows after the names, and its rows [first, end).
struct ListPage {
    QList<int> columns;
    qsizetype first = 0;
    qsizetype end = 0;
};

} // namespace

void printclasslist(Prompts& prompts, const QString& title, const QStringList& header,
                    const QList<QStringList>& rows, int nameColumns, int emphasised) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(title);
    if (!prompts.print(printer))
        return;

    // Measured on the printer, in its device units, so that the texts are laid out as it prints them.
    const double mm = printer.logicalDpiY() / 25.4;
    const QFont body = pageFont(listPoints, false);
    const QFont bold = pageFont(listPoints, true);
    const QFont titleFont = pageFont(listTitlePoints, true);
    const QFontMetricsF bodyMetrics(body, &printer);
    const QFontMetricsF boldMetrics(bold, &printer);
    const QFontMetricsF titleMetrics(titleFont, &printer);
    const auto fontOf = [&](qsizetype column) -> const QFont& { return column == emphasised ? bold : body; };
    const auto metricsOf = [&](qsizetype column) -> const QFontMetricsF& {
        return column == emphasised ? boldMetrics : bodyMetrics;
    };

    // The page less a margin of 10 mm from the paper's edge, what the printer keeps already counted.
    const QMarginsF kept = printer.pageLayout().margins(QPageLayout::Millimeter);
    const auto inset = [&](double printerMargin) { return std::max(0.0, listMarginMm - printerMargin) * mm; };
    const QRectF area =
        QRectF(0, 0, printer.width(), printer.height())
            .adjusted(inset(kept.left()), inset(kept.top()), -inset(kept.right()), -inset(kept.bottom()));

    const double padX = 1.2 * mm;
    const double padY = 0.8 * mm;
    const qsizetype columnCount = header.size();
    QList<double> widths(columnCount);
    for (qsizetype c = 0; c < columnCount; ++c) {
        double widest = boldMetrics.horizontalAdvance(header[c]);
        for (const QStringList& row : rows)
            if (c < row.size() && !row[c].isEmpty())
                widest = std::max(widest, metricsOf(c).horizontalAdvance(row[c]));
        widths[c] = std::min(widest + 2 * padX, widestListColumnMm * mm);
    }
    double namesWidth = 0;
    for (qsizetype c = 0; c < std::min<qsizetype>(nameColumns, columnCount); ++c)
        namesWidth += widths[c];

    // The other columns in groups as wide as the page beside the names; a column wider than that
    // on its own still gets a page.
    QList<QList<int>> groups;
    double used = 0;
    for (int c = nameColumns; c < columnCount; ++c) {
        if (groups.isEmpty() ||
            (used + widths[c] > area.width() - namesWidth && !groups.constLast().isEmpty())) {
            groups.append(QList<int>());
            used = 0;
        }
        groups.last() << c;
        used += widths[c];
    }
    if (groups.isEmpty())
        groups.append(QList<int>());

    const double rowHeight = bodyMetrics.height() + 2 * padY;
    const double titleHeight = titleMetrics.height() + 2 * mm;
    const qsizetype perPage = std::max<qsizetype>(
        1, static_cast<qsizetype>(std::floor((area.height() - titleHeight) / rowHeight)) - 1);
    QList<ListPage> pages;
    for (const QList<int>& group : groups) {
        qsizetype first = 0;
        do {
            pages.append({group, first, std::min(rows.size(), first + perPage)});
            first += perPage;
        } while (first < rows.size());
    }

    const QColor ink(0, 0, 0);
    const QColor rule(120, 120, 120);
    const QColor headerFill(225, 225, 225);
    const QColor stripeFill(244, 244, 244);
    QPainter painter;
    begin(painter, printer);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0 && !printer.newPage())
            throw Failure(
                QStringLiteral("l'impression s'est arrêtée après la page %1 sur %2 : l'imprimante choisie "
                               "n'a pas pris la suivante. Vérifiez l'imprimante, puis imprimez à nouveau.")
                    .arg(p)
                    .arg(pages.size()));
        const ListPage& page = pages[p];
        QList<int> shown;
        for (int c = 0; c < std::min<qsizetype>(nameColumns, columnCount); ++c)
            shown << c;
        shown << page.columns;
        double tableWidth = 0;
        for (int c : shown)
            tableWidth += widths[c];

        // The title on the left, the page's number on the right.
        painter.setPen(ink);
        painter.setFont(titleFont);
        const double titleBaseline = area.top() + titleMetrics.ascent();
        const QString number = QStringLiteral("Page %1 sur %2").arg(p + 1).arg(pages.size());
        const double numberWidth = titleMetrics.horizontalAdvance(number);
        painter.drawText(QPointF(area.left(), titleBaseline),
                         titleMetrics.elidedText(title, Qt::ElideRight, area.width() - numberWidth - 5 * mm));
        painter.drawText(QPointF(area.right() - numberWidth, titleBaseline), number);

        // The header line, then the rows, striped; the names on the left, the other texts centred.
        const double top = area.top() + titleHeight;
        painter.fillRect(QRectF(area.left(), top, tableWidth, rowHeight), headerFill);
        const qsizetype lineCount = page.end - page.first;
        for (qsizetype r = 0; r < lineCount; ++r)
            if (r % 2 == 1)
                painter.fillRect(QRectF(area.left(), top + (r + 1) * rowHeight, tableWidth, rowHeight),
                                 stripeFill);
        const auto cell = [&](double left, double rowTop, int c, const QString& text, const QFont& font,
                              const QFontMetricsF& metrics) {
            const QString fitted = metrics.elidedText(text, Qt::ElideRight, widths[c] - 2 * padX);
            const double x =
                c < nameColumns ? left + padX : left + (widths[c] - metrics.horizontalAdvance(fitted)) / 2;
            painter.setFont(font);
            painter.drawText(QPointF(x, rowTop + padY + metrics.ascent()), fitted);
        };
        painter.setPen(ink);
        double left = area.left();
        for (int c : shown) {
            cell(left, top, c, header[c], bold, boldMetrics);
            for (qsizetype r = page.first; r < page.end; ++r)
                if (c < rows[r].size())
                    cell(left, top + (r - page.first + 1) * rowHeight, c, rows[r][c], fontOf(c),
                         metricsOf(c));
            left += widths[c];
        }

        // The rules: one under each line, one between columns, a heavier one after the names.
        const double bottom = top + (lineCount + 1) * rowHeight;
        painter.setPen(QPen(rule, 0.2 * mm));
        for (qsizetype r = 0; r <= lineCount + 1; ++r)
            painter.drawLine(QPointF(area.left(), top + r * rowHeight),
                             QPointF(area.left() + tableWidth, top + r * rowHeight));
        left = area.left();
        painter.drawLine(QPointF(left, top), QPointF(left, bottom));
        for (int c : shown) {
            left += widths[c];
            painter.setPen(QPen(c == nameColumns - 1 ? ink : rule, (c == nameColumns - 1 ? 0.4 : 0.2) * mm));
            painter.drawLine(QPointF(left, top), QPointF(left, bottom));
        }
    }
    painter.end();
}
