#pragma once

class Prompts;
class QChartView;
class QWidget;
class TPrintDIB;

// The window image print: captures the widget's image before the print dialog appears; when the
// user confirms, draws it through `dib` over the whole printable area shifted 6 device pixels left
// and 8 up, on one page. A cancelled dialog prints nothing.
void printwindowimage(Prompts& prompts, TPrintDIB& dib, QWidget& client);

// The chart print: when the user confirms, the chart prints itself on one page, 70 percent of the
// page wide (15 percent margins left and right), its on-screen proportions kept, centred vertically.
void printchart(Prompts& prompts, QChartView& chart);
