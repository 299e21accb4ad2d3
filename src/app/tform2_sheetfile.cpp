// The activity-sheet file commands of the main window: "chargement fiche activité" and
// "sauvegarde fiche activité"; the sheet kept for each activity in the data folder.

#include "app/tform2.h"
#include "common/failure.h"
#include "sheet/floattext.h"
#include "sheetfile/sheetdocument.h"
#include "sheetfile/sheetmemory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <optional>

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
    rememberShownSheet();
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
    fillTemplate();
    writesheetfile(templateDocument, path);
    sheetFile = true;
    rememberShownSheet();
    showDone(QStringLiteral("Fiche d'activité « %1 » enregistrée").arg(QFileInfo(path).fileName()));
}

void TForm2::fillTemplate() {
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
}

QByteArray TForm2::shownSheetText() {
    fillTemplate();
    return templateDocument.toByteArray(2);
}

namespace {

ActivityPlace placeOf(const TForm2& form, const QString& activity) {
    return {form.Edit_host->text(), form.Edit_database->text(), activity};
}

QString noSheetMessage(const QString& activity) {
    return QStringLiteral(
               "Aucune fiche d'activité chargée pour %1 : chargez-la (« chargement fiche activité »)")
        .arg(activity);
}

} // namespace

void TForm2::rememberShownSheet() {
    // The sheet names its activity: after a load, Edit1 holds the name the file gave.
    const QString activity = Edit1->text();
    if (activity.isEmpty())
        return;
    sheetActivity = activity;
    rememberSheet(placeOf(*this, activity), shownSheetText());
}

bool TForm2::reloadActivitySheet() {
    const QString activity = Edit1->text();
    // The sheet shown is the activity's already, perhaps changed by hand since: it stays.
    if (activity.isEmpty() || activity == sheetActivity)
        return !activity.isEmpty();
    const QString path = rememberedSheet(placeOf(*this, activity));
    if (path.isEmpty())
        return false;
    QFile file(path);
    const QByteArray kept = file.open(QIODevice::ReadOnly) ? file.read(10 << 20) : QByteArray();
    const QString unreadable = file.errorString();
    file.close();
    // The sheet shown is compared as its file would hold it, the way the kept copy was written.
    QByteArray shown;
    try {
        shown = shownSheetText();
    } catch (const Failure&) {
        // A text no sheet file can carry: the sheet shown is not the kept one.
    }
    if (!kept.isEmpty() && kept == shown) {
        sheetActivity = activity;
        return true;
    }
    try {
        if (kept.isEmpty())
            throw Failure(unreadable);
        const QDomDocument document = parsesheettext(kept, path);
        // A copy that stops half-way is taken back: the sheet shown before is filled in again.
        std::optional<QDomDocument> before;
        if (!shown.isEmpty())
            before = parsesheettext(shown, path);
        try {
            remplirfiche(document);
        } catch (const Failure&) {
            if (before)
                remplirfiche(*before);
            throw;
        }
    } catch (const Failure& failure) {
        Edit1->setText(activity);
        prompts().message(
            QStringLiteral("La fiche d'activité gardée pour %1 n'a pas pu être rechargée (%2) : la "
                           "fiche affichée reste celle-ci. Chargez la fiche de %1 avec "
                           "« chargement fiche activité ».")
                .arg(activity, failure.message()));
        return false;
    }
    // The kept sheet names its activity as it was chosen.
    Edit1->setText(activity);
    sheetActivity = activity;
    sheetFile = true;
    showDone(QStringLiteral("Fiche d'activité de %1 rechargée").arg(activity));
    return true;
}

void TForm2::requireActivitySheet(const QString& table) {
    if (sheetActivity == table)
        return;
    // Nothing loaded or saved in this window: a sheet built by hand is used as shown when it
    // assesses something (a skill row ticked or a question with a scale); the fresh sheet assesses
    // nothing, and the sheet kept for the activity is brought back instead.
    if (sheetActivity.isEmpty()) {
        const SheetSnapshot sheet = sheetSnapshot();
        const bool ticked = std::any_of(sheet.active.begin(), sheet.active.end(), [](bool on) { return on; });
        const bool scaled = std::any_of(sheet.scale.begin(), sheet.scale.end(), [](const QString& scale) {
            const QString s = scale.trimmed();
            return !s.isEmpty() && s != QLatin1String("0");
        });
        if (ticked || scaled)
            return;
    }
    if (!reloadActivitySheet())
        throw Failure(noSheetMessage(table));
}
