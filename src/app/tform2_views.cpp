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

#include <mysql.h>

#include <utility>

namespace {

// Runs the contents statement in the query-reporting way. False when the ping or the statement
// failed (the statement's failure has been shown): the calling view then shows nothing. Otherwise
// `stored` holds the result, or null when none came back.
bool runcontents(TForm2& form, const QString& table, st_mysql_res*& stored) {
    stored = form.executerequetegarde(contentsstatement(table), TForm2::Reporting::Query);
    return stored || mysql_errno(form.connection) == 0;
}

} // namespace

// What the statistics read from the sheet: labels, scales, skill links and ticked rows.
SheetStructure TForm2::sheetstructure() const {
    SheetStructure sheet;
    for (int n = 1; n <= questionCount; ++n) {
        const QTableWidget* grid = questionGrid(n);
        const int row = questionplace(n).row;
        sheet.labels[n - 1] = TForm2::cellText(grid, row, labelColumn);
        sheet.scales[n - 1] = TForm2::cellText(grid, row, scaleColumn);
        sheet.links[n - 1] = linkBoxes[n - 1]->currentIndex();
    }
    for (int k = 0; k < skillRows; ++k)
        sheet.ticked[k] = rowChecks[k]->isChecked();
    return sheet;
}

void TForm2::tableau() {
    const QString table = activitytable();
    st_mysql_res* stored = nullptr;
    if (!runcontents(*this, table, stored))
        return;
    result = stored;
    if (!Form1) { // a main window standing alone has no contents window to fill
        if (result)
            mysql_free_result(std::exchange(result, nullptr));
        return;
    }
    if (result)
        Form1->remplirtableau(std::exchange(result, nullptr)); // released there
    Form1->afficherintitule(Edit1->text());
    Form1->show();
}

void TForm2::stat() {
    const QString table = activitytable();
    st_mysql_res* stored = nullptr;
    if (!runcontents(*this, table, stored))
        return;
    result = stored;
    if (!Form3) {
        if (result)
            mysql_free_result(std::exchange(result, nullptr));
        return;
    }
    // A conversion failure comes out of remplirstat before any chart changes; the guard shows it
    // and the window is not shown.
    if (result)
        Form3->remplirstat(std::exchange(result, nullptr), sheetstructure());
    Form3->show();
}

void TForm2::moyenneclasse() {
    ClassAverage average;
    // The ping's failure is reported, the statement's is silent; an unconvertible grade ends the
    // handler with its message and the rows already summed are dropped.
    executerequete(averagestatement(activitytable()), Reporting::Ping,
                   [&] { average.add(QString::fromUtf8(lastCell)); });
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
