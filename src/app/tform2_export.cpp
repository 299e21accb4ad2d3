// « Exporter l'activité… »: the chosen activity's stored rows as a workbook (.ods, .xlsx, written
// by the office) or a CSV file (written here) that the school's grade system takes in.
#include "app/busy.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/report.h"
#include "db/statements.h"
#include "workbook/export.h"
#include "workbook/layout.h"

#include <QComboBox>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const FileDialog exportDialog{QStringLiteral("SaveDialogExport"), QStringLiteral("Exporter l'activité"),
                              exportDialogFilter, QStringLiteral("ods")};

const QString notExported = QStringLiteral("l'activité n'a pas été exportée");

// Writes `content` whole or not at all: a failure leaves what lay at `path` as it was.
void writewhole(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    if (!written)
        throw Failure(QStringLiteral("Le fichier « %1 » n'a pas été écrit (%2) : l'activité n'a pas été "
                                     "exportée. Choisissez un dossier où vous pouvez écrire.")
                          .arg(path, file.errorString()));
}

} // namespace

void TForm2::exporteractivite() {
    // The activity chosen in the list of activities: its name must be one of the list's items.
    const QString name = ComboBox2->currentText();
    if (ComboBox2->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        throw Failure(QStringLiteral("Choisissez d'abord une activité dans la liste des activités : rien n'a "
                                     "été exporté."));
    requireConnection();
    if (!plainidentifier(name))
        throw Failure(badactivitymessage(name));
    QList<StudentValues> students;
    for (const QStringList& row : executerequete(contentsstatement(name), Reporting::Query, notExported))
        students << storedstudent(row);
    const QList<ExportRow> rows = exportrows(sheetSnapshot(), students);

    const QString path = prompts().saveFile(exportDialog);
    if (path.isEmpty())
        return;
    const std::optional<ExportFormat> format = exportformat(path);
    if (!format)
        throw Failure(QStringLiteral("« %1 » n'a pas été écrit : choisissez un nom finissant par .ods, .xlsx "
                                     "ou .csv.")
                          .arg(QFileInfo(path).fileName()));

    // The office would make a missing folder: the export goes only where the teacher chose.
    if (const QString where = QFileInfo(path).absolutePath(); !QFileInfo(where).isDir())
        throw Failure(QStringLiteral("Le dossier « %1 » n'existe pas : l'activité n'a pas été exportée. "
                                     "Choisissez un dossier existant.")
                          .arg(where));
    if (*format == ExportFormat::Csv) {
        writewhole(path, csvcontent(rows));
    } else {
        // An office of its own, without a window, ended once the file is written: the office
        // holding the class workbook, if any, is left as it is.
        const QString starting = QStringLiteral("Démarrage de LibreOffice…");
        Busy busy(this, starting);
        std::shared_ptr<SpreadsheetApplication> office;
        try {
            office = busy.run(starting, [this] { return automation().create(); });
        } catch (const SpreadsheetError& failure) {
            busy.end();
            prompts().detailedMessage(
                QStringLiteral("LibreOffice Calc n'a pas pu démarrer : « %1 » n'a pas été écrit. Installez "
                               "LibreOffice Calc, ou exportez l'activité en .csv.")
                    .arg(QFileInfo(path).fileName()),
                failure.message() + QLatin1Char('\n') + failure.details());
            return;
        }
        try {
            busy.run(QStringLiteral("Écriture de « %1 »…").arg(QFileInfo(path).fileName()), [&] {
                const std::shared_ptr<Workbook> workbook = office->workbooks()->add();
                try {
                    const std::shared_ptr<Worksheet> sheet = workbook->worksheets(workbookSheet);
                    for (qsizetype r = 0; r < rows.size(); ++r)
                        sheet->setRowCells(static_cast<int>(r) + 1, 1, rows[r]);
                    sheet->setColumnWidths(1, 2, nameWidth);
                    workbook->close(true, path);
                } catch (const SpreadsheetError&) {
                    // The file is not written: nothing of the office stays behind.
                    workbook->close(false, QString());
                    throw;
                }
            });
        } catch (const SpreadsheetError& failure) {
            busy.run(QStringLiteral("Arrêt de LibreOffice…"), [&] { office->quit(); });
            busy.end();
            prompts().detailedMessage(failure.message(), failure.details());
            return;
        }
        busy.run(QStringLiteral("Arrêt de LibreOffice…"), [&] { office->quit(); });
    }
    const qsizetype count = rows.size() - 1;
    showDone(QStringLiteral("%1 exportée dans « %2 » : %3")
                 .arg(name, QFileInfo(path).fileName(),
                      count == 1 ? QStringLiteral("1 élève") : QStringLiteral("%1 élèves").arg(count)));
}
