#include "app/application.h"
#include "app/prompts.h"
#include "app/tform2.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Grille"));
    WidgetPrompts prompts;
    Windows windows;
    showingFailures(prompts, [&] {
        windows = createWindows(prompts);
        prompts.setParent(windows.Form2.get());
        windows.Form2->show();
        QApplication::exec();
    });
    return 0;
}
