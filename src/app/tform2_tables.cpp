// Activity tables: create, list, choose, drop.
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"

#include <QComboBox>
#include <QLineEdit>

void TForm2::creertable() {
    const QString table = activityTable();
    executeWrite(creationstatement(table), QStringLiteral("l'activité %1 n'a pas été créée").arg(table));
    showDone(QStringLiteral("Activité « %1 » créée dans la base de données").arg(table));
}

void TForm2::ontable() {
    // The list is emptied before anything else, so it stays empty when the listing fails. The
    // text the user sees in the box stays.
    const QString shown = ComboBox2->currentText();
    ComboBox2->clear();
    ComboBox2->setEditText(shown);
    for (const QStringList& row : executerequete(showtablesstatement(), Reporting::Ping,
                                                 QStringLiteral("la liste des activités n'a pas été lue")))
        ComboBox2->addItem(row.value(0));
}

void TForm2::selecttable() {
    Edit1->setText(ComboBox2->currentText());
    reloadActivitySheet();
}

void TForm2::effaceactivité() {
    // The connection, then the name, are tested first: the question names the activity and how
    // many students it holds, and its default answer keeps them (Return and Escape answer No).
    const QString table = activityTable();
    const QString undone = QStringLiteral("l'activité %1 n'a pas été effacée").arg(table);
    const int students =
        executerequete(countStatement(table), Reporting::Query, undone).value(0).value(0).toInt();
    const QString holding =
        students == 0   ? QStringLiteral("L'activité %1 ne contient aucun élève.").arg(table)
        : students == 1 ? QStringLiteral("L'activité %1 contient 1 élève.").arg(table)
                        : QStringLiteral("L'activité %1 contient %2 élèves.").arg(table).arg(students);
    if (!prompts().confirmNoByDefault(QStringLiteral("effacement de l'activité de la base de données\n") +
                                          holding,
                                      QStringLiteral("Information danger")))
        return;
    executeWrite(dropstatement(table), undone);
    showDone(QStringLiteral("Activité « %1 » effacée de la base de données").arg(table));
}
