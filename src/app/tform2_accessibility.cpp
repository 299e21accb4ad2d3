// What a screen reader says for each control of the main window. A caption that says it all (a push
// button's text, a tab's title) is its name already; the others get a French name of their own:
// the fields by what they hold, each skill row's controls by their row, each question's box by its
// question, the displays and the lamp by what they show, kept up to date.
#include "app/instruments.h"
#include "app/tform2.h"
#include "views/widgetfactory.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {

// An editable list's text field is its list for a screen reader.
void spokenList(QComboBox* box, const QString& name) {
    spoken(box, name);
    if (QLineEdit* field = box->lineEdit())
        spoken(field, name);
}

} // namespace

void TForm2::nameControls() {
    // Skill rows, numbered from 1 as the window shows them.
    spoken(StringGrid1, QStringLiteral("Descriptions des compétences"));
    for (int i = 0; i < skillRows; ++i) {
        const QString row = QString::number(i + 1);
        spoken(rowChecks[i], QStringLiteral("Compétence %1 active").arg(row));
        spokenList(compBoxes[i], QStringLiteral("Code de la compétence %1").arg(row));
        spokenList(coeffBoxes[i], QStringLiteral("Coefficient de la compétence %1").arg(row));
        if (i < levelRows) {
            spoken(levelGroups[i], QStringLiteral("Niveau de la compétence %1").arg(row));
            for (QAbstractButton* level : levelGroups[i]->buttons()->buttons())
                spoken(level, QStringLiteral("%1, compétence %2").arg(level->text(), row));
        }
    }
    const QString mark16 = QStringLiteral("Note de la compétence %1").arg(levelRows + 1);
    const QString mark17 = QStringLiteral("Note de la compétence %1").arg(levelRows + 2);
    spoken(VrUpDown1, mark16);
    spoken(VrUpDown1->upButton(), QStringLiteral("Augmenter la note de la compétence %1").arg(levelRows + 1));
    spoken(VrUpDown1->downButton(),
           QStringLiteral("Diminuer la note de la compétence %1").arg(levelRows + 1));
    iSevenSegmentAnalog3->setSpokenAs(mark16);
    spoken(iSlider2, mark17);
    iSevenSegmentInteger3->setSpokenAs(mark17);
    iSevenSegmentAnalog1->setSpokenAs(QStringLiteral("Note finale"));
    iSevenSegmentAnalog2->setSpokenAs(QStringLiteral("Moyenne de la classe"));

    // Grades: the grids' columns read as their headings, each question's box by its question.
    spoken(TabControl1, QStringLiteral("Notes des questions"));
    spoken(TabControl1->tabBar(), QStringLiteral("Pages des notes"));
    spoken(StringGrid2, QStringLiteral("Notes des questions 1 à %1").arg(questionsPerGrid));
    spoken(StringGrid3,
           QStringLiteral("Notes des questions %1 à %2").arg(questionsPerGrid + 1).arg(questionCount));
    for (QTableWidget* grid : {StringGrid2, StringGrid3})
        grid->setHorizontalHeaderLabels(
            {QStringLiteral("question"), QStringLiteral("note"), QStringLiteral("bareme")});
    StringGrid1->setHorizontalHeaderLabels({QStringLiteral("Les  savoirs faires ")});
    for (int n = 1; n <= questionCount; ++n)
        spokenList(linkBoxes[n - 1], QStringLiteral("Compétence de la question %1").arg(n));

    // Information, database, lists.
    spoken(Edit1, QStringLiteral("Nom de l'activité ou de la table BDD"));
    spoken(Edit2, QStringLiteral("Nom de l'élève"));
    spoken(Edit4, QStringLiteral("Prénom de l'élève"));
    spoken(DateTimePicker1, QStringLiteral("Date"));
    spokenList(ComboBox1, QStringLiteral("Liste des élèves"));
    spokenList(ComboBox2, QStringLiteral("Liste des activités"));
    spoken(Edit_host, QStringLiteral("Adresse du serveur de base de données"));
    spoken(Edit_user, QStringLiteral("Utilisateur de la base de données"));
    spoken(Edit_password, QStringLiteral("Mot de passe de la base de données"));
    spoken(Edit_database, QStringLiteral("Nom de la base de données"));
    iLedDiamond2->setSpokenAs(QStringLiteral("Connexion ouverte"), QStringLiteral("Connexion fermée"));
}
