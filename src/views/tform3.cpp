#include "views/tform3.h"

#include "common/guard.h"
#include "views/facefont.h"
#include "views/printing.h"
#include "views/screenfit.h"
#include "views/widgetfactory.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLocale>
#include <QPushButton>
#include <QValueAxis>

#include <algorithm>

namespace {

QBarSet* barSet(const QString& name, const QString& legend, QColor colour) {
    auto* set = new QBarSet(legend);
    set->setObjectName(name);
    set->setColor(colour);
    set->setBorderColor(colour);
    set->setLabelColor(Qt::black);
    return set;
}

// A bar series with its value shown above every bar, in the user's number format.
QBarSeries* barSeries(QChart* chart, const QList<QBarSet*>& sets) {
    auto* series = new QBarSeries;
    series->append(sets);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(4);
    chart->addSeries(series);
    return series;
}

QChartView* chartView(QWidget* parent, const QString& name, const QString& title, QRect place) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->setLocalizeNumbers(true);
    chart->setLocale(QLocale());
    auto* view = namedAt(new QChartView(chart, parent), name, place);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// The chart lays itself out again after every change of a set: only the values that differ are
// replaced, and a set of another length is refilled in one go.
void setValues(QBarSet* set, const QList<Bar>& bars) {
    QList<qreal> values;
    values.reserve(bars.size());
    for (const Bar& bar : bars)
        values << bar.value;
    if (set->count() == values.size()) {
        for (qsizetype i = 0; i < values.size(); ++i)
            if (set->at(i) != values[i])
                set->replace(i, values[i]);
        return;
    }
    set->remove(0, set->count());
    set->append(values);
}

// Category labels must differ from one another and be non-null: an empty or repeated label gets
// trailing blanks, which look the same.
QStringList distinctLabels(const QList<Bar>& bars) {
    QStringList labels;
    for (const Bar& bar : bars) {
        QString label = bar.label.isEmpty() ? QStringLiteral(" ") : bar.label;
        while (labels.contains(label))
            label += QLatin1Char(' ');
        labels << label;
    }
    return labels;
}

// Room above the highest bar for its value label; the zero line always shows.
void fitRange(QValueAxis* axis, const QList<QList<Bar>>& series, double least) {
    double low = 0, high = least;
    for (const QList<Bar>& bars : series)
        for (const Bar& bar : bars) {
            low = std::min(low, bar.value);
            high = std::max(high, bar.value);
        }
    // The nice range is worked out on an axis of no chart, so that the chart is laid out once.
    QValueAxis nice;
    nice.setTickCount(axis->tickCount());
    nice.setRange(low, high * 1.15);
    nice.applyNiceNumbers();
    axis->setTickCount(nice.tickCount());
    axis->setRange(nice.min(), nice.max());
}

} // namespace

TForm3::TForm3(Prompts& prompts, QWidget* parent) : QWidget(parent, Qt::Window), prompts_(prompts) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Statistiques"));
    setFont(faceFont());
    setFixedSize(1143, 741);

    Chart1 = chartView(this, QStringLiteral("Chart1"), QStringLiteral("statistiques sur les questions"),
                       {8, 56, 1113, 250});
    Series1 = barSet(QStringLiteral("Series1"), QStringLiteral("moyenne"), QColor(255, 0, 0));
    Series2 = barSet(QStringLiteral("Series2"), QStringLiteral("min"), QColor(0, 0, 255));
    Series3 = barSet(QStringLiteral("Series3"), QStringLiteral("max"), QColor(0, 128, 0));
    questionSeries_ = barSeries(Chart1->chart(), {Series1, Series2, Series3});
    questionSeries_->setObjectName(QStringLiteral("questions"));

    Chart2 = chartView(this, QStringLiteral("Chart2"), QStringLiteral("Statistiques sur les compétences"),
                       {8, 368, 1113, 305});
    Series4 = barSet(QStringLiteral("Series4"), QStringLiteral("%"), QColor(0, 0, 255));
    skillSeries_ = barSeries(Chart2->chart(), {Series4});
    skillSeries_->setObjectName(QStringLiteral("competences"));
    Chart2->chart()->legend()->hide();

    const auto axes = [](QChart* chart, QBarSeries* series, QBarCategoryAxis*& x, QValueAxis*& y) {
        x = new QBarCategoryAxis;
        y = new QValueAxis;
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    axes(Chart1->chart(), questionSeries_, questionAxis_, questionValues_);
    axes(Chart2->chart(), skillSeries_, skillAxis_, skillValues_);
    questionValues_->setRange(0, 20);
    // The skill rows are success rates: the axis reads 0 to 100 percent, every 20.
    skillValues_->setRange(0, 100);
    skillValues_->setTickCount(6);
    skillValues_->setLabelFormat(QStringLiteral("%.0f %"));

    Button1 = pushButton(this, QStringLiteral("Button1"), QStringLiteral("Imprimer Histogramme"),
                         {952, 25, 145, 25});
    Button2 = pushButton(this, QStringLiteral("Button2"), QStringLiteral("Imprimer Histogramme"),
                         {952, 337, 145, 25});
    // Both show the same caption: a screen reader says which chart each prints.
    spoken(Button1, QStringLiteral("Imprimer l'histogramme des questions"));
    spoken(Button2, QStringLiteral("Imprimer l'histogramme des compétences"));
    for (QChartView* chart : {Chart1, Chart2}) {
        // The view takes the focus through its drawing area: both say which chart it is.
        spoken(chart, QStringLiteral("Histogramme : ") + chart->chart()->title());
        spoken(chart->viewport(), chart->accessibleName());
    }
    connect(Button1, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { imprim(); }); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { showingFailures(prompts_, [this] { imprimhisto(); }); });
    // A screen too small for the window: it fits the screen and its content scrolls.
    ScreenFit::around(*this);
}

void TForm3::remplirstat(const QList<QStringList>& rows, const SheetSnapshot& sheet) {
    showstatistics(computestatistics(rows, sheet));
}

void TForm3::showstatistics(const Statistics& statistics) {
    setValues(Series4, statistics.skills);
    skillAxis_->setCategories(distinctLabels(statistics.skills));
    // A rate stays on its 0 to 100 axis; grades above their scale can give more, and then the
    // axis runs far enough to show the whole bar.
    double lowest = 0, highest = 100;
    for (const Bar& bar : statistics.skills) {
        lowest = std::min(lowest, bar.value);
        highest = std::max(highest, bar.value);
    }
    if (lowest < 0 || highest > 100)
        fitRange(skillValues_, {statistics.skills}, 100);
    else if (skillValues_->min() != 0 || skillValues_->max() != 100 || skillValues_->tickCount() != 6) {
        skillValues_->setTickCount(6);
        skillValues_->setRange(0, 100);
    }

    setValues(Series1, statistics.means);
    setValues(Series2, statistics.minima);
    setValues(Series3, statistics.maxima);
    questionAxis_->setCategories(distinctLabels(statistics.means));
    fitRange(questionValues_, {statistics.means, statistics.minima, statistics.maxima}, 1);
}

QStringList TForm3::questionLabels() const {
    return questionAxis_->categories();
}

QStringList TForm3::skillLabels() const {
    return skillAxis_->categories();
}

void TForm3::imprim() {
    printchart(prompts_, *Chart1);
}

void TForm3::imprimhisto() {
    printchart(prompts_, *Chart2);
}
