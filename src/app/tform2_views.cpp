// The main window's views: the contents window, the class average, the statistics and printing.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "views/printing.h"
#include "views/statistics.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>

void TForm2::tableau() {
    const QString table = activityTable();
    const ResultRows rows =
        executerequete(contentsstatement(table), Reporting::Query,
                       QStringLiteral("le contenu de l'activité %1 n'a pas été affiché").arg(table));
    if (!Form1) // a main window standing alone has no contents window to fill
        return;
    Form1->remplirtableau(rows);
    Form1->afficherintitule(Edit1->text());
    Form1->show();
}

void TForm2::stat() {
    const QString table = activityTable();
    const ResultRows rows = executerequete(
        contentsstatement(table), Reporting::Query,
        QStringLiteral("les statistiques de l'activité %1 n'ont pas été calculées").arg(table));
    // The charts are the sheet's questions and skills: without the activity's sheet they would be
    // empty.
    requireActivitySheet(table);
    if (!Form3)
        return;
    // A conversion failure comes out of remplirstat before any chart changes; the guard shows it
    // and the window is not shown.
    Form3->remplirstat(rows, sheetSnapshot());
    Form3->show();
}

void TForm2::moyenneclasse() {
    ClassAverage average;
    // The ping's failure is reported, the statement's is silent; an unconvertible grade ends the
    // handler with its message and the rows already summed are dropped.
    const QString table = activityTable();
    const ResultRows rows = executerequete(averagestatement(table), Reporting::Ping,
                                           QStringLiteral("la moyenne de la classe n'a pas été calculée"));
    // The grades averaged were given on the activity's sheet, which the average is shown beside.
    requireActivitySheet(table);
    for (const QStringList& row : rows)
        average.add(row.value(0));
    if (average.available())
        iSevenSegmentAnalog2->setValue(average.value());
}

void TForm2::print() {
    // The whole client area, also when a small screen shows it through a scroll area.
    QWidget* client = centralWidget();
    if (auto* scroll = qobject_cast<QScrollArea*>(client); scroll && scroll->widget())
        client = scroll->widget();
    printwindowimage(prompts(), *printDIB, *client);
}
