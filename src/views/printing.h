#pragma once

#include <QList>
#include <QStringList>

class Prompts;
class QChartView;
class QWidget;
class TPrintDIB;

// The window image print: captures the widget's image (at a few times the screen's pixel density)
// before the print dialog appears, which opens on a landscape page for a window wider than high.
// When the user confirms, draws it through `dib` at the printer's resolution over the printable
// area shifted 6 screen pixels (6/96 inch) left and 8 up, its proportions kept: it fills the area
// in one direction and is centred in the other, on one page. A cancelled dialog prints nothing.
void printwindowimage(Prompts& prompts, TPrintDIB& dib, QWidget& client);

// The chart print: the dialog opens on a landscape page for a chart wider than high; when the user
// confirms, the chart is laid out again to the proportions of the printable area less a 10 mm
// margin, drawn there at the printer's resolution on one page, and put back as it was on screen.
void printchart(Prompts& prompts, QChartView& chart);

// The class list print: the dialog opens on an A4 landscape page; when the user confirms, the rows
// are drawn as text at the printer's resolution, as many pages as they need. Every page repeats the
// title with its page number, the header line and the first `nameColumns` columns (the student's
// names); the other columns are split into groups as wide as the page allows, and the pages run
// down the rows of the first group, then of the next. Each column is as wide as its widest text;
// the column `emphasised` (the final grade) is in bold.
void printclasslist(Prompts& prompts, const QString& title, const QStringList& header,
                    const QList<QStringList>& rows, int nameColumns, int emphasised);
