// Recording, loading and deleting one student's result in the activity table.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"
#include "sheet/floattext.h"

#include <QComboBox>
#include <QCompleter>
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
    if (!noReminder &&
        !prompts().confirm(QStringLiteral("N'oubliez pas d'enregistrer l'élève dans le fichier excel"),
                           QStringLiteral("warning"))) {
        showDone(QStringLiteral("Enregistrement annulé : rien n'a été enregistré dans la base de données."));
        return;
    }
    if (Edit2->text().isEmpty())
        throw Failure(QStringLiteral("le nom n'a pas été entré"));
    const QString table = activityTable();
    // A name or a grade its column cannot hold is refused before anything is sent.
    if (const QString tooLong = typedtexttoolong(studentValues(0), StudentWrite::Either); !tooLong.isEmpty())
        throw Failure(tooLong);
    const QString name = Edit2->text();
    QString storedFirstName;
    const bool written = writeStudent(
        table, name,
        [this] {
            const double grade = notefinale();
            if (grade == 0)
                throw Failure(QStringLiteral("Aucunes notes valides"));
            return studentValues(grade);
        },
        [this, &name, &storedFirstName](const QString& stored, const StudentValues& values) {
            storedFirstName = stored;
            return prompts().ask(sameSurnameQuestion(name, stored, values.prenom),
                                 QStringLiteral("Élève déjà enregistré"));
        },
        QStringLiteral("%1 n'a pas été enregistré").arg(name));
    if (!written) {
        showDone(QStringLiteral("Rien n'a été enregistré : %1 est enregistré avec le prénom %2.")
                     .arg(name, storedFirstName));
        return;
    }
    gradesTyped = false;
    dropJournal();
    showDone(QStringLiteral("%1 enregistré dans %2").arg(name, table));
}

QString TForm2::sameSurnameQuestion(const QString& surname, const QString& storedFirstName,
                                    const QString& typedFirstName) {
    // The example keeps the surname and adds the typed first name's initial (a whole character).
    const QString first = typedFirstName.trimmed();
    const qsizetype initial = first.size() > 1 && first[0].isHighSurrogate() ? 2 : 1;
    return QStringLiteral("%1 est déjà enregistré avec le prénom %2. Remplacer ses notes par celles de %3 ? "
                          "Pour garder deux élèves, donnez-leur des noms distincts, par exemple « %4 ».")
        .arg(surname, storedFirstName, typedFirstName, surname + QLatin1Char(' ') + first.left(initial));
}

bool TForm2::writeStudent(const QString& table, const QString& name,
                          const std::function<StudentValues()>& values,
                          const std::function<bool(const QString&, const StudentValues&)>& replaceOther,
                          const QString& undone) {
    // The existence test compares exactly, code point for code point and case-sensitively, and
    // scans every row: a name that only looks the same is not found, so the update's condition
    // always meets the stored name. A failed test is said and counts as not found: the writing
    // goes on, unless the session is lost.
    bool found = false;
    try {
        for (const QStringList& row : executerequete(existencestatement(table), Reporting::Query, undone))
            if (row.value(0) == name)
                found = true;
    } catch (const SessionLost&) {
        throw;
    } catch (const Failure& failure) {
        if (!failure.quiet())
            prompts().message(failure.message());
    }

    const StudentValues student = values();
    // A text the chosen statement stores and its column cannot hold is refused before it is sent:
    // the server would store it cut. The update stores neither name nor first name.
    if (const QString tooLong =
            typedtexttoolong(student, found ? StudentWrite::Update : StudentWrite::Insert);
        !tooLong.isEmpty())
        throw Failure(tooLong);
    if (!found) {
        executeWrite(insertstatement(table, student, quoting()), undone);
        return true;
    }
    // The table keys on the surname: a stored row under another first name is another student's,
    // whose grades are replaced only when asked for.
    const ResultRows stored =
        executerequete(firstNameStatement(table, name, quoting()), Reporting::Query, undone);
    if (!stored.isEmpty() && firstNameDiffers(stored.front().value(0), student.prenom) &&
        !replaceOther(stored.front().value(0), student))
        return false;
    // An update that matched no row stored nothing: the student was deleted since the existence
    // test. The session counts matched rows, not changed ones, so recording the same values again
    // is not mistaken for it.
    if (executeWrite(updatestatement(table, student, quoting()), undone) == 0)
        throw Failure(QStringLiteral("l'élève « %1 » n'est plus dans la table %2 : rien n'a été enregistré. "
                                     "Il a peut-être été effacé entre-temps ; enregistrez-le à nouveau.")
                          .arg(name, table));
    return true;
}

void TForm2::oneleve() {
    // The list is emptied before anything is tested, so it stays empty when the listing fails: no
    // connection, or a name that is no table name. The text the user sees in the box stays.
    const QString shown = ComboBox1->currentText();
    ComboBox1->clear();
    ComboBox1->setEditText(shown);
    for (const QStringList& row : executerequete(liststatement(activityTable()), Reporting::Ping,
                                                 QStringLiteral("la liste des élèves n'a pas été lue")))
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
        keepListOn(shownName);
        return;
    }
    dropJournal(); // the grades typed are given up
    Edit2->setText(name);
    const QString table = activityTable();

    const QString undone = QStringLiteral("%1 n'a pas été chargé").arg(name);
    ResultRows skillRowsFound;
    try {
        skillRowsFound = executerequete(skillsstatement(table, name, quoting()), Reporting::Ping, undone);
    } catch (const SessionLost&) {
        // Nothing was loaded: the sheet stays the previous student's, under that student's name.
        Edit2->setText(shownName);
        keepListOn(shownName);
        throw;
    }
    // No row although the statement ran: the student is no longer stored (another teacher deleted
    // it). The sheet stays the previous student's, under that student's name.
    if (skillRowsFound.isEmpty()) {
        Edit2->setText(shownName);
        keepListOn(shownName);
        throw Failure(
            QStringLiteral("L'élève %1 n'est pas enregistré dans l'activité %2 : rien n'a été chargé.")
                .arg(name, table));
    }
    // Missing or NULL cells stay empty.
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
        executerequete(gradesstatement(table, name, quoting()), Reporting::Ping, undone);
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
    const QString name = Edit2->text();
    // The server finds the row by its own comparison (letter case ignored); a name it does not
    // hold deletes nothing, which the teacher is told.
    if (executeWrite(deletestatement(table, name, quoting()),
                     QStringLiteral("%1 n'a pas été supprimé de %2").arg(name, table)) == 0)
        throw Failure(
            QStringLiteral("%1 n'est pas enregistré dans %2 : rien n'a été supprimé.").arg(name, table));
    showDone(QStringLiteral("%1 supprimé de %2").arg(name, table));
}

void TForm2::keepListOn(const QString& name) {
    // An editable list whose text differs from its current item chooses, when it loses the focus,
    // the item its completer matches (letter case ignored by default): the click that took the
    // focus away would load the sheet's student again and ask again. The item is looked for the
    // same way; the list shows it, or shows `name` with no item chosen.
    Qt::MatchFlags match = Qt::MatchFixedString;
    if (const QCompleter* completer = ComboBox1->completer();
        !completer || completer->caseSensitivity() == Qt::CaseSensitive)
        match |= Qt::MatchCaseSensitive;
    const int index = ComboBox1->findText(name, match);
    ComboBox1->setCurrentIndex(index);
    if (index < 0)
        ComboBox1->setEditText(name);
}
