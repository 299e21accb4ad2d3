// Recording, loading and deleting one student's result in the activity table.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"
#include "sheet/floattext.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <cmath>

#include <mysql.h>

namespace {

constexpr int skillsColumns = 19; // Prenom, C1..C17, note
constexpr int gradesColumns = 48; // Prenom, Q1..Q46, note

} // namespace

StudentValues TForm2::studentvalues(double grade) const {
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
    const QString table = activitytable();
    // A name or a grade its column cannot hold is refused before anything is sent.
    if (const QString tooLong = typedtexttoolong(studentvalues(0), StudentWrite::Either); !tooLong.isEmpty())
        throw Failure(tooLong);
    const bool stored = writestudent(table, Edit2->text(), [this] {
        const double grade = notefinale();
        if (grade == 0)
            throw Failure(QStringLiteral("Aucunes notes valides"));
        return studentvalues(grade);
    });
    if (stored) {
        gradesTyped = false;
        showdone(QStringLiteral("%1 enregistré dans %2").arg(Edit2->text(), table));
    }
}

bool TForm2::writestudent(const QString& table, const QString& name,
                          const std::function<StudentValues()>& values) {
    // The existence test compares exactly, code point for code point and case-sensitively, and
    // scans every row: a name that only looks the same is not found, so the update's condition
    // always meets the stored name. A failed test counts as not found and the writing goes on.
    bool found = false;
    executerequete(existencestatement(table), Reporting::Query, [&] {
        if (QString::fromUtf8(lastCell) == name)
            found = true;
    });

    const StudentValues student = values();
    // A text the chosen statement stores and its column cannot hold is refused before it is sent:
    // the server would store it cut. The update stores neither name nor first name.
    if (const QString tooLong =
            typedtexttoolong(student, found ? StudentWrite::Update : StudentWrite::Insert);
        !tooLong.isEmpty())
        throw Failure(tooLong);
    const Escape quote = [this](const QString& value) { return escape(value); };
    executerequete(found ? updatestatement(table, student, quote) : insertstatement(table, student, quote),
                   Reporting::Query, [] {});
    const bool sent = mysql_errno(connection) == 0;
    if (!found)
        return sent;
    // An update that matched no row stored nothing: the student was deleted since the existence
    // test. The connection counts matched rows (CLIENT_FOUND_ROWS), not changed ones, so recording
    // the same values again is not mistaken for it. A statement that failed was reported already.
    unsigned long capabilities = 0;
    mariadb_get_infov(connection, MARIADB_CONNECTION_CLIENT_CAPABILITIES, &capabilities);
    if (mysql_errno(connection) == 0 && (capabilities & CLIENT_FOUND_ROWS) &&
        mysql_affected_rows(connection) == 0)
        throw Failure(QStringLiteral("l'élève « %1 » n'est plus dans la table %2 : rien n'a été enregistré. "
                                     "Il a peut-être été effacé entre-temps ; enregistrez-le à nouveau.")
                          .arg(name, table));
    return sent;
}

void TForm2::oneleve() {
    // The list is emptied before anything is tested, so it stays empty when the listing fails: no
    // connection, or a name that is no table name. The text the user sees in the box stays.
    const QString shown = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->setEditText(shown);
    executerequete(liststatement(activitytable()), Reporting::Ping,
                   [this] { ComboBox1->addItem(QString::fromUtf8(lastCell)); });
}

bool TForm2::leavestudent() {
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
    if (!leavestudent()) {
        ComboBox1->setEditText(shownName);
        return;
    }
    Edit2->setText(name);
    const QString table = activitytable();
    const Escape quote = [this](const QString& value) { return escape(value); };

    // Missing or NULL cells stay empty.
    std::array<QString, skillsColumns> skills;
    int column = 0;
    executerequete(skillsstatement(table, name, quote), Reporting::Ping, [&] {
        if (column < skillsColumns)
            skills[column] = QString::fromUtf8(lastCell);
        ++column;
    });
    // No row although the statement ran: the student is no longer stored (another teacher deleted
    // it). The sheet stays the previous student's, under that student's name.
    if (column == 0 && connection && mysql_errno(connection) == 0) {
        Edit2->setText(shownName);
        ComboBox1->setEditText(shownName);
        throw Failure(
            QStringLiteral("L'élève %1 n'est pas enregistré dans l'activité %2 : rien n'a été chargé.")
                .arg(name, table));
    }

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

    std::array<QString, gradesColumns> grades;
    column = 0;
    executerequete(gradesstatement(table, name, quote), Reporting::Ping, [&] {
        if (column < gradesColumns)
            grades[column] = QString::fromUtf8(lastCell);
        ++column;
    });
    // A grades statement that failed or found no row leaves the grids as they were.
    if (column == 0)
        return;
    for (int n = 1; n <= questionCount; ++n)
        setCellText(questionGrid(n), questionplace(n).row, gradeColumn, grades[n]);
    gradesTyped = false;
}

void TForm2::effacebddelev() {
    requireconnection();
    if (Edit2->text().isEmpty())
        throw Failure(QStringLiteral("élève non renseigné"));
    const QString table = activitytable();
    if (!prompts().ask(QStringLiteral("Supprimer l'élève %1 de l'activité %2 ?").arg(Edit2->text(), table),
                       QStringLiteral("Information danger")))
        return;
    const Escape quote = [this](const QString& value) { return escape(value); };
    executerequete(deletestatement(table, Edit2->text(), quote), Reporting::Query);
    if (mysql_errno(connection) == 0)
        showdone(QStringLiteral("%1 supprimé de %2").arg(Edit2->text(), table));
}
