// Activity tables: create, list, choose, drop.
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"

#include <QComboBox>
#include <QLineEdit>

void TForm2::creertable() {
    executeWrite(creationstatement(activityTable()));
}

void TForm2::ontable() {
    // The list is emptied before anything else, so it stays empty when the listing fails. The
    // text the user sees in the box stays.
    const QString shown = ComboBox2->currentText();
    ComboBox2->clear();
    ComboBox2->setEditText(shown);
    for (const QStringList& row : executerequete(showtablesstatement(), Reporting::Ping))
        ComboBox2->addItem(row.value(0));
}

void TForm2::selecttable() {
    Edit1->setText(ComboBox2->currentText());
}

void TForm2::effaceactivité() {
    // The question comes first; the connection, then the name, are tested once it is answered Yes.
    if (!prompts().confirm(QStringLiteral("effacement de l'activité de la base de données"),
                           QStringLiteral("Information danger")))
        return;
    executeWrite(dropstatement(activityTable()));
}
