#include "app/tform2.h"
#include "db/resultsdatabase.h"

#include "app/application.h"
#include "app/gridkeys.h"
#include "app/instruments.h"
#include "app/tform2_layout.h"
#include "common/guard.h"
#include "sheetfile/sheetdocument.h"
#include "views/facefont.h"
#include "views/readable.h"
#include "views/tprintdib.h"
#include "views/widgetfactory.h"
#include "workbook/automation.h"
#include "workbook/formats.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {

// The style of the password box: the desktop's look, with a "*" for every character typed.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return QLatin1Char('*').unicode();
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Where every control of the window sits.
namespace place = form2Layout;

} // namespace

namespace {
NoSpreadsheet noSpreadsheet;
}

TForm2::TForm2(Prompts& prompts, Automation* automation, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), automation_(automation ? *automation : noSpreadsheet),
      database_(std::make_unique<ResultsDatabase>()) {
    createControls();
    bindHandlers();
    initialise();
}

// The window releases what it owns, the session with the results server included.
TForm2::~TForm2() = default;

void TForm2::createControls() {
    setWindowTitle(QStringLiteral("Grille d'évaluation et gestion des notes "));
    setObjectName(QStringLiteral("Form2"));
    setFont(faceFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(place::client);
    setCentralWidget(client);

    // Main menu: "fichier" > "exit", then two menu-bar entries that act themselves. Each title
    // underlines its first letter: Alt with that letter opens it.
    QMenu* f1 = menuBar()->addMenu(QStringLiteral("&fichier"));
    f1->setObjectName(QStringLiteral("f1"));
    sauvegardenotes =
        named(f1->addAction(QStringLiteral("Sauvegarder les notes…")), QStringLiteral("sauvegardenotes"));
    restaurationnotes =
        named(f1->addAction(QStringLiteral("Restaurer les notes…")), QStringLiteral("restaurationnotes"));
    exportactivite =
        named(f1->addAction(QStringLiteral("Exporter l'activité…")), QStringLiteral("exportactivite"));
    exportfiches = named(f1->addAction(QStringLiteral("Exporter les fiches élèves (PDF)…")),
                         QStringLiteral("exportfiches"));
    imprimefiche =
        named(f1->addAction(QStringLiteral("Imprimer la fiche de l'élève…")), QStringLiteral("imprimefiche"));
    bilan = named(f1->addAction(QStringLiteral("Bilan de l'élève…")), QStringLiteral("bilan"));
    rouvrirclasseur = named(f1->addAction(QStringLiteral("Rouvrir")), QStringLiteral("rouvrirclasseur"));
    rouvrirclasseur->setVisible(false);
    exit1 = named(f1->addAction(QStringLiteral("exit")), QStringLiteral("exit1"));
    Donne1 = named(menuBar()->addAction(QStringLiteral("&Donnée")), QStringLiteral("Donne1"));
    statistique = named(menuBar()->addAction(QStringLiteral("&statistiques")), QStringLiteral("statistique"));

    // Panels first, so that they lie under the controls placed on them.
    panel(client, QStringLiteral("Panel1"), place::Panel1);
    panel(client, QStringLiteral("Panel2"), place::Panel2);
    panel(client, QStringLiteral("Panel3"), place::Panel3);
    panel(client, QStringLiteral("Panel4"), place::Panel4);

    createSkillsArea(client);
    createGradeTabs(client);
    createCommands(client);
    nameControls();

    // Dialogs: Qt filters in place of the "description|pattern" pairs.
    OpenDialog1 = {QStringLiteral("OpenDialog1"), QStringLiteral("ouvrir une fiche activité"),
                   QStringLiteral("(*.xml);;Tous les fichiers (*)"), QStringLiteral("xml")};
    SaveDialog1 = {QStringLiteral("SaveDialog1"), QString(), QStringLiteral("(*.xml);;Tous les fichiers (*)"),
                   QString()};
    SaveDialog2 = {QStringLiteral("SaveDialog2"), QString(), workbookDialogFilter, QString()};
    OpenDialog2 = {QStringLiteral("OpenDialog2"), QString(), workbookDialogFilter, QString()};
    OpenDialog3 = {QStringLiteral("OpenDialog3"), QString(), QStringLiteral("fichier pdf (*.pdf)"),
                   QString()};

    // A fixed client area: the window cannot be resized by dragging.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The skill rows with their controls, the instruments of rows 16 and 17, the final grade and the
// status line.
void TForm2::createSkillsArea(QWidget* client) {
    textLabel(client, QStringLiteral("Les  savoirs faires "), place::skillsHeading, true);
    StringGrid1 =
        plainGrid(client, QStringLiteral("StringGrid1"), skillRows, 1, place::skillCell, place::StringGrid1);
    // The descriptions are wider than the grid: they scroll sideways.
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    textLabel(client, QStringLiteral("compétence"), place::competenceHeading);
    textLabel(client, QStringLiteral("coeff"), place::coefficientHeading);

    for (int i = 0; i < skillRows; ++i) {
        rowChecks[i] = namedAt(new QCheckBox(client), QStringLiteral("C%1").arg(i), place::rowCheck(i));
        textLabel(client, QString::number(i + 1), place::rowNumber(i))
            ->setObjectName(QStringLiteral("rowNumber%1").arg(i + 1));
        compBoxes[i] =
            listBox(client, QStringLiteral("comp%1").arg(i + 1), competenceItems(), place::competenceBox(i));
        compBoxes[i]->setCurrentIndex(0);
        // A fresh coefficient box holds the item "1" chosen: what it shows is what the row weighs,
        // and what a saved sheet keeps.
        coeffBoxes[i] =
            listBox(client, QStringLiteral("T%1").arg(i), coefficientItems(), place::coefficientBox(i));
        coeffBoxes[i]->setEditable(true);
        coeffBoxes[i]->setInsertPolicy(QComboBox::NoInsert);
        coeffBoxes[i]->setCurrentIndex(0);
        if (i < levelRows)
            levelGroups[i] =
                namedAt(new LevelGroup(client), QStringLiteral("R%1").arg(i), place::levelGroup(i));
    }

    // Rows 16 and 17 instruments.
    VrUpDown1 = namedAt(new UpDownPair(client), QStringLiteral("VrUpDown1"), place::VrUpDown1);
    iSevenSegmentAnalog3 = namedAt(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog3"),
                                   place::iSevenSegmentAnalog3);
    iSevenSegmentAnalog3->setStyleSheet(QStringLiteral("color: lime; background: black;"));
    iSlider2 = namedAt(new RealSlider(client), QStringLiteral("iSlider2"), place::iSlider2);
    iSevenSegmentInteger3 = namedAt(new SevenSegmentInteger(client), QStringLiteral("iSevenSegmentInteger3"),
                                    place::iSevenSegmentInteger3);
    iSevenSegmentInteger3->setStyleSheet(QStringLiteral("color: lime; background: black;"));

    // Final grade and reference document.
    Button2 =
        pushButton(client, QStringLiteral("Button2"), QStringLiteral("calcul note finale"), place::Button2);
    iSevenSegmentAnalog1 = namedAt(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog1"),
                                   place::iSevenSegmentAnalog1);
    iSevenSegmentAnalog1->setStyleSheet(QStringLiteral("color: red; background: black;"));
    Button12 =
        pushButton(client, QStringLiteral("Button12"), QStringLiteral("Ouvrir référentiel"), place::Button12);
    // What the last record, delete or transfer did, for a few seconds: no box to close. It lies in
    // the status bar, under the client area and outside what scrolls, so that it shows whatever
    // part of the client a small screen shows.
    statusLine = named(new QLabel, QStringLiteral("statusLine"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(statusLine, 1);
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    statusTimer->setInterval(8000);
    // While the program runs, the private server is copied at most once an hour after a change.
    auto* copyTimer = new QTimer(this);
    copyTimer->setInterval(60 * 60 * 1000);
    connect(copyTimer, &QTimer::timeout, this, [this] { guarded([this] { copieAutomatique(); }); });
    copyTimer->start();
}

// The two pages of grades, each with its questions' skill-link boxes.
void TForm2::createGradeTabs(QWidget* client) {
    TabControl1 = namedAt(new QTabWidget(client), QStringLiteral("TabControl1"), place::TabControl1);
    auto* note1 = new QWidget;
    auto* note2 = new QWidget;
    TabControl1->addTab(note1, QStringLiteral("NOTE1"));
    TabControl1->addTab(note2, QStringLiteral("NOTE2"));
    // A grade grid: row 0 holds the header texts and is not editable; the cell editor opens as soon
    // as a cell is entered.
    const auto gradeGrid = [](QWidget* page, const QString& name) {
        QTableWidget* grid =
            plainGrid(page, name, questionsPerGrid + 1, 3, place::gradeCell, place::gradeGrid);
        grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
        grid->setTabKeyNavigation(true);
        return grid;
    };
    StringGrid2 = gradeGrid(note1, QStringLiteral("StringGrid2"));
    StringGrid3 = gradeGrid(note2, QStringLiteral("StringGrid3"));
    for (int n = 1; n <= questionCount; ++n) {
        const QuestionPlace question = questionplace(n);
        QWidget* page = question.grid == 2 ? note1 : note2;
        linkBoxes[n - 1] =
            listBox(page, QStringLiteral("Q%1").arg(n), skillLinkItems(), place::linkBox(question.row));
        linkBoxes[n - 1]->setCurrentIndex(0);
    }
    // The skill-link column's heading, beside the grid's headings and ending with the boxes.
    for (QWidget* page : {note1, note2}) {
        QLabel* heading = textLabel(page, QStringLiteral("compétence"), {});
        heading->setObjectName(QStringLiteral("linkHeading"));
        heading->move(place::linkHeading(heading->size()));
    }
    // Narrow lists read whole: competence codes, coefficients and skill links.
    for (int i = 0; i < skillRows; ++i) {
        compactbox(compBoxes[i]);
        compactbox(coeffBoxes[i]);
    }
    for (QComboBox* box : linkBoxes)
        compactbox(box);
    TabControl1->setCurrentIndex(0);
}

// The commands on the right: information, activity-sheet files, database, class workbook.
void TForm2::createCommands(QWidget* client) {
    // Information.
    textLabel(client, QStringLiteral("Renseignements"), place::informationHeading, true);
    textLabel(client, QStringLiteral("Nom de l'activité ou de la table BDD"), place::activityCaption);
    Edit1 = namedAt(new QLineEdit(QStringLiteral("tpn1"), client), QStringLiteral("Edit1"), place::Edit1);
    textLabel(client, QStringLiteral("Elève"), place::studentCaption);
    textLabel(client, QStringLiteral("Nom"), place::surnameCaption);
    Edit2 = namedAt(new QLineEdit(client), QStringLiteral("Edit2"), place::Edit2);
    textLabel(client, QStringLiteral("prenom"), place::firstNameCaption);
    Edit4 = namedAt(new QLineEdit(client), QStringLiteral("Edit4"), place::Edit4);
    textLabel(client, QStringLiteral("BDD: base de donnée"), place::studentDatabaseHeading, true);
    Button1 = pushButton(client, QStringLiteral("Button1"), QStringLiteral("enregistrement élève BDD"),
                         place::Button1);
    buton = pushButton(client, QStringLiteral("buton"), QStringLiteral("effacez activité de la BDD"),
                       place::buton);
    Button13 = pushButton(client, QStringLiteral("Button13"), QStringLiteral("effacez élève de la BDD"),
                          place::Button13);

    // Date and student list.
    DateTimePicker1 =
        namedAt(new QDateEdit(client), QStringLiteral("DateTimePicker1"), place::DateTimePicker1);
    DateTimePicker1->setCalendarPopup(true);
    ComboBox1 = namedAt(new ListBox(client), QStringLiteral("ComboBox1"), place::ComboBox1);
    ComboBox1->setEditable(true);
    // Enter chooses a typed name only when the list holds it; a typed text never joins the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("Nom des élèves"));

    // Sheet files.
    textLabel(client, QStringLiteral("Création fiche d'activitées"), place::sheetFilesHeading, true);
    Button5 = pushButton(client, QStringLiteral("Button5"), QStringLiteral("chargement fiche activité"),
                         place::Button5);
    Button6 = pushButton(client, QStringLiteral("Button6"), QStringLiteral("sauvegarde fiche activité"),
                         place::Button6);

    // Database.
    textLabel(client, QStringLiteral("Base de données"), place::databaseHeading, true);
    const QString fieldNames[] = {QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("database")};
    QLineEdit** fields[] = {&Edit_host, &Edit_user, &Edit_password, &Edit_database};
    const QString starts[] = {QStringLiteral("127.0.0.1"), QStringLiteral("root"), QString(),
                              QStringLiteral("note")};
    for (int i = 0; i < 4; ++i) {
        textLabel(client, fieldNames[i], place::connectionCaption(i), true);
        *fields[i] = namedAt(new QLineEdit(starts[i], client), QStringLiteral("Edit_") + fieldNames[i],
                             place::connectionField(i));
    }
    Edit_password->setEchoMode(QLineEdit::Password);
    auto* stars = new StarPasswordStyle;
    stars->setParent(Edit_password);
    Edit_password->setStyle(stars);
    Button_connect = pushButton(client, QStringLiteral("Button_connect"),
                                QStringLiteral("Connexion base de donnée"), place::Button_connect);
    Button_close = pushButton(client, QStringLiteral("Button_close"), QStringLiteral("Fermeture connexion"),
                              place::Button_close);
    Button_close->setEnabled(false);
    iLedDiamond2 = namedAt(new DiamondLamp(client), QStringLiteral("iLedDiamond2"), place::iLedDiamond2);
    Button4 =
        pushButton(client, QStringLiteral("Button4"), QStringLiteral("creation activité"), place::Button4);
    ComboBox2 = namedAt(new ListBox(client), QStringLiteral("ComboBox2"), place::ComboBox2);
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setEditText(QStringLiteral("Liste des activités"));

    // Workbook.
    textLabel(client, QStringLiteral("Fichier Excel"), place::workbookHeading, true);
    Button7 = pushButton(client, QStringLiteral("Button7"), QStringLiteral("Création fichier excel"),
                         place::Button7);
    Button8 = pushButton(client, QStringLiteral("Button8"), QStringLiteral("ouverture fichier excel"),
                         place::Button8);
    Button11 = pushButton(client, QStringLiteral("Button11"), QStringLiteral("enregistrement fichier"),
                          place::Button11);
    Button9 =
        pushButton(client, QStringLiteral("Button9"), QStringLiteral("enregistrement élève"), place::Button9);

    // Bottom right.
    Button14 =
        pushButton(client, QStringLiteral("Button14"), QStringLiteral("transfert vers BDD"), place::Button14);
    Button15 = pushButton(client, QStringLiteral("Button15"), QStringLiteral("Reset note"), place::Button15);
    Button10 = pushButton(client, QStringLiteral("Button10"), QStringLiteral("calcul moyenne classe"),
                          place::Button10);
    iSevenSegmentAnalog2 = namedAt(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog2"),
                                   place::iSevenSegmentAnalog2);
    iSevenSegmentAnalog2->setStyleSheet(QStringLiteral("color: aqua; background: black;"));
    Button3 =
        pushButton(client, QStringLiteral("Button3"), QStringLiteral("imprimer feuille"), place::Button3);
}

void TForm2::bindHandlers() {
    connect(statusTimer, &QTimer::timeout, statusLine, &QLabel::clear);
    // Tab goes from description to description, then leaves the grid.
    new GridKeys(StringGrid1, 0, {});
    // Enter and the down arrow go on to the next question, from the last of NOTE1 to the first of
    // NOTE2, in the same column: typed grades follow one another.
    const auto nextQuestion = [this](QTableWidget* grid, const QModelIndex& from) {
        if (from.row() < questionsPerGrid) {
            grid->setCurrentCell(from.row() + 1, from.column());
        } else if (grid == StringGrid2) {
            TabControl1->setCurrentIndex(1);
            StringGrid3->setFocus(Qt::OtherFocusReason);
            StringGrid3->setCurrentCell(1, from.column());
        }
    };
    for (QTableWidget* grid : {StringGrid2, StringGrid3}) {
        auto* keys = new GridKeys(
            grid, 1, [grid, nextQuestion](const QModelIndex& from) { nextQuestion(grid, from); });
        // A grade typed is one the student would lose if the sheet moved on without recording it.
        connect(keys, &GridKeys::edited, this, [this](const QModelIndex& index) {
            if (index.column() == gradeColumn)
                gradesTyped = true;
            journalChanged();
        });
    }
    // While grades are unrecorded, every change of the student's sheet goes to the journal.
    for (LevelGroup* group : levelGroups)
        connect(group->buttons(), &QButtonGroup::idClicked, this, &TForm2::journalChanged);
    connect(VrUpDown1, &UpDownPair::upClick, this, &TForm2::journalChanged);
    connect(VrUpDown1, &UpDownPair::downClick, this, &TForm2::journalChanged);
    connect(iSlider2, &RealSlider::positionChanged, this, &TForm2::journalChanged);
    for (QLineEdit* name : {Edit2, Edit4})
        connect(name, &QLineEdit::textEdited, this, &TForm2::journalChanged);
    // An activity name typed brings back the sheet kept for it.
    connect(Edit1, &QLineEdit::editingFinished, this, [this] { guarded([this] { reloadActivitySheet(); }); });

    auto bind = [this](QPushButton* b, void (TForm2::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(Button2, &TForm2::moyenne);
    bind(Button15, &TForm2::reset);
    bind(Button5, &TForm2::essaixml);
    bind(Button6, &TForm2::sauvxml);
    bind(Button12, &TForm2::lancefichierpdf);
    connect(VrUpDown1, &UpDownPair::upClick, this, [this] { guarded([this] { up(); }); });
    connect(VrUpDown1, &UpDownPair::downClick, this, [this] { guarded([this] { down1(); }); });
    connect(iSlider2, &RealSlider::positionChanged, this, [this] { guarded([this] { iSlider2Click(); }); });

    bind(Button_connect, &TForm2::connexionbdd);
    bind(Button_close, &TForm2::fermeturebdd);
    bind(Button4, &TForm2::creertable);
    bind(buton, &TForm2::effaceactivité);
    bind(Button1, &TForm2::enregistreeleve);
    bind(Button13, &TForm2::effacebddelev);
    bind(Button7, &TForm2::creerxls);
    bind(Button8, &TForm2::ouvrirxsl);
    bind(Button11, &TForm2::enregistrxls);
    bind(Button9, &TForm2::enregeleve);
    bind(Button14, &TForm2::transfert);
    bind(Button10, &TForm2::moyenneclasse);
    bind(Button3, &TForm2::print);
    auto bindAction = [this](QAction* action, void (TForm2::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bindAction(sauvegardenotes, &TForm2::sauvegarderNotes);
    bindAction(restaurationnotes, &TForm2::restaurerNotes);
    bindAction(exportactivite, &TForm2::exporteractivite);
    bindAction(exportfiches, &TForm2::exporterfiches);
    bindAction(imprimefiche, &TForm2::imprimerfiche);
    bindAction(bilan, &TForm2::bilaneleve);
    bindAction(exit1, &TForm2::exit1Click);
    bindAction(Donne1, &TForm2::tableau);
    bindAction(statistique, &TForm2::stat);
    connect(ComboBox2, &QComboBox::activated, this, [this] { guarded([this] { selecttable(); }); });
    connect(ComboBox1, &QComboBox::activated, this, [this] { guarded([this] { select(); }); });
    // Enter in a list is handled by the event filter of its line edit (see chooseTyped).
    ComboBox1->lineEdit()->installEventFilter(this);
    ComboBox2->lineEdit()->installEventFilter(this);
    // Entering a list refills it. Focus coming back when its drop-down closes, or when the window
    // is active again (a message box closed, another program left), is not entering it.
    ComboBox1->installEventFilter(this);
    ComboBox2->installEventFilter(this);
    setupKeyboard();
}

// Enter in a list chooses the typed text when the list holds it exactly, once; any other text
// chooses nothing and joins no list. The key stops here: the line edit would otherwise pass it on
// to its list, which hands it back, and the choice would run twice.
bool TForm2::chooseTyped(QComboBox* box, void (TForm2::*handler)()) {
    const int index = box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        box->setCurrentIndex(index);
        guarded([this, handler] { (this->*handler)(); });
    }
    return true;
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == ComboBox1->lineEdit())
                return chooseTyped(ComboBox1, &TForm2::select);
            if (watched == ComboBox2->lineEdit())
                return chooseTyped(ComboBox2, &TForm2::selecttable);
        }
    }
    const auto entering = [](QEvent* e) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
    };
    if (event->type() == QEvent::FocusIn && entering(event)) {
        if (watched == ComboBox1)
            guarded([this] { oneleve(); });
        else if (watched == ComboBox2)
            guarded([this] { ontable(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// The close box saves nothing and ends nothing: the class workbook stays open in its spreadsheet
// application, where the teacher saves it. "exit" has released it before it closes the window.
void TForm2::closeEvent(QCloseEvent* event) {
    // Grades left unrecorded stay in the journal, offered back at the next start.
    flushJournal();
    if (!leaveStudent()) {
        event->ignore();
        return;
    }
    leaveworkbook();
    showingFailures(prompts_, [this] { copieAutomatique(); });
    QMainWindow::closeEvent(event);
}

void TForm2::showDone(const QString& text) {
    statusLine->setText(text);
    statusTimer->start();
}

void TForm2::initialise() {
    // 1. the bitmap printer and the two documents (the documents are members).
    printDIB = new TPrintDIB(this);
    // 3. the template document.
    templateDocument = sheettemplatedocument();
    // 4-5. headers, labels and scales of the grade grids; grades stay empty.
    for (QTableWidget* grid : {StringGrid2, StringGrid3}) {
        setCellText(grid, 0, labelColumn, QStringLiteral("question"));
        setCellText(grid, 0, gradeColumn, QStringLiteral("note"));
        setCellText(grid, 0, scaleColumn, QStringLiteral("bareme"));
        for (int c = 0; c < 3; ++c) {
            grid->item(0, c)->setFlags(Qt::ItemIsEnabled);
            fitheading(grid->item(0, c), grid->columnWidth(c));
        }
    }
    for (int n = 1; n <= questionCount; ++n) {
        QTableWidget* grid = questionGrid(n);
        const int row = questionplace(n).row;
        setCellText(grid, row, labelColumn, QString::number(n));
        setCellText(grid, row, gradeColumn, QString());
        setCellText(grid, row, scaleColumn, QStringLiteral("0"));
    }
    for (int r = 0; r < skillRows; ++r)
        setCellText(StringGrid1, r, 0, QString());
    // 6. today's date.
    DateTimePicker1->setDate(QDate::currentDate());
    // 7. the row-16 mark and the slider restore value.
    row16mark = 10.0f;
    sliderRestore = 10.0f;
    iSevenSegmentAnalog3->setValue(row16mark);
    // 8. no connection yet (the session starts closed); no sheet file.
    sheetFile = false;
}

QTableWidget* TForm2::questionGrid(int n) const {
    return questionplace(n).grid == 2 ? StringGrid2 : StringGrid3;
}

QString TForm2::cellText(const QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

void TForm2::setCellText(QTableWidget* grid, int row, int column, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

void TForm2::guarded(const std::function<void()>& handler) {
    showingFailures(prompts_, handler);
}

void TForm2::lancefichierpdf() {
    const QString path = prompts_.openFile(OpenDialog3);
    if (path.isEmpty())
        return;
    // The whole path goes to the desktop, however long; the result is not examined.
    prompts_.openDocument(path);
}
