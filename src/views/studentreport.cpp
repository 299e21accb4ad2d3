/*
 * Writes students' assessment sheets, one A4 portrait page per student, either as a PDF file or on
 * a printer. A PageLayout walks down the page and places the header, the skills table, the
 * question tables, the results box, the level legend and a remarks box; without a painter it only
 * measures, which is how fitting finds the settings that make a report fit. One Measures object is
 * shared by all pages of an export, so a text's measure and the fonts of each table scale are
 * computed once. The PDF goes through a save file that is committed only after every page is
 * drawn.
 */
#include "views/studentreport.h"
#include "views/facefont.h"

#include "common/failure.h"
#include "common/prompts.h"
#include "sheetfile/wholefile.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>

namespace {

// The page, in millimetres: A4 portrait with margins a printer can always reach.
constexpr double pageWidth = 210.0;
constexpr double pageHeight = 297.0;
constexpr double sideMargin = 15.0;
constexpr double topMargin = 13.0;
constexpr double bottomMargin = 13.0;
// 210 − 2 × 15 = 180 mm: the width every table and box spans.
constexpr double contentWidth = pageWidth - 2 * sideMargin;
// At 300 dpi one millimetre is 300 / 25.4 ≈ 11.81 device units, the unit PageLayout works in for
// the PDF.
constexpr int resolution = 300; // dots per inch of the PDF's coordinates

constexpr int mostQuestionColumns = 3;     // past three, a question's label has no room left
constexpr double questionGap = 4.0;        // between two question columns
constexpr double widestQuestionTable = 90; // one question column never spreads wider
constexpr double observationsHeight = 25;  // least height worth a box for the teacher's remarks

const QColor ink(0, 0, 0);
const QColor rule(120, 120, 120);
const QColor headerFill(225, 225, 225);
const QColor stripeFill(244, 244, 244);
const QColor softInk(70, 70, 70);

// The tables' texts shrink by `tableScale` when a full sheet needs it; titles and grades do not.
struct Fonts {
    // Only body and bodyBold depend on the scale. At the smallest scale tried, 0.72, the tables'
    // 10.5 pt texts become 7.56 pt.
    explicit Fonts(double tableScale)
        : body(pageFont(10.5 * tableScale)), bodyBold(pageFont(10.5 * tableScale, true)) {}
    QFont title = pageFont(18, true);
    QFont label = pageFont(11);
    QFont labelBold = pageFont(11, true);
    QFont name = pageFont(13, true);
    QFont heading = pageFont(12, true);
    QFont body;
    QFont bodyBold;
    QFont grade = pageFont(14, true);
    QFont note = pageFont(10);
};

// A table column: header, width in device units, alignment of its texts, bold texts.
struct Column {
    QString header;
    double width = 0;
    Qt::Alignment align = Qt::AlignLeft;
    bool bold = false;
};

// How much the page gives up to fit: the question columns, the size of the tables' texts and the
// lines of a description.
struct Fit {
    // Number of side-by-side question tables, from 1 up to mostQuestionColumns.
    int questionColumns = 1;
    // Lines a skill description may take before its last line is cut with an ellipsis.
    int descriptionLines = 3;
    double tableScale = 1.0;
};

// The texts' measures of one export, kept from page to page. A class's sheets repeat the same texts
// (headers, descriptions, question labels, codes, levels) in the same few fonts, and each page is
// laid out several times while it is fitted: measuring a text (shaping it) costs far more than
// drawing it, so each text is measured once per font and width. A font is known by its place in a
// kept set, which also spares resolving a new font's engine for every layout.
class Measures {
public:
    explicit Measures(QPaintDevice& device) : device_(device) {}

    // The fonts of a table scale, made once.
    const Fonts& fonts(double tableScale) {
        // operator[] inserts an empty entry on the first request, which is then filled. The scales
        // are exact values from the list that fitting tries, so the double key matches them
        // exactly. The unique_ptr keeps each Fonts at a fixed address while the map grows.
        std::unique_ptr<Fonts>& kept = fonts_[tableScale];
        if (!kept)
            kept = std::make_unique<Fonts>(tableScale);
        return *kept;
    }
    const QFontMetricsF& metrics(const QFont& font) { return measured(font).metrics; }
    double width(const QFont& font, const QString& s) {
        Measured& m = measured(font);
        if (const auto found = m.widths.find(s); found != m.widths.end())
            return found->second;
        // emplace returns the stored entry, so the width just measured is returned from the cache
        // itself.
        return m.widths.emplace(s, m.metrics.horizontalAdvance(s)).first->second;
    }
    QString elided(const QFont& font, const QString& s, double room) {
        Measured& m = measured(font);
        // Plain elision has no line limit, so its key uses 0 for `most`.
        Key key{s, room, 0};
        if (const auto found = m.elided.find(key); found != m.elided.end())
            return found->second;
        return m.elided.emplace(std::move(key), m.metrics.elidedText(s, Qt::ElideRight, room)).first->second;
    }
    // The lines of `s` broken to `room`, at most `most` of them, the last one cut with an ellipsis.
    QStringList wrapped(const QString& s, const QFont& font, double room, int most) {
        Measured& m = measured(font);
        Key key{s, room, most};
        if (const auto found = m.wrapped.find(key); found != m.wrapped.end())
            return found->second;
        QStringList lines;
        QTextLayout layout(s, font, &device_);
        layout.beginLayout();
        // Each line gets its width before its text range is read, because QTextLayout breaks a
        // line only when its width is set.
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(room);
            // At the last allowed line, the rest of the text from here is joined into one line and
            // elided. With most = 1, the whole text becomes a single cut line.
            if (lines.size() == most - 1) {
                lines << m.metrics.elidedText(s.mid(l.textStart()).simplified(), Qt::ElideRight, room);
                break;
            }
            lines << s.mid(l.textStart(), l.textLength()).trimmed();
        }
        layout.endLayout();
        // Guarantees at least one line, so a cell's line count and row height are never zero.
        if (lines.isEmpty())
            lines << QString();
        return m.wrapped.emplace(std::move(key), std::move(lines)).first->second;
    }

private:
    // A text with the room it is fitted to and, for wrapped texts, the most lines it may take.
    struct Key {
        QString text;
        double room;
        int most;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        // Hashes the text, room and line limit together, so the same text fitted to another width
        // or limit is a separate entry.
        size_t operator()(const Key& k) const { return qHashMulti(0, k.text, k.room, k.most); }
    };
    struct TextHash {
        size_t operator()(const QString& s) const { return qHash(s); }
    };
    struct Measured {
        // The metrics are taken on the export's device, so measures are in the same units as the
        // drawing.
        explicit Measured(const QFont& font, QPaintDevice* device) : metrics(font, device) {}
        QFontMetricsF metrics;
        std::unordered_map<QString, double, TextHash> widths;
        std::unordered_map<Key, QString, KeyHash> elided;
        std::unordered_map<Key, QStringList, KeyHash> wrapped;
    };
    Measured& measured(const QFont& font) {
        // A font is found by its address, not its value. Callers must pass fonts held in a Fonts
        // set kept by this object, and those addresses stay valid as long as the Measures.
        auto found = measured_.find(&font);
        if (found == measured_.end())
            found = measured_.try_emplace(&font, font, &device_).first;
        return found->second;
    }

    QPaintDevice& device_;
    std::map<double, std::unique_ptr<Fonts>> fonts_;
    std::unordered_map<const QFont*, Measured> measured_;
};

// Lays out one student's page; with a painter it also draws it. Coordinates are device units.
class PageLayout {
public:
    // unit_ converts millimetres to device units from the device's vertical resolution. fonts_
    // refers to the set kept in `measures`, which must outlive this layout.
    PageLayout(QPaintDevice& device, Measures& measures, QPainter* painter, const Fit& fit)
        : measures_(measures), painter_(painter), fit_(fit), unit_(device.logicalDpiY() / 25.4),
          fonts_(measures.fonts(fit.tableScale)) {}

    // Lays out the page and returns how far down it reaches, in millimetres.
    double run(const StudentReport& report) {
        // Each run starts from the top margin, so the same PageLayout could be run again. Every
        // section advances y_ by what it takes.
        y_ = mm(topMargin);
        header(report);
        skills(report.skills);
        questions(report.questions);
        results(report);
        legend(report.skills);
        // The height is taken before the remarks box, which only fills the space left over and
        // never makes a page overflow.
        const double used = y_ / unit_;
        observations();
        return used;
    }

private:
    double mm(double millimetres) const { return millimetres * unit_; }
    const QFontMetricsF& metrics(const QFont& font) const { return measures_.metrics(font); }
    double left() const { return mm(sideMargin); }
    double right() const { return mm(pageWidth - sideMargin); }

    // Without a painter nothing is drawn, but every measure and advance still happens. A measuring
    // run therefore reaches exactly as far down as the drawing run.
    void text(const QFont& font, double x, double baseline, const QString& s, const QColor& colour = ink) {
        if (!painter_)
            return;
        painter_->setFont(font);
        painter_->setPen(colour);
        painter_->drawText(QPointF(x, baseline), s);
    }
    // Advances past one line of `font` and returns its baseline.
    double line(const QFont& font) {
        const QFontMetricsF m = metrics(font);
        const double baseline = y_ + m.ascent();
        y_ += m.height();
        return baseline;
    }
    double width(const QFont& font, const QString& s) const { return measures_.width(font, s); }
    QString elided(const QFont& font, const QString& s, double room) const {
        return measures_.elided(font, s, room);
    }

    void header(const StudentReport& report) {
        text(fonts_.title, left(), line(fonts_.title), QStringLiteral("Fiche d'évaluation"));
        y_ += mm(2.5);
        // The activity on the left, the date on the right, on one line.
        const double baseline = line(fonts_.label);
        const QString activity = QStringLiteral("Activité : ");
        text(fonts_.label, left(), baseline, activity);
        const QString date = report.date;
        const double dateWidth = width(fonts_.labelBold, date);
        const QString dateLabel = QStringLiteral("Date : ");
        // The date and its label are aligned to the right margin, the date right-aligned. The
        // activity starts after its label and is elided so that 5 mm stay free before the date
        // label.
        const double dateLeft = right() - dateWidth - width(fonts_.label, dateLabel);
        const double activityLeft = left() + width(fonts_.label, activity);
        text(fonts_.labelBold, activityLeft, baseline,
             elided(fonts_.labelBold, report.activity, dateLeft - activityLeft - mm(5)));
        text(fonts_.label, dateLeft, baseline, dateLabel);
        text(fonts_.labelBold, right() - dateWidth, baseline, date);
        y_ += mm(2);
        if (painter_) {
            painter_->setPen(QPen(ink, mm(0.4)));
            painter_->drawLine(QPointF(left(), y_), QPointF(right(), y_));
        }
        y_ += mm(3);

        // The student, in a light box: name and first name side by side, or one under the other
        // when either is too long for half the box.
        const QFontMetricsF& nameMetrics = metrics(fonts_.name);
        const QString nameLabel = QStringLiteral("Nom : ");
        const QString firstNameLabel = QStringLiteral("Prénom : ");
        const double half = (right() - left()) / 2;
        // The half-box here is 90 mm. Each label plus its name must fit in 84 mm, which keeps 6 mm
        // clear of the other half.
        const bool sideBySide =
            width(fonts_.label, nameLabel) + width(fonts_.name, report.name) <= half - mm(6) &&
            width(fonts_.label, firstNameLabel) + width(fonts_.name, report.firstName) <= half - mm(6);
        // One name line side by side, or two stacked, plus 2 mm of padding above and below.
        const double boxHeight = (sideBySide ? 1 : 2) * nameMetrics.height() + mm(4);
        if (painter_) {
            painter_->setPen(QPen(rule, mm(0.25)));
            painter_->setBrush(stripeFill);
            painter_->drawRoundedRect(QRectF(left(), y_, right() - left(), boxHeight), mm(1.5), mm(1.5));
            painter_->setBrush(Qt::NoBrush);
        }
        const auto field = [&](double x, double baseline, const QString& label, const QString& value) {
            const double valueLeft = x + width(fonts_.label, label);
            text(fonts_.label, x, baseline, label);
            // Each value is elided to end 3 mm before the box's right edge.
            text(fonts_.name, valueLeft, baseline, elided(fonts_.name, value, right() - mm(3) - valueLeft));
        };
        const double nameBaseline = y_ + mm(2) + nameMetrics.ascent();
        field(left() + mm(3), nameBaseline, nameLabel, report.name);
        if (sideBySide)
            field(left() + half, nameBaseline, firstNameLabel, report.firstName);
        else
            field(left() + mm(3), nameBaseline + nameMetrics.height(), firstNameLabel, report.firstName);
        y_ += boxHeight + mm(5);
    }

    void heading(const QString& title) {
        text(fonts_.heading, left(), line(fonts_.heading), title);
        y_ += mm(1.5);
    }

    QStringList wrapped(const QString& s, const QFont& font, double room, int most) const {
        return measures_.wrapped(s, font, room, most);
    }

    // Draws a table whose top is at `top` and left at `x`; returns its bottom.
    double table(double x, double top, const QList<Column>& columns, const QList<QList<QStringList>>& rows) {
        const QFontMetricsF& body = metrics(fonts_.body);
        const double pad = mm(0.9);
        const double padX = mm(1.5);
        double tableWidth = 0;
        for (const Column& c : columns)
            tableWidth += c.width;
        // Draws up to `lines` lines per cell, each elided to the column width less both paddings.
        // It places them left, centred or right-aligned according to the column's alignment.
        const auto cells = [&](double rowTop, const QList<QStringList>& texts, bool headerRow, int lines) {
            double cellLeft = x;
            for (int c = 0; c < columns.size(); ++c) {
                const Column& column = columns[c];
                const QFont& font = headerRow || column.bold ? fonts_.bodyBold : fonts_.body;
                const double room = column.width - 2 * padX;
                const QStringList& cellLines = texts[c];
                for (int i = 0; i < std::min<qsizetype>(cellLines.size(), lines); ++i) {
                    const QString shown = elided(font, cellLines[i], room);
                    const double w = width(font, shown);
                    const double textLeft = column.align & Qt::AlignRight ? cellLeft + column.width - padX - w
                                            : column.align & Qt::AlignHCenter
                                                ? cellLeft + (column.width - w) / 2
                                                : cellLeft + padX;
                    text(font, textLeft, rowTop + pad + body.ascent() + i * body.lineSpacing(), shown);
                }
                cellLeft += column.width;
            }
        };
        const auto rowHeight = [&](int lines) {
            // n lines take n line spacings minus the last leading, plus padding above and below.
            // The header row uses one line.
            return lines * body.lineSpacing() - body.leading() + 2 * pad;
        };

        QList<QStringList> headers;
        for (const Column& c : columns)
            headers << QStringList{c.header};
        double rowTop = top;
        const double headerHeight = rowHeight(1);
        if (painter_)
            painter_->fillRect(QRectF(x, rowTop, tableWidth, headerHeight), headerFill);
        cells(rowTop, headers, true, 1);
        QList<double> lines{rowTop, rowTop + headerHeight};
        rowTop += headerHeight;
        for (int r = 0; r < rows.size(); ++r) {
            // A row is as tall as its cell with the most lines, and at least one line tall.
            int most = 1;
            for (const QStringList& cell : rows[r])
                most = std::max<int>(most, static_cast<int>(cell.size()));
            const double h = rowHeight(most);
            // Odd rows, which are the second, fourth and so on below the header, get the stripe
            // fill.
            if (painter_ && r % 2 == 1)
                painter_->fillRect(QRectF(x, rowTop, tableWidth, h), stripeFill);
            cells(rowTop, rows[r], false, most);
            rowTop += h;
            lines << rowTop;
        }
        // Rules are drawn after every fill, so fills never cover them. There is one horizontal
        // rule per row boundary and one vertical rule at the left and after each column.
        if (painter_) {
            painter_->setPen(QPen(rule, mm(0.2)));
            for (double at : lines)
                painter_->drawLine(QPointF(x, at), QPointF(x + tableWidth, at));
            double at = x;
            painter_->drawLine(QPointF(at, top), QPointF(at, rowTop));
            for (const Column& c : columns) {
                at += c.width;
                painter_->drawLine(QPointF(at, top), QPointF(at, rowTop));
            }
        }
        return rowTop;
    }

    double widest(const QFont& font, const QStringList& texts) const {
        double w = 0;
        for (const QString& s : texts)
            w = std::max(w, width(font, s));
        return w;
    }

    void skills(const QList<ReportSkill>& skills) {
        heading(QStringLiteral("Compétences évaluées"));
        if (skills.isEmpty()) {
            text(fonts_.body, left(), line(fonts_.body), QStringLiteral("Aucune compétence évaluée."),
                 softInk);
            y_ += mm(5);
            return;
        }
        QStringList codes{QStringLiteral("Compétence")}, levels{QStringLiteral("Niveau")};
        for (const ReportSkill& s : skills) {
            codes << s.code;
            levels << s.assessment;
        }
        const double padding = mm(3);
        // The number column is just wide enough for its bold header plus 3 mm. Code and level take
        // at least 22 mm or their widest bold text plus 3 mm. The description gets whatever
        // remains of the 180 mm.
        const double number = width(fonts_.bodyBold, QStringLiteral("N°")) + padding;
        const double code = std::max(mm(22), widest(fonts_.bodyBold, codes) + padding);
        const double level = std::max(mm(22), widest(fonts_.bodyBold, levels) + padding);
        const double description = contentWidth * unit_ - number - code - level;
        const QList<Column> columns{{QStringLiteral("N°"), number, Qt::AlignHCenter, false},
                                    {QStringLiteral("Savoir-faire"), description, Qt::AlignLeft, false},
                                    {QStringLiteral("Compétence"), code, Qt::AlignHCenter, false},
                                    {QStringLiteral("Niveau"), level, Qt::AlignHCenter, true}};
        QList<QList<QStringList>> rows;
        for (const ReportSkill& s : skills)
            rows << QList<QStringList>{
                {QString::number(s.row)},
                wrapped(s.description, fonts_.body, description - mm(3), fit_.descriptionLines),
                {s.code},
                {s.assessment}};
        y_ = table(left(), y_, columns, rows) + mm(5);
    }

    void questions(const QList<ReportQuestion>& questions) {
        heading(QStringLiteral("Questions"));
        if (questions.isEmpty()) {
            text(fonts_.body, left(), line(fonts_.body), QStringLiteral("Aucune question."), softInk);
            y_ += mm(5);
            return;
        }
        // Questions are split into at most questionColumns groups, taken in order. For example, 10
        // questions in 3 columns give ceil(10 / 3) = 4 per group, so groups of 4, 4 and 2.
        const int groups = std::min<int>(fit_.questionColumns, static_cast<int>(questions.size()));
        const int perGroup = static_cast<int>((questions.size() + groups - 1) / groups);
        // Each table is capped at 90 mm. With 2 groups a table is (180 − 4) / 2 = 88 mm wide; with
        // 3 groups it is (180 − 8) / 3 ≈ 57.3 mm.
        const double groupWidth =
            std::min(mm(widestQuestionTable), (mm(contentWidth) - (groups - 1) * mm(questionGap)) / groups);
        QStringList grades{QStringLiteral("Note")}, scales{QStringLiteral("Barème")};
        for (const ReportQuestion& q : questions) {
            grades << q.grade;
            scales << q.scale;
        }
        const double padding = mm(3);
        // The grade and scale columns are at least 12 mm wide. The label column takes the rest of
        // the group's width.
        const double grade = std::max(widest(fonts_.bodyBold, grades) + padding, mm(12));
        const double scale = std::max(widest(fonts_.bodyBold, scales) + padding, mm(12));
        const QList<Column> columns{
            {QStringLiteral("Question"), groupWidth - grade - scale, Qt::AlignLeft, false},
            {QStringLiteral("Note"), grade, Qt::AlignHCenter, true},
            {QStringLiteral("Barème"), scale, Qt::AlignHCenter, false}};
        double bottom = y_;
        for (int g = 0; g < groups; ++g) {
            QList<QList<QStringList>> rows;
            for (qsizetype i = g * perGroup; i < std::min<qsizetype>(questions.size(), (g + 1) * perGroup);
                 ++i)
                rows << QList<QStringList>{{questions[i].label}, {questions[i].grade}, {questions[i].scale}};
            // All group tables start at the same top. The section ends below the tallest one.
            bottom = std::max(bottom, table(left() + g * (groupWidth + mm(questionGap)), y_, columns, rows));
        }
        y_ = bottom + mm(5);
    }

    void results(const StudentReport& report) {
        const QFontMetricsF m = metrics(fonts_.grade);
        // One line of the grade font plus 2 mm of padding above and below.
        const double boxHeight = m.height() + mm(4);
        if (painter_) {
            painter_->setPen(QPen(ink, mm(0.4)));
            painter_->drawRect(QRectF(left(), y_, right() - left(), boxHeight));
        }
        const double baseline = y_ + mm(2) + m.ascent();
        const QString finalLabel = QStringLiteral("Note finale : ");
        text(fonts_.labelBold, left() + mm(3), baseline, finalLabel);
        text(fonts_.grade, left() + mm(3) + width(fonts_.labelBold, finalLabel), baseline,
             report.finalGrade + QStringLiteral(" / 20"));
        const QString average = QStringLiteral("Moyenne de la classe : ");
        const QString averageValue = report.classAverage + QStringLiteral(" / 20");
        const double valueWidth = width(fonts_.labelBold, averageValue);
        // The class average and its label are right-aligned 3 mm inside the box, on the same
        // baseline as the final grade.
        text(fonts_.label, right() - mm(3) - valueWidth - width(fonts_.label, average), baseline, average);
        text(fonts_.labelBold, right() - mm(3) - valueWidth, baseline, averageValue);
        y_ += boxHeight + mm(3);
    }

    void legend(const QList<ReportSkill>& skills) {
        // The legend appears only when at least one listed skill has a row number of 15 or less.
        const bool levels =
            std::any_of(skills.begin(), skills.end(), [](const ReportSkill& s) { return s.row <= 15; });
        if (!levels)
            return;
        text(fonts_.note, left(), line(fonts_.note),
             QStringLiteral("Niveaux : TA totalement acquis, PA partiellement acquis, NA non acquis."),
             softInk);
        y_ += mm(3);
    }

    // What room is left becomes a box for the teacher's remarks.
    void observations() {
        const double bottom = mm(pageHeight - bottomMargin);
        // Less than 25 mm left above the bottom margin means no remarks box at all. Otherwise the
        // box reaches down to the bottom margin.
        if (bottom - y_ < mm(observationsHeight))
            return;
        if (painter_) {
            painter_->setPen(QPen(rule, mm(0.25)));
            painter_->drawRect(QRectF(left(), y_, right() - left(), bottom - y_));
        }
        text(fonts_.label, left() + mm(3), y_ + mm(2) + metrics(fonts_.label).ascent(),
             QStringLiteral("Observations :"), softInk);
    }

    Measures& measures_;
    QPainter* painter_;
    Fit fit_;
    double unit_; // device units per millimetre
    const Fonts& fonts_;
    double y_ = 0;
};

// The most readable way to fit a report on its page: whole descriptions first, then the fewest
// question columns, then the largest texts; descriptions are cut only when nothing else fits, and
// the last try stands when nothing fits at all.
Fit fitting(QPaintDevice& device, Measures& measures, const StudentReport& report) {
    // 297 − 13 = 284 mm: how far down a layout may reach.
    const double room = pageHeight - bottomMargin;
    Fit fit;
    // The loops nest so that description lines change last, then text scale, then question
    // columns. Every column count is tried at full size with whole descriptions before anything
    // shrinks.
    for (int lines : {3, 2, 1})
        for (double scale : {1.0, 0.9, 0.8, 0.72})
            for (int columns = 1; columns <= mostQuestionColumns; ++columns) {
                // fit is assigned before it is tested, so when no try fits, the last one (3
                // columns, 1 line, scale 0.72) is returned.
                fit = {columns, lines, scale};
                if (PageLayout(device, measures, nullptr, fit).run(report) <= room)
                    return fit;
            }
    return fit;
}

} // namespace

namespace {

// `step` is "créé" or "écrit"; `error` the file's error text.
[[noreturn]] void notexported(const QString& path, const QString& step, const QString& error) {
    // Builds the message from the file's error text through filefailure's reason and advice.
    const FileFailure failure = filefailure(error);
    throw Failure(QStringLiteral("le fichier « %1 » n'a pas pu être %2 : %3. Les fiches élèves ne sont pas "
                                 "exportées (un fichier existant reste tel qu'il était) : %4.")
                      .arg(path, step, failure.reason, failure.advice));
}

} // namespace

void writestudentreports(const QString& path, const QList<StudentReport>& reports,
                         const ReportProgress& progress) {
    // Writing goes to a QSaveFile. Any exception before commitwhole leaves it uncommitted, so an
    // existing file at `path` is not replaced.
    QSaveFile file(path);
    // A nonempty error text means the file could not be opened, and nothing is written.
    if (const QString error = openwhole(file); !error.isEmpty())
        notexported(path, QStringLiteral("créé"), error);
    QPdfWriter writer(&file);
    // A4 portrait with zero page margins places the layout's origin at the paper's corner;
    // PageLayout applies its own margins in millimetres.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(resolution);
    writer.setCreator(QStringLiteral("Grille"));
    // The title names the first report's activity. An empty list sets no title and lays out no
    // page.
    if (!reports.isEmpty())
        writer.setTitle(QStringLiteral("Fiches d'évaluation – %1").arg(reports.constFirst().activity));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Failure(QStringLiteral("le fichier « %1 » n'a pas pu être écrit").arg(path));
    painter.setRenderHint(QPainter::Antialiasing);
    // One Measures for the whole export, so every page after the first reuses the measures and
    // fonts already made.
    Measures measures(writer);
    const int count = static_cast<int>(reports.size());
    for (int i = 0; i < count; ++i) {
        // Progress is reported before each page, counting from 1 up to the number of reports.
        if (progress)
            progress(i + 1, count);
        if (i > 0)
            writer.newPage();
        // Each report gets its own fit: it is measured first through painter-less layouts, then
        // drawn with the settings found.
        PageLayout(writer, measures, &painter, fitting(writer, measures, reports[i])).run(reports[i]);
    }
    painter.end();
    // Only a successful commit puts the finished PDF in place. A commit error throws with the step
    // "écrit".
    if (const QString error = commitwhole(file); !error.isEmpty())
        notexported(path, QStringLiteral("écrit"), error);
}

void printstudentreport(Prompts& prompts, const StudentReport& report) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("Fiche d'évaluation – %1 %2").arg(report.name, report.firstName));
    // A cancelled print dialog prints nothing.
    if (!prompts.print(printer))
        return;
    // The page's own margins are measured from the paper's edge, as on the PDF.
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        throw Failure(
            QStringLiteral("la fiche n'est pas imprimée : l'impression n'a pas pu commencer sur "
                           "l'imprimante choisie. Vérifiez l'imprimante, puis imprimez à nouveau."));
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF paper = printer.paperRect(QPrinter::DevicePixel).size();
    const double unit = printer.logicalDpiY() / 25.4;
    // Shrinks the page, never enlarges it, when the paper is smaller than A4. On Letter paper,
    // 215.9 × 279.4 mm, the height gives 279.4 / 297 ≈ 0.94, which becomes the scale.
    const double scale =
        std::min({1.0, paper.width() / (pageWidth * unit), paper.height() / (pageHeight * unit)});
    painter.scale(scale, scale);
    Measures measures(printer);
    // The fit is measured on the printer itself, at its resolution. The painter's scale then
    // shrinks the drawing as a whole.
    PageLayout(printer, measures, &painter, fitting(printer, measures, report)).run(report);
    painter.end();
}
