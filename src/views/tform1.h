#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class Prompts;
class QLabel;
class QPushButton;
class QTableWidget;
class TPrintDIB;

// The database contents window: the whole activity table as a grid. Created hidden at start-up and
// shown by the main window's "Donnée" command.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Prompts& prompts, QWidget* parent = nullptr);

    // --- controls, by their layout names -------------------------------------------------------
    QLabel* Label1 = nullptr; // title line
    // Row 0 holds the column names, shown as the fixed header line; rows 1.. the students, at
    // least 40 rows, as many as the table has. The columns Nom and Prenom stay in view while the
    // others scroll sideways.
    QTableWidget* StringGrid1 = nullptr;
    QPushButton* Button1 = nullptr; // "Imprimez feuille"
    QPushButton* Button2 = nullptr; // « Imprimer la liste de la classe… »
    TPrintDIB* printDIB = nullptr;

    static constexpr int gridColumns = 66;
    static constexpr int gridRows = 41; // the header and 40 data rows, as the window starts

    // Empties the data rows and copies every row of the contents statement's result into the grid
    // (which grows to hold them all, and keeps at least 40 data rows).
    void remplirtableau(const QList<QStringList>& rows);
    // The title line: "l'intitulé du tp est " and the activity name.
    void afficherintitule(const QString& activity);
    // Prints the window's image on one page.
    void impression();
    // Prints every student row of the grid as text, on as many A4 landscape pages as it needs, the
    // header line and the names repeated on each page.
    void imprimerliste();

    // Sizes every column to its header and its longest text, 40 pixels at least.
    void fitcolumns();

private:
    Prompts& prompts_;
};
