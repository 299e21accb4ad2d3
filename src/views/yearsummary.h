#pragma once

#include "db/yearsummary.h"

#include <QWidget>

class Prompts;
class QLabel;
class QPushButton;
class QTableWidget;

// « Bilan de l'élève » : a student's competences across the activities of the year, as a table
// (competence code × activity), with the final grade of every activity and, for each code, the
// latest level and how many times it was assessed; « Exporter en PDF… » writes the same on a page.
class YearSummaryView : public QWidget {
public:
    explicit YearSummaryView(Prompts& prompts, QWidget* parent = nullptr);

    // Shows `summary` in place of what was shown.
    void montrer(const YearSummary& summary);
    const YearSummary& summary() const { return summary_; }

    // « Exporter en PDF… »: asks for a file and writes the summary's page there.
    void exporterpdf();

    QLabel* LabelEleve = nullptr; // the student's name
    QTableWidget* TableBilan = nullptr;
    QLabel* LabelInconnues = nullptr; // the activities whose competences are unknown
    QPushButton* ButtonPdf = nullptr; // « Exporter en PDF… »
    QLabel* LabelExport = nullptr;    // says where the last export went

private:
    Prompts& prompts_;
    YearSummary summary_;
};

// Writes the summary on one A4 page at `path`, turned landscape when its table is too wide for the
// page upright, its texts made smaller only as far as the page needs. The file is replaced only
// once whole, and left as it was otherwise; throws Failure with a French message saying why and
// what to do when it cannot be written.
void writeyearsummary(const QString& path, const YearSummary& summary);
