#include "app/tform2.h"

#include "app/application.h"
#include "app/gridkeys.h"
#include "app/instruments.h"
#include "common/guard.h"
#include "sheetfile/sheetdocument.h"
#include "views/facefont.h"
#include "views/readable.h"
#include "views/tprintdib.h"
#include "workbook/automation.h"
#include "workbook/formats.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <type_traits>

namespace {

constexpr int clientWidth = 1261;
constexpr int clientHeight = 707;
constexpr int skillRowHeight = 33;
constexpr int skillGridTop = 40;
constexpr int gradeRowHeight = 26;
constexpr int gradeColumnWidth = 44;

// Every control carries its layout name as object name and accessible description, so tests and
// accessibility tools find it.
template <class W> W* named(W* widget, const QString& name) {
    widget->setObjectName(name);
    if constexpr (std::is_base_of_v<QWidget, W>)
        widget->setAccessibleDescription(name);
    else // menu entries have no accessible description of their own: a property carries it
        widget->setProperty("accessibleDescription", name);
    return widget;
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, bool bold = false) {
    auto* l = new QLabel(text, parent);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    l->adjustSize();
    l->move(x, y);
    return l;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption, QRect place) {
    auto* b = named(new QPushButton(caption, parent), name);
    b->setGeometry(place);
    return b;
}

QFrame* panel(QWidget* parent, QRect place) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    f->setGeometry(place);
    return f;
}

QComboBox* listBox(QWidget* parent, const QString& name, const QStringList& items, QRect place) {
    auto* box = named(new QComboBox(parent), name);
    box->addItems(items);
    box->setGeometry(place);
    return box;
}

// A grade grid: 3 columns of 44 pixels, 24 rows of 26 pixels, row 0 holding the header texts and
// not editable; the cell editor opens as soon as a cell is entered.
QTableWidget* gradeGrid(QWidget* parent, const QString& name) {
    auto* grid = named(new QTableWidget(questionsPerGrid + 1, 3, parent), name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    for (int c = 0; c < 3; ++c)
        grid->setColumnWidth(c, gradeColumnWidth);
    for (int r = 0; r <= questionsPerGrid; ++r)
        grid->setRowHeight(r, gradeRowHeight);
    grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
    grid->setTabKeyNavigation(true);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setGeometry(4, 4, 3 * gradeColumnWidth + 4, (questionsPerGrid + 1) * gradeRowHeight + 4);
    return grid;
}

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

} // namespace

namespace {
NoSpreadsheet noSpreadsheet;
}

TForm2::TForm2(Prompts& prompts, Automation* automation, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), automation_(automation ? *automation : noSpreadsheet) {
    createControls();
    bindHandlers();
    initialise();
}

TForm2::~TForm2() {
    // The window releases what it owns, the connection object included.
    releaseconnection();
}

void TForm2::createControls() {
    setWindowTitle(QStringLiteral("Grille d'évaluation et gestion des notes "));
    setObjectName(QStringLiteral("Form2"));
    setFont(faceFont());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(clientWidth, clientHeight);
    setCentralWidget(client);

    // Main menu: "fichier" > "exit", then two menu-bar entries that act themselves.
    QMenu* f1 = menuBar()->addMenu(QStringLiteral("fichier"));
    f1->setObjectName(QStringLiteral("f1"));
    exportfiches = named(f1->addAction(QStringLiteral("Exporter les fiches élèves (PDF)…")),
                         QStringLiteral("exportfiches"));
    exit1 = named(f1->addAction(QStringLiteral("exit")), QStringLiteral("exit1"));
    Donne1 = named(menuBar()->addAction(QStringLiteral("Donnée")), QStringLiteral("Donne1"));
    statistique = named(menuBar()->addAction(QStringLiteral("statistiques")), QStringLiteral("statistique"));

    // Panels first, so that they lie under the controls placed on them.
    auto* panelInfo = panel(client, {887, 35, 353, 187});
    auto* panelFiles = panel(client, {887, 247, 353, 44});
    auto* panelDb = panel(client, {887, 315, 353, 177});
    auto* panelBook = panel(client, {887, 518, 356, 103});
    panelInfo->setObjectName(QStringLiteral("Panel1"));
    panelFiles->setObjectName(QStringLiteral("Panel2"));
    panelDb->setObjectName(QStringLiteral("Panel3"));
    panelBook->setObjectName(QStringLiteral("Panel4"));

    // Skills area.
    label(client, QStringLiteral("Les  savoirs faires "), 104, 20, true);
    StringGrid1 = named(new QTableWidget(skillRows, 1, client), QStringLiteral("StringGrid1"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setColumnWidth(0, 500);
    for (int r = 0; r < skillRows; ++r)
        StringGrid1->setRowHeight(r, skillRowHeight);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StringGrid1->setGeometry(29, skillGridTop, 396, 602);
    // Tab goes from description to description, then leaves the grid.
    new GridKeys(StringGrid1, 0, {});
    label(client, QStringLiteral("compétence"), 439, 32);
    label(client, QStringLiteral("coeff"), 503, 32);

    for (int i = 0; i < skillRows; ++i) {
        const int top = skillGridTop + 1 + i * skillRowHeight;
        rowChecks[i] = named(new QCheckBox(client), QStringLiteral("C%1").arg(i));
        rowChecks[i]->setGeometry(8, top + 8, 17, 17);
        auto* number = label(client, QString::number(i + 1), 431, top + 10);
        number->setObjectName(QStringLiteral("rowNumber%1").arg(i + 1));
        compBoxes[i] =
            listBox(client, QStringLiteral("comp%1").arg(i + 1), competenceItems(), {448, top + 6, 41, 21});
        compBoxes[i]->setCurrentIndex(0);
        // A fresh coefficient box holds the item "1" chosen: what it shows is what the row weighs,
        // and what a saved sheet keeps.
        coeffBoxes[i] =
            listBox(client, QStringLiteral("T%1").arg(i), coefficientItems(), {495, top + 6, 38, 21});
        coeffBoxes[i]->setEditable(true);
        coeffBoxes[i]->setInsertPolicy(QComboBox::NoInsert);
        coeffBoxes[i]->setCurrentIndex(0);
        if (i < levelRows) {
            levelGroups[i] = named(new LevelGroup(client), QStringLiteral("R%1").arg(i));
            levelGroups[i]->setGeometry(539, top, 105, 32);
        }
    }

    // Rows 16 and 17 instruments.
    VrUpDown1 = named(new UpDownPair(client), QStringLiteral("VrUpDown1"));
    VrUpDown1->setGeometry(552, 555, 20, 30);
    iSevenSegmentAnalog3 = named(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog3"));
    iSevenSegmentAnalog3->setGeometry(578, 556, 80, 30);
    iSevenSegmentAnalog3->setStyleSheet(QStringLiteral("color: lime; background: black;"));
    iSlider2 = named(new RealSlider(client), QStringLiteral("iSlider2"));
    iSlider2->setGeometry(539, 590, 78, 34);
    iSevenSegmentInteger3 = named(new SevenSegmentInteger(client), QStringLiteral("iSevenSegmentInteger3"));
    iSevenSegmentInteger3->setGeometry(610, 590, 45, 30);
    iSevenSegmentInteger3->setStyleSheet(QStringLiteral("color: lime; background: black;"));

    // Final grade and reference document.
    Button2 =
        button(client, QStringLiteral("Button2"), QStringLiteral("calcul note finale"), {440, 648, 113, 25});
    iSevenSegmentAnalog1 = named(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog1"));
    iSevenSegmentAnalog1->setGeometry(560, 640, 100, 40);
    iSevenSegmentAnalog1->setStyleSheet(QStringLiteral("color: red; background: black;"));
    Button12 =
        button(client, QStringLiteral("Button12"), QStringLiteral("Ouvrir référentiel"), {161, 648, 113, 25});
    // What the last record, delete or transfer did, for a few seconds, in the free strip under the
    // skills area: no box to close, and the window keeps its size.
    statusLine = named(new QLabel(client), QStringLiteral("statusLine"));
    statusLine->setGeometry(8, 680, 636, 20);
    statusTimer = new QTimer(this);
    statusTimer->setSingleShot(true);
    statusTimer->setInterval(8000);
    connect(statusTimer, &QTimer::timeout, statusLine, &QLabel::clear);

    // Grade tabs.
    TabControl1 = named(new QTabWidget(client), QStringLiteral("TabControl1"));
    TabControl1->setGeometry(664, 8, 217, 689);
    auto* note1 = new QWidget;
    auto* note2 = new QWidget;
    TabControl1->addTab(note1, QStringLiteral("NOTE1"));
    TabControl1->addTab(note2, QStringLiteral("NOTE2"));
    StringGrid2 = gradeGrid(note1, QStringLiteral("StringGrid2"));
    StringGrid3 = gradeGrid(note2, QStringLiteral("StringGrid3"));
    for (int n = 1; n <= questionCount; ++n) {
        const QuestionPlace place = questionplace(n);
        QWidget* page = place.grid == 2 ? note1 : note2;
        const int top = 4 + 2 + place.row * gradeRowHeight + 2;
        linkBoxes[n - 1] = listBox(page, QStringLiteral("Q%1").arg(n), skillLinkItems(), {168, top, 40, 22});
        linkBoxes[n - 1]->setCurrentIndex(0);
    }
    // The skill-link column's heading, beside the grid's headings and ending with the boxes.
    for (QWidget* page : {note1, note2}) {
        QLabel* heading = label(page, QStringLiteral("compétence"), 0, 0);
        heading->setObjectName(QStringLiteral("linkHeading"));
        heading->move(168 + 40 - heading->width(), 4 + 2 + 2 + (22 - heading->height()) / 2);
    }
    // Narrow lists read whole: competence codes, coefficients and skill links.
    for (int i = 0; i < skillRows; ++i) {
        compactbox(compBoxes[i]);
        compactbox(coeffBoxes[i]);
    }
    for (QComboBox* box : linkBoxes)
        compactbox(box);
    TabControl1->setCurrentIndex(0);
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
        });
    }

    // Information.
    label(client, QStringLiteral("Renseignements"), 887, 19, true);
    label(client, QStringLiteral("Nom de l'activité ou de la table BDD"), 895, 41);
    Edit1 = named(new QLineEdit(QStringLiteral("tpn1"), client), QStringLiteral("Edit1"));
    Edit1->setGeometry(895, 57, 180, 21);
    label(client, QStringLiteral("Elève"), 895, 84);
    label(client, QStringLiteral("Nom"), 895, 100);
    Edit2 = named(new QLineEdit(client), QStringLiteral("Edit2"));
    Edit2->setGeometry(895, 116, 160, 21);
    label(client, QStringLiteral("prenom"), 1065, 100);
    Edit4 = named(new QLineEdit(client), QStringLiteral("Edit4"));
    Edit4->setGeometry(1065, 116, 165, 21);
    label(client, QStringLiteral("BDD: base de donnée"), 895, 142, true);
    Button1 = button(client, QStringLiteral("Button1"), QStringLiteral("enregistrement élève BDD"),
                     {895, 158, 180, 25});
    buton = button(client, QStringLiteral("buton"), QStringLiteral("effacez activité de la BDD"),
                   {895, 188, 180, 25});
    Button13 = button(client, QStringLiteral("Button13"), QStringLiteral("effacez élève de la BDD"),
                      {1083, 152, 145, 25});

    // Date and student list.
    DateTimePicker1 = named(new QDateEdit(client), QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setGeometry(1057, 8, 186, 21);
    ComboBox1 = named(new QComboBox(client), QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    // Enter chooses a typed name only when the list holds it; a typed text never joins the list.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setEditText(QStringLiteral("Nom des élèves"));
    ComboBox1->setGeometry(1083, 181, 145, 21);

    // Sheet files.
    label(client, QStringLiteral("Création fiche d'activitées"), 887, 231, true);
    Button5 = button(client, QStringLiteral("Button5"), QStringLiteral("chargement fiche activité"),
                     {895, 256, 165, 25});
    Button6 = button(client, QStringLiteral("Button6"), QStringLiteral("sauvegarde fiche activité"),
                     {1067, 256, 165, 25});

    // Database.
    label(client, QStringLiteral("Base de données"), 887, 299, true);
    const QString fieldNames[] = {QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("password"),
                                  QStringLiteral("database")};
    QLineEdit** fields[] = {&Edit_host, &Edit_user, &Edit_password, &Edit_database};
    const QString starts[] = {QStringLiteral("127.0.0.1"), QStringLiteral("root"), QString(),
                              QStringLiteral("note")};
    for (int i = 0; i < 4; ++i) {
        label(client, fieldNames[i], 895, 326 + i * 28, true);
        *fields[i] = named(new QLineEdit(starts[i], client), QStringLiteral("Edit_") + fieldNames[i]);
        (*fields[i])->setGeometry(960, 323 + i * 28, 120, 21);
    }
    Edit_password->setEchoMode(QLineEdit::Password);
    auto* stars = new StarPasswordStyle;
    stars->setParent(Edit_password);
    Edit_password->setStyle(stars);
    Button_connect = button(client, QStringLiteral("Button_connect"),
                            QStringLiteral("Connexion base de donnée"), {1090, 322, 145, 25});
    Button_close = button(client, QStringLiteral("Button_close"), QStringLiteral("Fermeture connexion"),
                          {1090, 352, 145, 25});
    Button_close->setEnabled(false);
    iLedDiamond2 = named(new DiamondLamp(client), QStringLiteral("iLedDiamond2"));
    iLedDiamond2->setGeometry(1150, 384, 25, 25);
    Button4 =
        button(client, QStringLiteral("Button4"), QStringLiteral("creation activité"), {1090, 418, 145, 25});
    ComboBox2 = named(new QComboBox(client), QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setEditText(QStringLiteral("Liste des activités"));
    ComboBox2->setGeometry(895, 452, 185, 21);

    // Workbook.
    label(client, QStringLiteral("Fichier Excel"), 887, 502, true);
    Button7 = button(client, QStringLiteral("Button7"), QStringLiteral("Création fichier excel"),
                     {895, 524, 155, 25});
    Button8 = button(client, QStringLiteral("Button8"), QStringLiteral("ouverture fichier excel"),
                     {1055, 524, 155, 25});
    Button11 = button(client, QStringLiteral("Button11"), QStringLiteral("enregistrement fichier"),
                      {895, 552, 155, 25});
    Button9 = button(client, QStringLiteral("Button9"), QStringLiteral("enregistrement élève"),
                     {1055, 552, 155, 25});

    // Bottom right.
    Button14 = button(client, QStringLiteral("Button14"), QStringLiteral("transfert vers BDD"),
                      {1055, 581, 155, 25});
    Button15 = button(client, QStringLiteral("Button15"), QStringLiteral("Reset note"), {903, 631, 125, 25});
    Button10 = button(client, QStringLiteral("Button10"), QStringLiteral("calcul moyenne classe"),
                      {903, 662, 125, 25});
    iSevenSegmentAnalog2 = named(new SevenSegmentAnalog(client), QStringLiteral("iSevenSegmentAnalog2"));
    iSevenSegmentAnalog2->setGeometry(1035, 659, 84, 28);
    iSevenSegmentAnalog2->setStyleSheet(QStringLiteral("color: aqua; background: black;"));
    Button3 =
        button(client, QStringLiteral("Button3"), QStringLiteral("imprimer feuille"), {1143, 646, 81, 41});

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

void TForm2::bindHandlers() {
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
    bindAction(exportfiches, &TForm2::exporterfiches);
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
    if (!leavestudent()) {
        event->ignore();
        return;
    }
    leaveworkbook();
    QMainWindow::closeEvent(event);
}

void TForm2::showdone(const QString& text) {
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
    // 8. no connection yet; no sheet file.
    connection = nullptr;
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
