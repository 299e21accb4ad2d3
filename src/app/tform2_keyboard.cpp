// Grading one student after another from the keyboard: the Tab path from the names through the
// levels to the grades, the keys of a level row and of the row-16 mark, the shortcuts « Enregistrer
// l'élève » (Ctrl+Entrée) and « Élève suivant » (Ctrl+N), and the surname's completion.
#include "app/gridkeys.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "common/guard.h"
#include "db/report.h"
#include "db/statements.h"
#include "sheet/floattext.h"
#include "views/widgetfactory.h"
#include "workbook/automation.h"
#include "workbook/layout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <set>

namespace {

// The stops of the grading path, in Tab order: the surname, the first name, the level rows 1..15,
// the row-16 mark, the row-17 slider, then the grades. A skill row is a stop only when ticked.
constexpr int surnameStop = 0;
constexpr int firstNameStop = 1;
constexpr int firstLevelStop = 2;
constexpr int row16Stop = firstLevelStop + levelRows;
constexpr int row17Stop = row16Stop + 1;
constexpr int gradesStop = row17Stop + 1;

// The first name that goes with a completion, kept in its item.
constexpr int firstNameRole = Qt::UserRole + 1;

// One step of the row-16 mark per arrow key, a whole point per page key.
constexpr int stepsPerPoint = 10;

// Watches the controls of the grading path for the keys that move along it or change their value.
class GradingKeys : public QObject {
public:
    explicit GradingKeys(TForm2* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        if (event->type() == QEvent::KeyPress)
            return keyPressed(widget, static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::FocusIn)
            focusEntered(widget, static_cast<QFocusEvent*>(event)->reason());
        return false;
    }

private:
    int stopOf(const QWidget* widget) const {
        if (widget == form_->Edit2)
            return surnameStop;
        if (widget == form_->Edit4)
            return firstNameStop;
        for (int i = 0; i < levelRows; ++i)
            if (form_->levelGroups[i]->isAncestorOf(widget))
                return firstLevelStop + i;
        if (form_->VrUpDown1->isAncestorOf(widget))
            return row16Stop;
        if (widget == form_->iSlider2)
            return row17Stop;
        return -1;
    }
    bool onPath(int stop) const {
        if (stop >= firstLevelStop && stop < gradesStop)
            return form_->rowChecks[stop - firstLevelStop]->isChecked();
        return true;
    }
    // The first question whose scale is not 0: the one the grades start with.
    int firstScaledQuestion() const {
        for (int n = 1; n <= questionCount; ++n) {
            const QString scale = TForm2::cellText(form_->questionGrid(n), questionplace(n).row, scaleColumn);
            if (scale.trimmed().isEmpty())
                continue;
            try {
                if (parsefloat(scale) != 0)
                    return n;
            } catch (const Failure&) {
                return n; // a scale to look at
            }
        }
        return 1;
    }
    QAbstractButton* checkedLevel(int row) const {
        QAbstractButton* checked = form_->levelGroups[row]->buttons()->checkedButton();
        return checked ? checked : form_->levelGroups[row]->buttons()->button(1);
    }
    void focusStop(int stop, Qt::FocusReason reason) {
        if (stop == surnameStop || stop == firstNameStop) {
            QLineEdit* field = stop == surnameStop ? form_->Edit2 : form_->Edit4;
            field->setFocus(reason);
            field->selectAll();
        } else if (stop < row16Stop) {
            checkedLevel(stop - firstLevelStop)->setFocus(reason);
        } else if (stop == row16Stop) {
            form_->VrUpDown1->upButton()->setFocus(reason);
        } else if (stop == row17Stop) {
            form_->iSlider2->setFocus(reason);
        } else {
            form_->focusGrade(firstScaledQuestion());
        }
    }

    bool keyPressed(QWidget* widget, const QKeyEvent* key) {
        const int stop = stopOf(widget);
        if (stop < 0)
            return false;
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool backtab =
            key->key() == Qt::Key_Backtab || (key->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier);
        if ((key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) || backtab) {
            // From the surname backwards, the window's own order.
            if (backtab && stop == surnameStop)
                return false;
            int next = stop;
            do
                next += backtab ? -1 : 1;
            while (!onPath(next));
            focusStop(next, backtab ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return true;
        }
        if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier)
            return false;
        if (stop >= firstLevelStop && stop < row16Stop) {
            if (!levelKey(stop - firstLevelStop, key->key()))
                return false;
            // A level typed as its letter ends the row, as a one-letter field would: the next
            // stop takes the focus. The arrows stay in the row.
            if (key->key() == Qt::Key_T || key->key() == Qt::Key_P || key->key() == Qt::Key_N) {
                int next = stop;
                do
                    ++next;
                while (!onPath(next));
                focusStop(next, Qt::TabFocusReason);
            }
            return true;
        }
        if (stop == row16Stop)
            return markKey(key->key());
        return false;
    }

    // T, P and N choose "TA", "PA" and "NA"; the arrow keys move the choice along the row.
    bool levelKey(int row, int key) {
        LevelGroup* group = form_->levelGroups[row];
        int index = group->itemIndex();
        switch (key) {
        case Qt::Key_T:
            index = 0;
            break;
        case Qt::Key_P:
            index = 1;
            break;
        case Qt::Key_N:
            index = 2;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            index = std::max(0, index - 1);
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            index = std::min(2, index + 1);
            break;
        default:
            return false;
        }
        // Chosen as a click chooses it, so that whatever follows a click follows the key too.
        if (index != group->itemIndex())
            group->buttons()->button(index)->click();
        checkedLevel(row)->setFocus(Qt::OtherFocusReason);
        return true;
    }

    // The row-16 mark: the arrows as one click of the up/down pair, the page keys as ten.
    bool markKey(int key) {
        int steps = 0;
        if (key == Qt::Key_Up)
            steps = 1;
        else if (key == Qt::Key_Down)
            steps = -1;
        else if (key == Qt::Key_PageUp)
            steps = stepsPerPoint;
        else if (key == Qt::Key_PageDown)
            steps = -stepsPerPoint;
        else
            return false;
        // Clicks of the pair: the mark moves exactly as the mouse moves it.
        QToolButton* button = steps > 0 ? form_->VrUpDown1->upButton() : form_->VrUpDown1->downButton();
        for (int i = 0; i < std::abs(steps); ++i)
            button->click();
        return true;
    }

    void focusEntered(QWidget* widget, Qt::FocusReason reason) {
        // A level row is one stop: Tab entering it lands on its chosen level, not on "TA".
        if (auto* choice = qobject_cast<QRadioButton*>(widget);
            choice && !choice->isChecked() &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            const int stop = stopOf(choice);
            if (stop >= firstLevelStop && stop < row16Stop)
                QMetaObject::invokeMethod(
                    this, [this, stop, reason] { focusStop(stop, reason); }, Qt::QueuedConnection);
            return;
        }
        if (widget == form_->Edit2 && form_->completionStale && reason != Qt::PopupFocusReason &&
            reason != Qt::ActiveWindowFocusReason)
            form_->guarded([this] { form_->refreshCompletion(); });
    }

    TForm2* form_;
};

} // namespace

void TForm2::setupKeyboard() {
    auto* keys = new GradingKeys(this);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit2, Edit4, VrUpDown1->upButton(),
                                                      VrUpDown1->downButton(), iSlider2})
        w->installEventFilter(keys);
    for (LevelGroup* group : levelGroups)
        for (QAbstractButton* choice : group->buttons()->buttons())
            choice->installEventFilter(keys);
    // The keys of the pair act on the mark; the pair itself keeps its place in the Tab order.
    VrUpDown1->upButton()->setFocusPolicy(Qt::StrongFocus);
    VrUpDown1->downButton()->setFocusPolicy(Qt::ClickFocus);

    for (QTableWidget* grid : {StringGrid2, StringGrid3})
        if (auto* cells = qobject_cast<GridKeys*>(grid->itemDelegate()))
            cells->setNumbers(true);

    // The two shortcuts, at the head of "fichier"; they act wherever the focus is in the window,
    // in a grade cell's editor too.
    auto* menu = findChild<QMenu*>(QStringLiteral("f1"));
    enregistrementeleve = named(new QAction(QStringLiteral("Enregistrer l'élève"), this),
                                QStringLiteral("enregistrementeleve"));
    enregistrementeleve->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    enregistrementeleve->setToolTip(
        QStringLiteral("Enregistrer l'élève dans la base et, si un classeur est ouvert, dans le classeur "
                       "(Ctrl+Entrée)"));
    elevesuivant = named(new QAction(QStringLiteral("Élève suivant"), this), QStringLiteral("elevesuivant"));
    elevesuivant->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    elevesuivant->setToolTip(
        QStringLiteral("Vider les noms et les notes, remettre les niveaux, pour l'élève suivant (Ctrl+N)"));
    for (QAction* action : {enregistrementeleve, elevesuivant})
        action->setShortcutContext(Qt::WindowShortcut);
    if (menu) {
        QAction* first = menu->actions().value(0);
        menu->insertAction(first, enregistrementeleve);
        menu->insertAction(first, elevesuivant);
    }
    connect(enregistrementeleve, &QAction::triggered, this,
            [this] { guarded([this] { enregistrerEleve(); }); });
    connect(elevesuivant, &QAction::triggered, this, [this] { guarded([this] { eleveSuivant(); }); });
    Button1->setToolTip(QStringLiteral("Ctrl+Entrée : enregistrer l'élève dans la base et dans le classeur "
                                       "ouvert, sans rappel"));
    Button9->setToolTip(Button1->toolTip());
    Button15->setToolTip(QStringLiteral("Ctrl+N : élève suivant (vide aussi les noms et remet les niveaux)"));

    // Completion of the surname: the first name comes with it.
    auto* students = new QStandardItemModel(this);
    surnameCompleter = new QCompleter(students, this);
    surnameCompleter->setObjectName(QStringLiteral("surnameCompleter"));
    surnameCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    surnameCompleter->setCompletionMode(QCompleter::PopupCompletion);
    Edit2->setCompleter(surnameCompleter);
    connect(surnameCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { Edit4->setText(index.data(firstNameRole).toString()); });
    // The list goes stale with the activity, the connection, the workbook or the students stored.
    const auto stale = [this] { completionStale = true; };
    connect(Edit1, &QLineEdit::textChanged, this, stale);
    for (QPushButton* b :
         {Button_connect, Button_close, Button1, Button13, Button8, Button9, Button11, Button14, buton})
        connect(b, &QPushButton::clicked, this, stale);
}

void TForm2::refreshCompletion() {
    std::vector<std::pair<QString, QString>> students;
    std::set<QString> seen;
    const auto add = [&](const QString& surname, const QString& firstName) {
        if (!surname.isEmpty() && seen.insert(surname).second)
            students.emplace_back(surname, firstName);
    };
    if (database().attempted() && iLedDiamond2->isActive()) {
        try {
            for (const QStringList& row :
                 executerequete(contentsstatement(activityTable()), Reporting::Query,
                                QStringLiteral("la liste des élèves n'a pas été lue"))) {
                const StudentValues student = storedstudent(row);
                add(student.nom, student.prenom);
            }
        } catch (const SessionLost&) {
            throw;
        } catch (const Failure&) {
            // No activity of that name (yet), or a name that is no table name: nothing to offer.
        }
    }
    if (sheet) {
        try {
            for (const QStringList& cells : sheet->blockValues(firstStudentRow, 1, studentRowCount, 2)) {
                if (cells.value(0).isEmpty())
                    break;
                add(cells.value(0), cells.value(1) == QLatin1String("NA") ? QString() : cells.value(1));
            }
        } catch (const std::exception&) {
            // The workbook's application is gone: said by the next workbook action.
        }
    }
    auto* model = static_cast<QStandardItemModel*>(surnameCompleter->model());
    model->clear();
    for (const auto& [surname, firstName] : students) {
        auto* item = new QStandardItem(surname);
        item->setData(firstName, firstNameRole);
        model->appendRow(item);
    }
    completionStale = false;
}

void TForm2::focusGrade(int n) {
    QTableWidget* grid = questionGrid(n);
    const int row = questionplace(n).row;
    TabControl1->setCurrentIndex(grid == StringGrid2 ? 0 : 1);
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentCell(row, gradeColumn);
    const QModelIndex cell = grid->model()->index(row, gradeColumn);
    if (!grid->indexWidget(cell))
        grid->edit(cell);
}

namespace {

// Runs `handler` as its button does, and tells whether it recorded the student: a recording, and
// only a recording, marks the typed grades as saved.
bool recorded(TForm2& form, void (TForm2::*handler)(), bool& failed) {
    const bool typed = form.gradesTyped;
    form.gradesTyped = true;
    bool done = false;
    failed = !showingFailures(form.prompts(), [&] {
        (form.*handler)();
        done = !form.gradesTyped;
    });
    if (!done)
        form.gradesTyped = typed;
    return done;
}

} // namespace

void TForm2::enregistrerEleve() {
    // The shortcuts act while the completion list is shown, which then closes.
    surnameCompleter->popup()->hide();
    for (QTableWidget* grid : {StringGrid2, StringGrid3})
        if (auto* cells = qobject_cast<GridKeys*>(grid->itemDelegate()))
            cells->finishEditing();
    const QString surname = Edit2->text();
    if (surname.isEmpty())
        throw Failure(QStringLiteral("le nom n'a pas été entré"));
    // A sheet without a valid grade is said once, not by each recording.
    if (notefinale() == 0)
        throw Failure(QStringLiteral("Aucunes notes valides"));
    const QString table = Edit1->text();
    const bool workbook = openWorkbook != nullptr;
    completionStale = true;
    noReminder = true;
    bool tableFailed = false, workbookFailed = false;
    const bool inTable = recorded(*this, &TForm2::enregistreeleve, tableFailed);
    const bool inWorkbook = workbook && recorded(*this, &TForm2::enregeleve, workbookFailed);
    noReminder = false;
    if (inTable && inWorkbook)
        showDone(QStringLiteral("%1 enregistré dans %2 et dans le classeur").arg(surname, table));
    else if (inTable && workbook)
        showDone(QStringLiteral("%1 enregistré dans %2, mais pas dans le classeur : enregistrez-le avec "
                                "« enregistrement élève ».")
                     .arg(surname, table));
    else if (inWorkbook)
        showDone(QStringLiteral("%1 enregistré dans le classeur, mais pas dans la base de données : "
                                "enregistrez-le avec « enregistrement élève BDD ».")
                     .arg(surname));
    else if (!inTable && (tableFailed || workbookFailed))
        showDone(QStringLiteral("%1 n'a pas été enregistré.").arg(surname));
}

void TForm2::eleveSuivant() {
    surnameCompleter->popup()->hide();
    // A grade still in its editor counts as typed.
    for (QTableWidget* grid : {StringGrid2, StringGrid3})
        if (auto* cells = qobject_cast<GridKeys*>(grid->itemDelegate()))
            cells->finishEditing();
    if (!leaveStudent())
        return;
    Edit2->clear();
    Edit4->clear();
    keepListOn(QString());
    for (int n = 1; n <= questionCount; ++n)
        setCellText(questionGrid(n), questionplace(n).row, gradeColumn, QString());
    // The start values of the window's creation.
    for (LevelGroup* group : levelGroups)
        group->setItemIndex(1);
    row16mark = 10.0f;
    sliderRestore = 10.0f;
    iSevenSegmentAnalog3->setValue(row16mark);
    iSlider2->setPosition(0);
    iSevenSegmentAnalog1->setValue(0);
    gradesTyped = false;
    TabControl1->setCurrentIndex(0);
    Edit2->setFocus(Qt::ShortcutFocusReason);
    showDone(QStringLiteral("Fiche prête pour l'élève suivant : noms et notes vidés, niveaux remis à PA"));
}
