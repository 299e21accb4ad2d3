#include "app/application.h"
#include "app/prompts.h"
#include "app/tform2.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Grille"));
    WidgetPrompts prompts;
    // The class workbook's spreadsheet: outlives the windows, and ends the LibreOffice it started.
    CalcAutomation calc;
    Windows windows;
    showingFailures(prompts, [&] {
        windows = createWindows(prompts, &calc);
        prompts.setParent(windows.Form2.get());
        windows.Form2->show();
        QApplication::exec();
    });
    return 0;
}
