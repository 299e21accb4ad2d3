// Student reports: the sheets of every stored student of the activity, one PDF to hand back.
#include "app/busy.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/report.h"
#include "sheet/finalgrade.h"
#include "views/statistics.h"
#include "views/studentreport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

namespace {

const FileDialog reportDialog{QStringLiteral("SaveDialogFiches"),
                              QStringLiteral("Exporter les fiches élèves"),
                              QStringLiteral("fichier pdf (*.pdf)"), QStringLiteral("pdf")};

} // namespace

void TForm2::exporterfiches() {
    // The table is read as the views read it: not connected, a name that is no table name, a
    // refused statement and a failed ping end here with the views' messages, before any file is
    // asked for. Without a connection, that is what the user is told, whatever the name.
    const QString table = activityTable();
    QList<StudentValues> students;
    for (const QStringList& row : executerequete(contentsstatement(table), Reporting::Query,
                                                 QStringLiteral("les fiches élèves n'ont pas été exportées")))
        students << storedstudent(row);
    // No student: like the views, nothing to show and nothing written.
    if (students.isEmpty())
        return;
    // Each page is the activity's sheet filled with a student's results: without the sheet, every
    // page would say that no skill was assessed.
    requireActivitySheet(table);
    // The class average of "calcul moyenne classe", in the server's order; a grade that does not
    // convert ends the export with the conversion's message.
    ClassAverage average;
    for (const StudentValues& student : students)
        average.add(student.note);
    sortbyname(students);

    const QString path = prompts().saveFile(reportDialog);
    if (path.isEmpty())
        return;
    const SheetSnapshot sheet = sheetSnapshot();
    QList<StudentReport> reports;
    for (const StudentValues& student : students)
        reports << studentreport(sheet, student, table, DateTimePicker1->date(), average.value());
    // A class's pages take a while to lay out: one page at a time, the window painting between
    // them and saying how far it is.
    Busy busy(this, QStringLiteral("Export des fiches élèves…"));
    writestudentreports(path, reports, [&busy](int student, int students) {
        busy.tick(QStringLiteral("Fiche de l'élève %1 sur %2").arg(student).arg(students), student, students);
    });
    const QString file = QFileInfo(path).fileName();
    showDone(reports.size() == 1 ? QStringLiteral("Fiche de 1 élève exportée dans « %1 »").arg(file)
                                 : QStringLiteral("Fiches de %1 élèves exportées dans « %2 »")
                                       .arg(QString::number(reports.size()), file));
}

void TForm2::imprimerfiche() {
    // The student shown, as the window holds it now: the final grade computed from the sheet (a
    // grade that does not convert ends here with its message) and the class average last shown.
    if (Edit2->text().trimmed().isEmpty())
        throw Failure(
            QStringLiteral("La fiche n'est pas imprimée : aucun élève n'est affiché. Entrez le nom de "
                           "l'élève, ou choisissez-le dans la liste, puis imprimez à nouveau."));
    const SheetSnapshot sheet = sheetSnapshot();
    const double grade = finalgrade(sheet);
    printstudentreport(prompts(), studentreport(sheet, studentValues(grade), Edit1->text(),
                                                DateTimePicker1->date(), iSevenSegmentAnalog2->realValue()));
}
