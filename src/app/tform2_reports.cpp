// Student reports: the sheets of every stored student of the activity, one PDF to hand back.
#include "app/tform2.h"
#include "common/failure.h"
#include "db/report.h"
#include "views/statistics.h"
#include "views/studentreport.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTableWidget>

#include <mysql.h>

namespace {

const FileDialog reportDialog{QStringLiteral("SaveDialogFiches"),
                              QStringLiteral("Exporter les fiches élèves"),
                              QStringLiteral("fichier pdf (*.pdf)"), QStringLiteral("pdf")};

// The structure of the sheet shown, as the student sheets read it.
ReportSheet reportsheet(const TForm2& form) {
    const SheetStructure structure = form.sheetstructure();
    ReportSheet sheet;
    for (int k = 0; k < skillRows; ++k) {
        sheet.descriptions[k] = TForm2::cellText(form.StringGrid1, k, 0);
        sheet.active[k] = structure.ticked[k];
        sheet.codes[k] = form.compBoxes[k]->currentText();
    }
    sheet.labels = structure.labels;
    sheet.scales = structure.scales;
    return sheet;
}

} // namespace

void TForm2::exporterfiches() {
    // The table is read as the views read it: not connected, a name that is no table name, a
    // refused statement and a failed ping end here with the views' messages, before any file is
    // asked for. Without a connection, that is what the user is told, whatever the name.
    const QString table = activitytable();
    QList<StudentValues> students;
    QStringList cells;
    executerequete(contentsstatement(table), Reporting::Query, [&] {
        cells << QString::fromUtf8(lastCell);
        if (cells.size() == static_cast<qsizetype>(mysql_num_fields(result))) {
            students << storedstudent(cells);
            cells.clear();
        }
    });
    // No student: like the views, nothing to show and nothing written.
    if (students.isEmpty())
        return;
    // The class average of "calcul moyenne classe", in the server's order; a grade that does not
    // convert ends the export with the conversion's message.
    ClassAverage average;
    for (const StudentValues& student : students)
        average.add(student.note);
    sortbyname(students);

    const QString path = prompts().saveFile(reportDialog);
    if (path.isEmpty())
        return;
    const ReportSheet sheet = reportsheet(*this);
    QList<StudentReport> reports;
    for (const StudentValues& student : students)
        reports << studentreport(sheet, student, table, DateTimePicker1->date(), average.value());
    writestudentreports(path, reports);
}
