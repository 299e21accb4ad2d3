// The class workbook: creating, opening, saving and leaving it, recording a student in it, and
// transferring it into the activity table.
#include "app/busy.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "common/guard.h"
#include "db/resultsdatabase.h"
#include "db/statements.h"
#include "sheet/floattext.h"
#include "workbook/automation.h"
#include "workbook/layout.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

namespace {

constexpr int row16 = 16;
constexpr int row17 = 17;

const QString startingOffice = QStringLiteral("Démarrage de LibreOffice…");

const QString unsavedCaption = QStringLiteral("Classeur non enregistré");
const QString leaveQuestion =
    QStringLiteral("Quitter Grille sans enregistrer le classeur « %1 » ? Il reste ouvert "
                   "dans LibreOffice, où vous pourrez l'enregistrer vous-même.");

} // namespace

void TForm2::creerxls() {
    const QString fileName = prompts().saveFile(SaveDialog2);
    if (fileName.isEmpty())
        return;
    Busy busy(this, startingOffice);
    std::shared_ptr<SpreadsheetApplication> application;
    try {
        application = busy.run(startingOffice, [this] { return automation().create(); });
    } catch (const std::exception&) {
        busy.end();
        prompts().message(QStringLiteral("Excel non installé sur la machine"));
        return;
    }
    for (const QString& notice : automation().notices())
        prompts().message(notice);
    if (!sheetFile) {
        busy.run(QStringLiteral("Arrêt de LibreOffice…"), [&] { application->quit(); });
        application.reset();
        busy.end();
        prompts().message(QStringLiteral("fiche activité non chargé"));
        return;
    }
    // The header is read off the window before the work goes aside.
    QStringList labels;
    for (int n = 1; n <= questionCount; ++n)
        labels << cellText(questionGrid(n), questionplace(n).row, labelColumn);
    const std::vector<HeaderCell> headers = headercells(sheetSnapshot().active, labels);
    try {
        busy.run(QStringLiteral("Création du classeur « %1 »…").arg(fileName), [&] {
            application->setVisible(true);
            application = automation().attach();
            const std::shared_ptr<Workbook> workbook = application->workbooks()->add();
            const std::shared_ptr<Worksheet> worksheet = workbook->worksheets(workbookSheet);
            for (const HeaderCell& header : headers) {
                const std::shared_ptr<Range> cell = worksheet->range(header.address);
                cell->setColumnWidth(header.width);
                cell->setValue(header.text);
            }
            workbook->close(true, fileName);
            application->quit();
        });
        showDone(QStringLiteral("Classeur « %1 » créé").arg(QFileInfo(fileName).fileName()));
    } catch (const SpreadsheetError& failure) {
        // Said as it comes, with LibreOffice's own text on request.
        busy.end();
        prompts().detailedMessage(failure.message(), failure.details());
    }
}

void TForm2::ouvrirxsl() {
    workbookRow = firstStudentRow;
    const QString fileName = prompts().openFile(OpenDialog2);
    if (fileName.isEmpty())
        return;
    ouvrirclasseur(fileName);
}

void TForm2::ouvrirclasseur(const QString& fileName) {
    workbookRow = firstStudentRow;
    Busy busy(this, startingOffice);
    try {
        excelApplication = busy.run(startingOffice, [this] { return automation().create(); });
    } catch (const std::exception&) {
        busy.end();
        prompts().message(QStringLiteral("Excel non installé sur la machine"));
        return;
    }
    for (const QString& notice : automation().notices())
        prompts().message(notice);
    // The file name is kept only with the workbook it opened: a failed opening must not leave the
    // earlier workbook to be saved over the file that could not be opened. A file that LibreOffice
    // could only open read-only (one open elsewhere above all) is refused: nothing recorded in it
    // could be saved.
    try {
        openWorkbook = busy.run(QStringLiteral("Ouverture du classeur « %1 »…").arg(fileName), [&] {
            excelApplication->setVisible(true);
            excelApplication = automation().attach();
            workbookCollection = excelApplication->workbooks();
            return workbookCollection->open(fileName);
        });
    } catch (const SpreadsheetError& failure) {
        busy.end();
        prompts().detailedMessage(failure.message(), failure.details());
        return;
    }
    workbookFileName = fileName;
    sheetName = workbookSheet;
    // No sheet of another workbook stays in use when this one has no "Feuil1".
    sheet.reset();
    sheet = openWorkbook->worksheets(sheetName);
    showDone(QStringLiteral("Classeur « %1 » ouvert").arg(QFileInfo(fileName).fileName()));
}

void TForm2::enregistrxls() {
    if (!openWorkbook)
        return;
    if (saveworkbook(false)) {
        showDone(QStringLiteral("Classeur « %1 » enregistré").arg(QFileInfo(workbookFileName).fileName()));
        releaseworkbook();
    }
}

bool TForm2::saveworkbook(bool leaving) {
    excelApplication = automation().attach();
    // The application to end is the one holding the workbook: after a failed creation or opening,
    // the one attached to may be another.
    excelApplication = openWorkbook->application();
    QString target = workbookFileName;
    bool chosen = false; // a name the teacher chose: saved over whatever lies there
    const QString elsewhere = QStringLiteral("Enregistrer sous…");
    const QString again = QStringLiteral("Réessayer");
    const QString quitAnyway = QStringLiteral("Quitter sans enregistrer");
    QStringList choices{elsewhere, again};
    if (leaving)
        choices << quitAnyway;
    for (;;) {
        try {
            if (chosen) {
                openWorkbook->saveAs(target);
                openWorkbook->close(false, target);
            } else {
                openWorkbook->close(true, target);
            }
            workbookFileName = target;
            excelApplication->quit();
            return true;
        } catch (const SpreadsheetError& failure) {
            // Without its application the workbook is lost already: said by the caller.
            if (failure.kind() == SpreadsheetError::Kind::ApplicationGone)
                throw;
            // The workbook stays open in LibreOffice, with every row recorded: the teacher says
            // what to do, and nothing is waited for in LibreOffice's own windows.
            for (bool retry = false; !retry;) {
                const int choice = prompts().choose(
                    failure.message() + QStringLiteral("\n\nLe classeur reste ouvert dans LibreOffice, avec "
                                                       "les élèves enregistrés. Que voulez-vous faire ?"),
                    unsavedCaption, choices, 0, failure.details());
                if (choice < 0)
                    return false;
                if (choices[choice] == again) {
                    retry = true;
                } else if (choices[choice] == elsewhere) {
                    const QString name = prompts().saveFile(SaveDialog2);
                    if (!name.isEmpty()) {
                        target = name;
                        chosen = true;
                        retry = true;
                    }
                } else if (prompts().ask(leaveQuestion.arg(target), unsavedCaption)) {
                    openWorkbook->application()->leaveToUser();
                    return true;
                }
            }
        }
    }
}

void TForm2::releaseworkbook() {
    excelApplication.reset();
    workbookFileName.clear();
    workbookCollection.reset();
    openWorkbook.reset();
    sheet.reset();
    sheetName.clear();
}

void TForm2::leaveworkbook() {
    if (!openWorkbook)
        return;
    try {
        openWorkbook->application()->leaveToUser();
    } catch (const std::exception&) {
        // The application is gone already: there is nothing left to hand over.
    }
    releaseworkbook();
}

void TForm2::exit1Click() {
    if (!leaveStudent())
        return;
    try {
        // A save that failed while LibreOffice still holds the workbook keeps the window, unless
        // the teacher chose to leave the workbook to LibreOffice.
        if (openWorkbook && !saveworkbook(true))
            return;
    } catch (...) {
        prompts().message(QStringLiteral("Excel déja enregistré"));
    }
    // Saved, handed over or gone: the workbook is not handed over again when the window closes.
    releaseworkbook();
    showingFailures(prompts(), [this] { copieAutomatique(); });
    database().close();
    close();
}

void TForm2::enregeleve() {
    if (!noReminder && !prompts().confirm(QStringLiteral("N'oubliez pas d'enregistrer l'élève dans la BDD"),
                                          QStringLiteral("warning"))) {
        showDone(QStringLiteral("Enregistrement annulé : rien n'a été écrit dans le classeur."));
        return;
    }
    if (!sheetFile)
        throw Failure(QStringLiteral("Aucune fiche activité chargée"));
    const QString surname = Edit2->text();
    if (surname.isEmpty())
        throw Failure(QStringLiteral("Aucune Nom rentré"));
    workbookRow = firstStudentRow;
    if (!openWorkbook)
        return;
    if (!sheet)
        throw Failure(QStringLiteral("Le classeur « %1 » n'a pas de feuille « %2 » : l'élève n'y est pas "
                                     "enregistré")
                          .arg(workbookFileName, workbookSheet));

    // The student's row: the one whose A cell holds the surname, or the first with an empty A cell.
    // Columns A and B (the first name) of the student rows are read at once.
    const QList<QStringList> names = sheet->blockValues(firstStudentRow, 1, studentRowCount, 2);
    QString storedFirstName; // of the row holding the surname
    for (;;) {
        const QStringList cells = names.value(workbookRow - firstStudentRow);
        const QString text = cells.value(0);
        if (text.isEmpty())
            break;
        if (text == surname) {
            storedFirstName = cells.value(1);
            break;
        }
        if (workbookRow == lastStudentRow)
            throw Failure(QStringLiteral("Le fichier Excel est plein : %1 élèves au plus (lignes %2 à %3)")
                              .arg(studentRowCount)
                              .arg(firstStudentRow)
                              .arg(lastStudentRow));
        ++workbookRow;
    }

    // The values are read off the sheet in the order of their cells (the final grade, which may
    // report an invalid sheet, after the skill rows), then the row is written at once: surname,
    // first name, skill rows, final grade, grades. The marks of rows 16 and 17, the final grade and
    // the grades that are numbers go in as numbers (shown with two decimals), reading back as the
    // texts they were written for; the names, the levels and "NA" as texts.
    const QString firstName = Edit4->text();
    QList<CellValue> values{{surname, std::nullopt},
                            {firstName.isEmpty() ? QStringLiteral("NA") : firstName, std::nullopt}};
    const RowColumns columns = rowcolumns(sheetSnapshot().active);
    for (const int k : columns.skills) {
        if (k == row16)
            values << cellvalue(floattext(static_cast<double>(row16mark)));
        else if (k == row17)
            values << cellvalue(floattext(iSlider2->position() * 0.2));
        else
            values << CellValue{levelcode(levelGroups[k - 1]->itemIndex()), std::nullopt};
    }
    // A sheet without a valid grade is refused, as the recording into the table refuses it: its
    // own message first, then this one; nothing is written.
    const double finalGrade = notefinale();
    if (finalGrade == 0)
        throw Failure(QStringLiteral("Aucunes notes valides"));
    values << cellvalue(floattext(finalGrade));
    for (int n = 1; n <= questionCount; ++n) {
        const QString grade = cellText(questionGrid(n), questionplace(n).row, gradeColumn);
        values << cellvalue(grade.isEmpty() ? QStringLiteral("NA") : grade);
    }
    // Rows are found by surname: a row under another first name is another student's, replaced
    // only when asked for.
    if (firstNameDiffers(storedFirstName, firstName) &&
        !prompts().ask(sameSurnameQuestion(surname, storedFirstName, firstName),
                       QStringLiteral("Élève déjà enregistré"))) {
        showDone(
            QStringLiteral("Rien n'a été écrit dans le classeur : %1 y est enregistré avec le prénom %2.")
                .arg(surname, storedFirstName));
        return;
    }
    sheet->setRowCells(workbookRow, 1, values);
    // The skill rows' and the grades' columns 5 characters wide, then the final grade's 10, wide
    // enough for "20,00": two calls, each reusing the columns it named the time before.
    static_assert(skillWidth == gradeWidth);
    sheet->setColumnWidths(3, static_cast<int>(values.size()) - 2, skillWidth);
    sheet->setColumnWidths(columns.note, 1, noteWidth);
    gradesTyped = false;
    dropJournal();
    showDone(QStringLiteral("%1 enregistré dans le classeur").arg(surname));
}

void TForm2::transfert() {
    workbookRow = firstStudentRow;
    if (!prompts().confirm(QStringLiteral("le fichier Excel doit correspondre à la fiche d'actvité"),
                           QStringLiteral("warning")))
        return;
    // Nothing to read without a class workbook: say so rather than end without a word.
    if (!openWorkbook)
        throw Failure(
            QStringLiteral("Aucun classeur n'est ouvert : ouvrez ou créez le fichier excel de la classe."));
    if (!sheet)
        throw Failure(QStringLiteral("Le classeur « %1 » n'a pas de feuille « %2 » : rien n'est transféré")
                          .arg(workbookFileName, workbookSheet));
    Busy busy(this, QStringLiteral("Lecture du classeur…"));

    // Reading: row 3 is tested on its A cell, the next rows on their C cell. All the student rows
    // are read at once; what is kept is what reading them cell by cell would give.
    const QList<QStringList> rows = sheet->blockValues(firstStudentRow, 1, studentRowCount, lastReadColumn);
    QList<QStringList> staged;
    int testColumn = 1;
    for (const QStringList& cells : rows) {
        if (cells.value(testColumn - 1).isEmpty())
            break;
        staged << stagedrow(cells);
        ++workbookRow;
        testColumn = 3;
    }

    // Writing: one existence test and one update or insert per student; a failure ends only the
    // current student.
    const ActiveRows active = sheetSnapshot().active;
    const int count = static_cast<int>(staged.size());
    int step = 0;
    int transferred = 0;
    // Students stored under the same surname with another first name: not written, listed at the
    // end.
    QStringList otherStudents;
    bool lost = false;
    for (const QStringList& row : staged) {
        const QString surname = stagedcell(row, 0);
        if (surname.isEmpty())
            break;
        ++step;
        busy.tick(QStringLiteral("Transfert vers la base de données : élève %1 sur %2").arg(step).arg(count),
                  step, count);
        const QString undone =
            step < count ? QStringLiteral("%1 et les élèves suivants n'ont pas été transférés").arg(surname)
                         : QStringLiteral("%1 n'a pas été transféré").arg(surname);
        showingFailures(prompts(), [&] {
            try {
                const QString table = activityTable();
                // A cell longer than its column is refused for this student only, before anything is
                // sent (a first name, which only an insert stores, after the existence test).
                const StudentValues values = stagedvalues(row, active);
                if (const QString tooLong = typedtexttoolong(values, StudentWrite::Either);
                    !tooLong.isEmpty())
                    throw Failure(tooLong);
                const auto other = [&](const QString& storedFirstName, const StudentValues& written) {
                    otherStudents << QStringLiteral("%1 %2 (enregistré avec le prénom %3)")
                                         .arg(surname, written.prenom, storedFirstName);
                    return false;
                };
                const auto rowValues = [&] { return values; };
                if (writeStudent(table, surname, rowValues, other, undone))
                    ++transferred;
            } catch (const SessionLost&) {
                // The window is no longer connected: the students left are not tried.
                lost = true;
                throw;
            }
        });
        if (lost)
            break;
    }
    if (!otherStudents.isEmpty())
        prompts().message(
            QStringLiteral("Ces élèves n'ont pas été transférés : leur nom est déjà enregistré avec "
                           "un autre prénom. Pour garder deux élèves, donnez-leur des noms "
                           "distincts, par exemple en ajoutant l'initiale du prénom au nom.\n") +
            otherStudents.join(QLatin1Char('\n')));
    showDone(transferred == 1 ? QStringLiteral("1 élève transféré")
                              : QStringLiteral("%1 élèves transférés").arg(transferred));
}
