/*
 * Turns a student's year summary into a one-page A4 PDF and shows the same table in a window.
 * SummaryPage takes its header and rows from summaryheader and summaryrows, measures them on the
 * PDF writer, and draws them through the same layout code it measured with. fitting tries text
 * scales and orientations until a page fits its margins. writeyearsummary writes the PDF through a
 * QSaveFile and throws a Failure when the file cannot be opened, drawn or committed.
 * YearSummaryView keeps the summary given to montrer, which exporterpdf later writes, so montrer
 * must come first.
 */
#include "views/yearsummary.h"

#include "common/failure.h"
#include "common/guard.h"
#include "common/prompts.h"
#include "db/report.h"
#include "sheetfile/wholefile.h"
#include "views/facefont.h"

#include <QDate>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

// ---- the page ------------------------------------------------------------------------------------

// A4 in millimetres, with margins a printer can always reach.
constexpr double shortSide = 210.0;
constexpr double longSide = 297.0;
constexpr double margin = 12.0;
// With 300 dots per inch, dots(25.4) is 300, and the 12 mm margin is about 141.7 dots.
constexpr int resolution = 300; // dots per inch of the PDF's coordinates

const QColor ink(0, 0, 0);
const QColor rule(120, 120, 120);
const QColor headerFill(225, 225, 225);
const QColor stripeFill(244, 244, 244);
const QColor yearFill(232, 238, 246); // the year's columns: latest level and count
const QColor softInk(70, 70, 70);

double dots(double millimetres) {
    return millimetres * resolution / 25.4;
}

// One page laid out for an orientation and a size of the table's texts: measured when made, drawn
// by draw() exactly as measured.
class SummaryPage {
public:
    // Only the table fonts and the padding follow `scale`; the title, name and date lines in
    // layout() keep fixed sizes. Each column is measured with the bold font, so it is wide enough
    // for any of its cells.
    SummaryPage(QPaintDevice& device, const YearSummary& summary, QPageLayout::Orientation orientation,
                double scale)
        : device_(device), summary_(summary), orientation_(orientation), body_(pageFont(10 * scale)),
          bodyBold_(pageFont(10 * scale, true)), note_(pageFont(9.5 * scale, false, true)),
          header_(summaryheader(summary)), rows_(summaryrows(summary)) {
        const QFontMetricsF bodyMetrics(body_, &device_);
        const QFontMetricsF boldMetrics(bodyBold_, &device_);
        padding_ = dots(1.6 * scale);
        // A row is one bold line high plus 1.6 mm (times the scale) of space.
        rowHeight_ = boldMetrics.height() + dots(1.6 * scale);
        // A row shorter than the header gives empty strings through value(c), so a missing cell
        // measures as zero width.
        for (qsizetype c = 0; c < header_.size(); ++c) {
            double widest = boldMetrics.horizontalAdvance(header_[c]);
            for (const QStringList& row : rows_)
                widest = std::max(widest, boldMetrics.horizontalAdvance(row.value(c)));
            // For example, a widest text of 200 dots at scale 1 gives 200 + 2 × 18.9 ≈ 237.8 dots.
            widths_ << widest + 2 * padding_;
        }
    }

    QPageLayout::Orientation orientation() const { return orientation_; }
    // Portrait is 2480 dots wide (210 mm) and landscape 3508 dots wide (297 mm); pageHeight swaps
    // them.
    double pageWidth() const { return dots(orientation_ == QPageLayout::Portrait ? shortSide : longSide); }
    double pageHeight() const { return dots(orientation_ == QPageLayout::Portrait ? longSide : shortSide); }
    double contentWidth() const { return pageWidth() - 2 * dots(margin); }
    double tableWidth() const { return std::accumulate(widths_.begin(), widths_.end(), 0.0); }

    // Whether everything lies within the margins.
    bool fits() const {
        // The height comes from running layout without a painter. Only the table is checked for
        // width, because the note lines wrap within the content width.
        return tableWidth() <= contentWidth() && layout(nullptr) <= pageHeight() - dots(margin);
    }

    // Drawing goes through the same layout() as measuring, so the drawn page ends where fits()
    // measured.
    void draw(QPainter& painter) const { layout(&painter); }

private:
    // Lays the page out from its top, drawing when `painter` is given; returns where it ends.
    double layout(QPainter* painter) const {
        const double left = dots(margin);
        double y = dots(margin);
        y = textLine(painter, pageFont(16, true), QStringLiteral("Bilan de l'élève"), left, y);
        // The name is written as in the window's title label: surname, then first name when there
        // is one.
        const QString who = summary_.firstName.isEmpty()
                                ? summary_.name
                                : summary_.name + QLatin1Char(' ') + summary_.firstName;
        y = textLine(painter, pageFont(13, true), who, left, y + dots(1));
        y = textLine(painter, pageFont(9.5),
                     QStringLiteral("Édité le %1").arg(reportdate(QDate::currentDate())), left, y + dots(1));
        y += dots(5);
        y = table(painter, left, y);
        y += dots(4);
        for (const QString& line : summary_.unknown)
            y = textBlock(painter, note_, line, left, y) + dots(1);
        return y;
    }

    double textLine(QPainter* painter, const QFont& font, const QString& text, double x, double y) const {
        const QFontMetricsF metrics(font, &device_);
        if (painter) {
            painter->setFont(font);
            painter->setPen(ink);
            // The text is drawn on its baseline, at the top `y` plus the font's ascent; the next
            // line starts one font height lower.
            painter->drawText(QPointF(x, y + metrics.ascent()), text);
        }
        return y + metrics.height();
    }

    double textBlock(QPainter* painter, const QFont& font, const QString& text, double x, double y) const {
        const QFontMetricsF metrics(font, &device_);
        // The page height only bounds the wrapping here; boundingRect gives the height the wrapped
        // text really takes.
        const QRectF room(x, y, contentWidth(), pageHeight());
        const QRectF used = metrics.boundingRect(room, Qt::TextWordWrap, text);
        if (painter) {
            painter->setFont(font);
            painter->setPen(softInk);
            painter->drawText(room, Qt::TextWordWrap, text);
        }
        return y + used.height();
    }

    double table(QPainter* painter, double left, double top) const {
        const qsizetype columns = header_.size();
        // The header row plus one row per entry. When measuring, the table's height is all that is
        // needed, so the method returns before any drawing.
        const double bottom = top + rowHeight_ * static_cast<double>(rows_.size() + 1);
        if (!painter)
            return bottom;
        const double right = left + tableWidth();
        const auto cellRect = [&](qsizetype column, double y) {
            // A cell's left edge is the sum of the widths of the columns before it.
            const double x = left + std::accumulate(widths_.begin(), widths_.begin() + column, 0.0);
            return QRectF(x, y, widths_[column], rowHeight_);
        };
        painter->setPen(Qt::NoPen);
        painter->setBrush(headerFill);
        painter->drawRect(QRectF(left, top, tableWidth(), rowHeight_));
        for (qsizetype r = 0; r < rows_.size(); ++r) {
            const double y = top + rowHeight_ * static_cast<double>(r + 1);
            // Every second data row is shaded, starting with the second one.
            if (r % 2 == 1) {
                painter->setBrush(stripeFill);
                painter->drawRect(QRectF(left, y, tableWidth(), rowHeight_));
            }
            painter->setBrush(yearFill);
            // The last two columns, the year's latest level and count, get their own tint on every
            // data row.
            painter->drawRect(cellRect(columns - 2, y).united(cellRect(columns - 1, y)));
        }
        painter->setBrush(Qt::NoBrush);
        const auto write = [&](const QString& text, qsizetype column, double y, const QFont& font) {
            painter->setFont(font);
            painter->setPen(ink);
            const QRectF cell = cellRect(column, y).adjusted(padding_, 0, -padding_, 0);
            painter->drawText(cell, (column == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter,
                              text);
        };
        for (qsizetype c = 0; c < columns; ++c)
            write(header_[c], c, top, bodyBold_);
        for (qsizetype r = 0; r < rows_.size(); ++r) {
            // The last row holds the final grades: it is bold throughout, as are the first column
            // and the two year columns in every row.
            const bool grades = r == rows_.size() - 1;
            const double y = top + rowHeight_ * static_cast<double>(r + 1);
            for (qsizetype c = 0; c < columns; ++c)
                write(rows_[r].value(c), c, y, grades || c == 0 || c >= columns - 2 ? bodyBold_ : body_);
        }
        // Rules: around the table and between cells; a stronger one above the final grades.
        painter->setPen(QPen(rule, dots(0.2)));
        // There are rows_.size() + 2 horizontal rules: the top, one under the header, and one
        // under each data row.
        for (qsizetype r = 0; r <= rows_.size() + 1; ++r) {
            const double y = top + rowHeight_ * static_cast<double>(r);
            painter->drawLine(QPointF(left, y), QPointF(right, y));
        }
        double x = left;
        painter->drawLine(QPointF(x, top), QPointF(x, bottom));
        for (const double width : widths_) {
            x += width;
            painter->drawLine(QPointF(x, top), QPointF(x, bottom));
        }
        painter->setPen(QPen(ink, dots(0.45)));
        // The stronger, thicker rule lies on the top edge of the last row.
        const double gradesTop = bottom - rowHeight_;
        painter->drawLine(QPointF(left, gradesTop), QPointF(right, gradesTop));
        return bottom;
    }

    QPaintDevice& device_;
    const YearSummary& summary_;
    QPageLayout::Orientation orientation_;
    QFont body_;
    QFont bodyBold_;
    QFont note_;
    QStringList header_;
    QList<QStringList> rows_;
    QList<double> widths_;
    double padding_ = 0;
    double rowHeight_ = 0;
};

// Upright at full size when it fits; else turned, then smaller texts, upright before turned at
// each size. The smallest size is used when nothing fits.
SummaryPage fitting(QPaintDevice& device, const YearSummary& summary) {
    // The scale drops in steps of 0.05 while it stays above 0.4. If no page fits, the landscape
    // page at 0.4 is returned even though it overflows.
    for (double scale = 1.0; scale > 0.4; scale -= 0.05)
        for (const auto orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
            SummaryPage page(device, summary, orientation, scale);
            if (page.fits())
                return page;
        }
    return SummaryPage(device, summary, QPageLayout::Landscape, 0.4);
}

// `step` is "créé" or "écrit"; `error` the file's error text.
[[noreturn]] void notexported(const QString& path, const QString& step, const QString& error) {
    // filefailure splits the file error into a reason and a piece of advice, and both go into the
    // message.
    const FileFailure failure = filefailure(error);
    throw Failure(QStringLiteral("le fichier « %1 » n'a pas pu être %2 : %3. Le bilan de l'élève n'est pas "
                                 "exporté (un fichier existant reste tel qu'il était) : %4.")
                      .arg(path, step, failure.reason, failure.advice));
}

// A file name the student's surname can give on any system: letters, digits and dashes.
QString filepart(const QString& name) {
    // For example, " Le Gall " gives "Le-Gall". A name with nothing left after trimming gives
    // "eleve".
    QString part;
    for (const QChar ch : name.trimmed())
        part += ch.isLetterOrNumber() ? ch : QLatin1Char('-');
    return part.isEmpty() ? QStringLiteral("eleve") : part;
}

} // namespace

void writeyearsummary(const QString& path, const YearSummary& summary) {
    // A failure to open throws before any PDF writer exists; the commit at the end is what makes
    // the file appear.
    QSaveFile file(path);
    if (const QString error = openwhole(file); !error.isEmpty())
        notexported(path, QStringLiteral("créé"), error);
    QPdfWriter writer(&file);
    writer.setResolution(resolution);
    writer.setCreator(QStringLiteral("Grille"));
    writer.setTitle(QStringLiteral("Bilan de l'élève – %1").arg(summary.name));
    // Measured on the writer before its page is set: the fonts measure the same on either page.
    const SummaryPage page = fitting(writer, summary);
    // The page has no printer margins because SummaryPage keeps its own 12 mm margins in dots.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), page.orientation(), QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    // A painter that cannot start throws with the save file's error text.
    if (!painter.begin(&writer))
        notexported(path, QStringLiteral("écrit"), file.errorString());
    page.draw(painter);
    painter.end();
    // Only a successful commit puts the file at `path`.
    if (const QString error = commitwhole(file); !error.isEmpty())
        notexported(path, QStringLiteral("écrit"), error);
}

// ---- the window ----------------------------------------------------------------------------------

YearSummaryView::YearSummaryView(Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Window), prompts_(prompts) {
    setObjectName(QStringLiteral("FormBilan"));
    setWindowTitle(QStringLiteral("Bilan de l'élève"));
    setFont(faceFont());

    // Each control gets its layout name as object name and accessible description, plus a French
    // accessible name.
    const auto named = [](QWidget* widget, const QString& name, const QString& accessibleName) {
        widget->setObjectName(name);
        widget->setAccessibleDescription(name);
        widget->setAccessibleName(accessibleName);
    };
    LabelEleve = new QLabel(this);
    named(LabelEleve, QStringLiteral("LabelEleve"), QStringLiteral("Élève"));
    QFont bold = LabelEleve->font();
    bold.setBold(true);
    // The window's face may be sized in pixels or in points.
    if (bold.pixelSize() > 0)
        bold.setPixelSize(bold.pixelSize() * 6 / 5);
    else
        bold.setPointSizeF(bold.pointSizeF() * 1.2);
    LabelEleve->setFont(bold);

    TableBilan = new QTableWidget(this);
    named(TableBilan, QStringLiteral("TableBilan"), QStringLiteral("Compétences de l'élève par activité"));
    TableBilan->verticalHeader()->hide();
    // The table is read-only; contiguous selection still allows a block of cells to be picked.
    TableBilan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableBilan->setSelectionMode(QAbstractItemView::ContiguousSelection);
    TableBilan->horizontalHeader()->setSectionsClickable(false);
    TableBilan->setWordWrap(false);

    LabelInconnues = new QLabel(this);
    named(LabelInconnues, QStringLiteral("LabelInconnues"), QStringLiteral("Compétences inconnues"));
    LabelInconnues->setWordWrap(true);

    LabelExport = new QLabel(this);
    named(LabelExport, QStringLiteral("LabelExport"), QStringLiteral("Export"));

    ButtonPdf = new QPushButton(QStringLiteral("Exporter en PDF…"), this);
    named(ButtonPdf, QStringLiteral("ButtonPdf"), QStringLiteral("Exporter en PDF…"));
    connect(ButtonPdf, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { exporterpdf(); }); });

    auto* commands = new QHBoxLayout;
    commands->addWidget(LabelExport, 1);
    commands->addWidget(ButtonPdf);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelEleve);
    layout->addWidget(TableBilan, 1);
    layout->addWidget(LabelInconnues);
    layout->addLayout(commands);
}

void YearSummaryView::montrer(const YearSummary& summary) {
    // The copy kept here is what exporterpdf writes. Clearing the export label drops the message
    // left by an earlier student's export.
    summary_ = summary;
    LabelEleve->setText(summary.firstName.isEmpty() ? summary.name
                                                    : summary.name + QLatin1Char(' ') + summary.firstName);
    LabelExport->clear();
    const QStringList header = summaryheader(summary);
    const QList<QStringList> rows = summaryrows(summary);
    // clear() removes the items and the header labels, then the sizes and labels are set again
    // from the new summary.
    TableBilan->clear();
    TableBilan->setColumnCount(static_cast<int>(header.size()));
    TableBilan->setRowCount(static_cast<int>(rows.size()));
    TableBilan->setHorizontalHeaderLabels(header);
    QFont bold = TableBilan->font();
    bold.setBold(true);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < header.size(); ++c) {
            auto* item = new QTableWidgetItem(rows[r].value(c));
            item->setTextAlignment((c == 0 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
            // In the window, only the first column and the final grades row are bold; the PDF also
            // bolds the two year columns.
            if (c == 0 || r == rows.size() - 1)
                item->setFont(bold);
            TableBilan->setItem(r, c, item);
        }
    TableBilan->resizeColumnsToContents();
    LabelInconnues->setText(summary.unknown.join(QLatin1Char('\n')));
    LabelInconnues->setVisible(!summary.unknown.isEmpty());

    // As wide as the table, within reason: a wider table scrolls.
    int width = TableBilan->frameWidth() * 2 + 24;
    for (int c = 0; c < TableBilan->columnCount(); ++c)
        width += TableBilan->columnWidth(c);
    int height = TableBilan->horizontalHeader()->height() + TableBilan->frameWidth() * 2 + 24;
    for (int r = 0; r < TableBilan->rowCount(); ++r)
        height += TableBilan->rowHeight(r);
    // The extra 120 px leave room for the name label, the unknown list and the export row under
    // the table.
    resize(std::clamp(width, 420, 1200), std::clamp(height + 120, 260, 800));
}

void YearSummaryView::exporterpdf() {
    const FileDialog dialog{QStringLiteral("SaveDialogBilan"), QStringLiteral("Exporter le bilan de l'élève"),
                            QStringLiteral("document PDF (*.pdf)"), QStringLiteral("pdf"),
                            QStringLiteral("bilan-%1.pdf").arg(filepart(summary_.name))};
    const QString path = prompts_.saveFile(dialog);
    // An empty path means the dialog was cancelled, so nothing is written.
    if (path.isEmpty())
        return;
    // A thrown Failure reaches showingFailures, so the export label keeps its earlier text.
    writeyearsummary(path, summary_);
    LabelExport->setText(QStringLiteral("Bilan exporté dans %1").arg(QFileInfo(path).fileName()));
}
