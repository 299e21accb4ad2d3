// The activity-sheet file commands of the main window: "chargement fiche activité" and
// "sauvegarde fiche activité".

#include "app/tform2.h"
#include "sheet/floattext.h"
#include "sheetfile/sheetdocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

namespace {

// Positions among the root's children: competence1..17, competence18 (the activity name),
// titretp, then note1..note46 from position 19.
constexpr int namePosition = skillRows;
constexpr int firstNotePosition = skillRows + 2;

// Children of a skill element and of a note element.
constexpr int titreChild = 0;
constexpr int coeffChild = 1;
constexpr int validationChild = 2;
constexpr int competChild = 3;
constexpr int baremeChild = 0;
constexpr int linkChild = 1;
constexpr int labelChild = 2;

int notePosition(int n) {
    return firstNotePosition + n - 1;
}

QString childtext(const QDomNode& parent, int position) {
    return sheettext(sheetchild(parent, position));
}

void setchildtext(const QDomNode& parent, int position, const QString& text) {
    setsheettext(sheetchild(parent, position), text);
}

// An index outside the list leaves the box with no selection. The index is wide enough for any
// integer text minus one.
void selectitem(QComboBox* box, qint64 index) {
    box->setCurrentIndex(index >= 0 && index < box->count() ? static_cast<int>(index) : -1);
}

} // namespace

void TForm2::essaixml() {
    const QString path = prompts_.openFile(OpenDialog1);
    if (path.isEmpty())
        return;
    loadedDocument = readsheetfile(path);
    sheetFile = true;
    remplirfiche(loadedDocument);
    showDone(QStringLiteral("Fiche d'activité « %1 » chargée").arg(QFileInfo(path).fileName()));
}

void TForm2::remplirfiche(const QDomDocument& document) {
    // Each step runs over all of its rows before the next one starts, so a failure leaves the
    // earlier steps' fields filled.
    const QDomElement root = sheetroot(document);
    for (int p = 0; p < skillRows; ++p)
        setCellText(StringGrid1, p, 0, childtext(sheetchild(root, p), titreChild));
    for (int p = 0; p < skillRows; ++p)
        rowChecks[p]->setChecked(childtext(sheetchild(root, p), validationChild) == QLatin1String("true"));
    for (int p = 0; p < skillRows; ++p)
        selectitem(coeffBoxes[p], qint64{parseint(childtext(sheetchild(root, p), coeffChild))} - 1);
    Edit1->setText(childtext(sheetchild(root, namePosition), titreChild));
    for (int p = 0; p < skillRows; ++p)
        selectitem(compBoxes[p], parseint(childtext(sheetchild(root, p), competChild)));
    for (int n = 1; n <= questionCount; ++n)
        selectitem(linkBoxes[n - 1], parseint(childtext(sheetchild(root, notePosition(n)), linkChild)));
    for (int n = 1; n <= questionCount; ++n) {
        const QDomNode note = sheetchild(root, notePosition(n));
        QTableWidget* grid = questionGrid(n);
        const int row = questionplace(n).row;
        setCellText(grid, row, scaleColumn, childtext(note, baremeChild));
        setCellText(grid, row, labelColumn, childtext(note, labelChild));
    }
}

void TForm2::sauvxml() {
    const QString path = prompts_.saveFile(SaveDialog1);
    if (path.isEmpty())
        return;

    // Only the sheet's texts are written; every other text keeps the template's value.
    const QDomElement root = sheetroot(templateDocument);
    for (int p = 0; p < skillRows; ++p)
        setchildtext(sheetchild(root, p), titreChild, cellText(StringGrid1, p, 0));
    for (int p = 0; p < skillRows; ++p)
        setchildtext(sheetchild(root, p), validationChild,
                     rowChecks[p]->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    for (int p = 0; p < skillRows; ++p)
        setchildtext(sheetchild(root, p), coeffChild,
                     QString::number(coefficient(coeffBoxes[p]->currentIndex())));
    setchildtext(sheetchild(root, namePosition), titreChild, Edit1->text());
    for (int p = 0; p < skillRows; ++p)
        setchildtext(sheetchild(root, p), competChild, QString::number(compBoxes[p]->currentIndex()));
    for (int n = 1; n <= questionCount; ++n)
        setchildtext(sheetchild(root, notePosition(n)), linkChild,
                     QString::number(linkBoxes[n - 1]->currentIndex()));
    for (int n = 1; n <= questionCount; ++n) {
        const QDomNode note = sheetchild(root, notePosition(n));
        const QTableWidget* grid = questionGrid(n);
        const int row = questionplace(n).row;
        setchildtext(note, baremeChild, cellText(grid, row, scaleColumn));
        setchildtext(note, labelChild, cellText(grid, row, labelColumn));
    }

    writesheetfile(templateDocument, path);
    sheetFile = true;
    showDone(QStringLiteral("Fiche d'activité « %1 » enregistrée").arg(QFileInfo(path).fileName()));
}
