// Timings of the Calc backend against a real, headless Calc: starting the office, one call, writing
// a full class of 37 student rows of 66 cells, and reading them back cell by cell and a row at a
// time. Prints its figures; not a test.
#include "workbook/calc/calcspreadsheet.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The student rows start at row 3, so with 37 rows the loops below cover rows 3 to 39 inclusive.
constexpr int firstRow = 3;
constexpr int rows = 37;
constexpr int columns = 66;

// Returns the milliseconds since the timer last started and restarts it, so each call measures
// only the step since the one before. For example, 2,500,000 ns elapsed gives 2.5 ms.
double since(QElapsedTimer& timer) {
    const double ms = timer.nsecsElapsed() / 1e6;
    timer.restart();
    return ms;
}

} // namespace

int main() {
    QTemporaryDir dir;
    // Whatever the office caches under XDG_CACHE_HOME goes into the temporary folder, which is
    // removed when the program ends.
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    try {
        CalcAutomation calc(CalcOptions{CalcOptions::Display::Headless});
        QElapsedTimer timer;
        timer.start();
        // The timer is already running, so the first figure covers creating the application, not
        // just the workbook.
        const std::shared_ptr<SpreadsheetApplication> application = calc.create();
        std::printf("office start               %9.1f ms\n", since(timer));
        const std::shared_ptr<Workbook> workbook = application->workbooks()->add();
        const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
        std::printf("new workbook               %9.1f ms\n", since(timer));

        const std::shared_ptr<Range> cell = sheet->range(QStringLiteral("A1"));
        constexpr int calls = 500;
        // Runs 500 calls and divides the total by calls to give a mean per call. For example, 250
        // ms in all gives 0.500 ms a call.
        for (int i = 0; i < calls; ++i)
            cell->value();
        std::printf("one value() call           %9.3f ms\n", since(timer) / calls);
        for (int i = 0; i < calls; ++i)
            sheet->range(QStringLiteral("A1"));
        std::printf("one range() call           %9.3f ms\n", since(timer) / calls);

        // Writes 37 × 66 = 2442 cells, each through its own range() call. The text "row,column" in
        // each cell makes every value distinct, so the two reads below can be compared.
        for (int r = firstRow; r < firstRow + rows; ++r)
            for (int c = 1; c <= columns; ++c)
                sheet->range(celladdress(c, r))->setValue(QStringLiteral("%1,%2").arg(r).arg(c));
        std::printf("write %d x %d cells        %9.1f ms\n", rows, columns, since(timer));
        for (int c = 1; c <= columns; ++c)
            sheet->range(celladdress(c, 1))->setColumnWidth(5);
        std::printf("%d column widths           %9.1f ms (first one measures the font)\n", columns,
                    since(timer));

        // Reads the same cells one range() at a time, to compare with the whole-row read below.
        QList<QStringList> byCell;
        for (int r = firstRow; r < firstRow + rows; ++r) {
            QStringList values;
            for (int c = 1; c <= columns; ++c)
                values << sheet->range(celladdress(c, r))->value();
            byCell << values;
        }
        const double cellRead = since(timer);
        std::printf("read cell by cell          %9.1f ms (%.2f ms a row)\n", cellRead, cellRead / rows);
        QList<QStringList> byRow;
        for (int r = firstRow; r < firstRow + rows; ++r)
            byRow << sheet->rowValues(r, 1, columns);
        const double rowRead = since(timer);
        std::printf("read a row at a time       %9.1f ms (%.2f ms a row)\n", rowRead, rowRead / rows);
        std::printf("same values                %9s\n", byCell == byRow ? "yes" : "NO");

        workbook->close(true, dir.filePath(QStringLiteral("classe.xls")));
        std::printf("save as .xls and close     %9.1f ms\n", since(timer));
        application->quit();
        std::printf("quit                       %9.1f ms\n", since(timer));
        // A mismatch between the two reads makes the exit status 1, the same as a spreadsheet
        // failure.
        return byCell == byRow ? 0 : 1;
    } catch (const SpreadsheetError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
