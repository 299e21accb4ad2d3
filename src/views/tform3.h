#pragma once

#include "views/statistics.h"

#include <QWidget>

class Prompts;
class QBarCategoryAxis;
class QBarSeries;
class QBarSet;
class QChartView;
class QPushButton;
class QValueAxis;

// The statistics window: bar charts per question and per skill row. Created hidden at start-up and
// shown by the main window's "statistiques" command.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(Prompts& prompts, QWidget* parent = nullptr);

    // --- controls, by their layout names -------------------------------------------------------
    QChartView* Chart1 = nullptr;   // "statistiques sur les questions"
    QChartView* Chart2 = nullptr;   // "Statistiques sur les compétences"
    QPushButton* Button1 = nullptr; // "Imprimer Histogramme": prints Chart1
    QPushButton* Button2 = nullptr; // "Imprimer Histogramme": prints Chart2
    // The bar series: the class mean (red), minimum (blue) and maximum (green) of each question,
    // side by side under the question's label; the success rate of each skill row (blue).
    QBarSet* Series1 = nullptr;
    QBarSet* Series2 = nullptr;
    QBarSet* Series3 = nullptr;
    QBarSet* Series4 = nullptr;

    // Computes the statistics of the contents statement's rows on the sheet's structure and
    // refills both charts. A conversion failure is thrown before any chart changes.
    void remplirstat(const QList<QStringList>& rows, const SheetSnapshot& sheet);
    static float poidsniveau(const QString& level) { return ::poidsniveau(level); }

    // The bars' labels as the category axes show them.
    QStringList questionLabels() const;
    QStringList skillLabels() const;

    // Refills both charts with computed statistics.
    void showstatistics(const Statistics& statistics);

    void imprim();
    void imprimhisto();

private:
    Prompts& prompts_;
    QBarSeries* questionSeries_ = nullptr;
    QBarSeries* skillSeries_ = nullptr;
    QBarCategoryAxis* questionAxis_ = nullptr;
    QBarCategoryAxis* skillAxis_ = nullptr;
    QValueAxis* questionValues_ = nullptr;
    QValueAxis* skillValues_ = nullptr;
};
