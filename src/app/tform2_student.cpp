// Recording, loading and deleting one student's result in the activity table.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "common/guard.h"
#include "db/statements.h"
#include "sheet/floattext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <cmath>

namespace {

constexpr int skillsColumns = 19; // Prenom, C1..C17, note
constexpr int gradesColumns = 48; // Prenom, Q1..Q46, note

} // namespace

StudentValues TForm2::studentValues(double grade) const {
    StudentValues values;
    values.nom = Edit2->text();
    values.prenom = Edit4->text();
    for (int k = 1; k <= levelRows; ++k)
        values.c[k - 1] = levelcode(levelGroups[k - 1]->itemIndex());
    values.c[15] = floattext(static_cast<double>(row16mark));
    values.c[16] = floattext(iSlider2->position() * 0.2);
    values.note = floattext(grade);
    for (int n = 1; n <= questionCount; ++n)
        values.q[n - 1] = cellText(questionGrid(n), questionplace(n).row, gradeColumn);
    return values;
}

void TForm2::enregistreeleve() {
    if (!prompts().confirm(QStringLiteral("N'oubliez pas d'enregistrer l'élève dans le fichier excel"),
                           QStringLiteral("warning")))
        return;
    if (Edit2->text().isEmpty())
        throw Failure(QStringLiteral("le nom n'a pas été entré"));
    const QString table = activityTable();
    // A name or a grade its column cannot hold is refused before anything is sent.
    if (const QString tooLong = typedtexttoolong(studentValues(0), StudentWrite::Either); !tooLong.isEmpty())
        throw Failure(tooLong);
    writeStudent(table, Edit2->text(), [this] {
        const double grade = notefinale();
        if (grade == 0)
            throw Failure(QStringLiteral("Aucunes notes valides"));
        return studentValues(grade);
    });
    gradesTyped = false;
    showDone(QStringLiteral("%1 enregistré dans %2").arg(Edit2->text(), table));
}

void TForm2::writeStudent(const QString& table, const QString& name,
                          const std::function<StudentValues()>& values) {
    // The existence test compares exactly, code point for code point and case-sensitively, and
    // scans every row: a name that only looks the same is not found, so the update's condition
    // always meets the stored name. A failed test is said and counts as not found: the writing
    // goes on.
    bool found = false;
    showingFailures(prompts(), [&] {
        for (const QStringList& row : executerequete(existencestatement(table), Reporting::Query))
            if (row.value(0) == name)
                found = true;
    });

    const StudentValues student = values();
    // A text the chosen statement stores and its column cannot hold is refused before it is sent:
    // the server would store it cut. The update stores neither name nor first name.
    if (const QString tooLong =
            typedtexttoolong(student, found ? StudentWrite::Update : StudentWrite::Insert);
        !tooLong.isEmpty())
        throw Failure(tooLong);
    if (!found) {
        executeWrite(insertstatement(table, student, quoting()));
        return;
    }
    // An update that matched no row stored nothing: the student was deleted since the existence
    // test. The session counts matched rows, not changed ones, so recording the same values again
    // is not mistaken for it.
    if (executeWrite(updatestatement(table, student, quoting())) == 0)
        throw Failure(QStringLiteral("l'élève « %1 » n'est plus dans la table %2 : rien n'a été enregistré. "
                                     "Il a peut-être été effacé entre-temps ; enregistrez-le à nouveau.")
                          .arg(name, table));
}

void TForm2::oneleve() {
    // The list is emptied before anything is tested, so it stays empty when the listing fails: no
    // connection, or a name that is no table name. The text the user sees in the box stays.
    const QString shown = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->setEditText(shown);
    for (const QStringList& row : executerequete(liststatement(activityTable()), Reporting::Ping))
        ComboBox1->addItem(row.value(0));
}

bool TForm2::leaveStudent() {
    if (!gradesTyped)
        return true;
    const QString name = Edit2->text();
    const QString question =
        name.isEmpty() ? QStringLiteral("Les notes ne sont pas enregistrées. Continuer ?")
                       : QStringLiteral("Les notes de %1 ne sont pas enregistrées. Continuer ?").arg(name);
    if (!prompts().ask(question, QStringLiteral("Notes non enregistrées")))
        return false;
    gradesTyped = false;
    return true;
}

void TForm2::select() {
    const QString name = ComboBox1->currentText();
    const QString shownName = Edit2->text();
    if (!leaveStudent()) {
        ComboBox1->setEditText(shownName);
        return;
    }
    Edit2->setText(name);
    const QString table = activityTable();

    // Missing or NULL cells stay empty.
    const ResultRows skillRowsFound =
        executerequete(skillsstatement(table, name, quoting()), Reporting::Ping);
    // No row although the statement ran: the student is no longer stored (another teacher deleted
    // it). The sheet stays the previous student's, under that student's name.
    if (skillRowsFound.isEmpty()) {
        Edit2->setText(shownName);
        ComboBox1->setEditText(shownName);
        throw Failure(
            QStringLiteral("L'élève %1 n'est pas enregistré dans l'activité %2 : rien n'a été chargé.")
                .arg(name, table));
    }
    std::array<QString, skillsColumns> skills;
    for (int column = 0; column < skillsColumns; ++column)
        skills[column] = skillRowsFound.front().value(column);

    // Each step is done before the next conversion, so a text that does not convert leaves the
    // fields of the later steps as they were.
    Edit4->setText(skills[0]);
    for (int k = 1; k <= levelRows; ++k)
        levelGroups[k - 1]->setItemIndex(levelindex(skills[k]));
    // The marks also read with a point as decimal separator: the transfer stores "0.00".
    row16mark = static_cast<float>(parsestoredmark(skills[16]));
    iSevenSegmentAnalog3->setValue(row16mark);
    sliderRestore = static_cast<float>(std::lround(parsestoredmark(skills[17]) / 0.2));
    iSevenSegmentInteger3->setValue(static_cast<int>(sliderRestore));
    iSevenSegmentAnalog1->setValue(static_cast<float>(parsestoredmark(skills[18])));
    iSlider2->setPosition(sliderRestore);

    const ResultRows gradeRowsFound =
        executerequete(gradesstatement(table, name, quoting()), Reporting::Ping);
    // A grades statement that found no row leaves the grids as they were.
    if (gradeRowsFound.isEmpty())
        return;
    std::array<QString, gradesColumns> grades;
    for (int column = 0; column < gradesColumns; ++column)
        grades[column] = gradeRowsFound.front().value(column);
    for (int n = 1; n <= questionCount; ++n)
        setCellText(questionGrid(n), questionplace(n).row, gradeColumn, grades[n]);
    gradesTyped = false;
}

void TForm2::effacebddelev() {
    requireConnection();
    if (Edit2->text().isEmpty())
        throw Failure(QStringLiteral("élève non renseigné"));
    const QString table = activityTable();
    if (!prompts().ask(QStringLiteral("Supprimer l'élève %1 de l'activité %2 ?").arg(Edit2->text(), table),
                       QStringLiteral("Information danger")))
        return;
    executeWrite(deletestatement(table, Edit2->text(), quoting()));
    showDone(QStringLiteral("%1 supprimé de %2").arg(Edit2->text(), table));
}
