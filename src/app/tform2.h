#pragma once

#include "common/prompts.h"
#include "db/resultsdatabase.h"
#include "db/statements.h"
#include "sheet/sheet.h"

#include <QDomDocument>
#include <QMainWindow>

#include <QByteArray>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QCompleter;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class DiamondLamp;
class LevelGroup;
class RealSlider;
class SevenSegmentAnalog;
class SevenSegmentInteger;
class UpDownPair;
class TPrintDIB;
class Automation;
class SpreadsheetApplication;
class Workbooks;
class Workbook;
class Worksheet;
class TForm1;
class TForm3;
class YearSummaryView;

// The session with the results server was lost and could not be made again, or was lost in the
// middle of a statement: the window is back to "not connected" and the action ends here, whatever
// step it was in, with the message saying what was not done.
class SessionLost : public Failure {
public:
    using Failure::Failure;
};

// The main window: the whole activity sheet, the final grade and every command. It owns all the
// shared state. tform2.cpp holds the creation and the bindings, tform2_layout.h every control's
// place; the handlers of each subsystem are in tform2_<subsystem>.cpp beside it, and call the
// widget-free cores and the session with the results server.
class TForm2 : public QMainWindow {
    Q_OBJECT
public:
    // `automation` reaches the spreadsheet application; without one, none is installed.
    explicit TForm2(Prompts& prompts, Automation* automation = nullptr, QWidget* parent = nullptr);
    ~TForm2() override;

    // --- controls, by their layout names -------------------------------------------------------
    QAction* sauvegardenotes = nullptr;   // « Sauvegarder les notes… »
    QAction* restaurationnotes = nullptr; // « Restaurer les notes… »
    QAction* exportactivite = nullptr;    // « Exporter l'activité… »
    QAction* exportfiches = nullptr;      // "Exporter les fiches élèves (PDF)…"
    QAction* imprimefiche = nullptr;      // « Imprimer la fiche de l'élève… »
    QAction* bilan = nullptr;             // « Bilan de l'élève… »
    QAction* rouvrirclasseur = nullptr;   // « Rouvrir <classeur> »: hidden until one is remembered
    QAction* exit1 = nullptr;
    QAction* Donne1 = nullptr;
    QAction* statistique = nullptr;

    QTableWidget* StringGrid1 = nullptr; // skill descriptions, 17 rows x 1 column
    QTableWidget* StringGrid2 = nullptr; // questions 1..23 (row 0 holds the headers)
    QTableWidget* StringGrid3 = nullptr; // questions 24..46
    QTabWidget* TabControl1 = nullptr;   // "NOTE1", "NOTE2"

    UpDownPair* VrUpDown1 = nullptr;
    SevenSegmentAnalog* iSevenSegmentAnalog3 = nullptr; // row-16 mark
    RealSlider* iSlider2 = nullptr;                     // row 17
    SevenSegmentInteger* iSevenSegmentInteger3 = nullptr;
    SevenSegmentAnalog* iSevenSegmentAnalog1 = nullptr; // final grade (red)
    SevenSegmentAnalog* iSevenSegmentAnalog2 = nullptr; // class average (aqua)
    DiamondLamp* iLedDiamond2 = nullptr;                // connection lamp

    QLineEdit* Edit1 = nullptr; // activity name
    QLineEdit* Edit2 = nullptr; // surname
    QLineEdit* Edit4 = nullptr; // first name
    QLineEdit* Edit_host = nullptr;
    QLineEdit* Edit_user = nullptr;
    QLineEdit* Edit_password = nullptr;
    QLineEdit* Edit_database = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QComboBox* ComboBox1 = nullptr; // student names
    QComboBox* ComboBox2 = nullptr; // activity tables

    QPushButton* Button1 = nullptr;  // "enregistrement élève BDD"
    QPushButton* Button2 = nullptr;  // "calcul note finale"
    QPushButton* Button3 = nullptr;  // "imprimer feuille"
    QPushButton* Button4 = nullptr;  // "creation activité"
    QPushButton* Button5 = nullptr;  // "chargement fiche activité"
    QPushButton* Button6 = nullptr;  // "sauvegarde fiche activité"
    QPushButton* Button7 = nullptr;  // "Création fichier excel"
    QPushButton* Button8 = nullptr;  // "ouverture fichier excel"
    QPushButton* Button9 = nullptr;  // "enregistrement élève"
    QPushButton* Button10 = nullptr; // "calcul moyenne classe"
    QPushButton* Button11 = nullptr; // "enregistrement fichier"
    QPushButton* Button12 = nullptr; // "Ouvrir référentiel"
    QPushButton* Button13 = nullptr; // "effacez élève de la BDD"
    QPushButton* Button14 = nullptr; // "transfert vers BDD"
    QPushButton* Button15 = nullptr; // "Reset note"
    QPushButton* buton = nullptr;    // "effacez activité de la BDD"
    QPushButton* Button_connect = nullptr;
    QPushButton* Button_close = nullptr;

    // The five ordered lists of row controls: entry i belongs to skill row (or question) i + 1.
    std::array<LevelGroup*, levelRows> levelGroups{};  // R0..R14
    std::array<QCheckBox*, skillRows> rowChecks{};     // C0..C16
    std::array<QComboBox*, skillRows> coeffBoxes{};    // T0..T16
    std::array<QComboBox*, skillRows> compBoxes{};     // comp1..comp17
    std::array<QComboBox*, questionCount> linkBoxes{}; // Q1..Q46

    // The dialogs, as the prompt seam shows them.
    FileDialog OpenDialog1, SaveDialog1, SaveDialog2, OpenDialog2, OpenDialog3;

    // --- state ---------------------------------------------------------------------------------
    float row16mark = 10.0f;       // single precision: the up/down steps carry its rounding
    float sliderRestore = 10.0f;   // slider restore value
    bool sheetFile = false;        // set by loading or saving an activity-sheet file
    QDomDocument loadedDocument;   // the last activity-sheet file loaded
    QDomDocument templateDocument; // parsed from the built-in template; every save writes it
    TPrintDIB* printDIB = nullptr;

    // The session with the results server: one at a time, opened and closed only by the user.
    ResultsDatabase& database() const { return *database_; }

    // Class workbook: the references to the running application and the open workbook. A
    // workbook is open exactly when openWorkbook holds one.
    std::shared_ptr<SpreadsheetApplication> excelApplication;
    QString workbookFileName;
    std::shared_ptr<Workbooks> workbookCollection;
    std::shared_ptr<Workbook> openWorkbook;
    std::shared_ptr<Worksheet> sheet;
    QString sheetName;
    int workbookRow = 0; // the row the workbook actions work on

    // The secondary windows, created after this one (null when the window stands alone).
    TForm1* Form1 = nullptr;
    TForm3* Form3 = nullptr;

    Prompts& prompts() const { return prompts_; }

    // The grade grid and row of question n (1..46).
    QTableWidget* questionGrid(int n) const;
    // Text of a grid cell ("" when the cell holds nothing) and its writer.
    static QString cellText(const QTableWidget* grid, int row, int column);
    static void setCellText(QTableWidget* grid, int row, int column, const QString& text);

    // Runs a handler so that no failure crosses the event loop: a std::exception's message (or an
    // empty one for anything else) is shown with a plain message box and the window stays open.
    void guarded(const std::function<void()>& handler);

    // --- handlers ------------------------------------------------------------------------------
    // Final grade (tform2_finalgrade.cpp).
    double notefinale(); // the final-grade computation: shows and returns the grade, or 0
    void moyenne();
    void up();
    void down1();
    void iSlider2Click();
    void reset();
    // Activity-sheet files (tform2_sheetfile.cpp).
    void essaixml();
    // Fills the sheet's structure from a parsed activity-sheet document (the loading steps).
    void remplirfiche(const QDomDocument& document);
    void sauvxml();
    // "Ouvrir référentiel".
    void lancefichierpdf();
    // Results database (tform2_database.cpp, tform2_tables.cpp, tform2_student.cpp).
    enum class Reporting { Query, Ping };
    void connexionbdd();
    void fermeturebdd();
    // Throws "pas de connexion à la base de données" when no connection was attempted.
    void requireConnection() const;
    // Runs one statement on the session and returns its rows. Every failure is thrown; a failure
    // the variant leaves unsaid (the statement's for Ping, the ping's for Query, never a server
    // that gave no answer in time) is thrown quiet: it ends the action without a message.
    // A session the server ended is made again once, with what the teacher connected with, before
    // the statement is sent. When that fails, or when the session ends during the statement, the
    // window turns to "not connected" and throws SessionLost, whose message says in French that
    // `undone` (« Dupont n'a pas été enregistré ») was not done.
    ResultRows executerequete(const QString& statement, Reporting reporting, const QString& undone = {});
    // The same for a statement that writes (its failure is said): returns the rows it matched.
    quint64 executeWrite(const QString& statement, const QString& undone = {});
    // Escapes values for double-quoted literals on the session.
    Escape quoting() const;
    // The activity name of Edit1, refused unless it is a plain table name; the connection is
    // tested first (requireConnection).
    QString activityTable() const;
    // The texts of the student shown on the sheet, with `grade` as the final grade.
    StudentValues studentValues(double grade) const;
    void creertable();
    void ontable();
    void selecttable();
    void effaceactivité();
    void enregistreeleve();
    // Writes a student's row into the activity table: the existence test on `name`, then an
    // update of the stored row or an insert of a new one. `values` is asked for between the two,
    // and may refuse by throwing. The table keys on the surname: a stored row whose first name
    // differs from the one to write (firstNameDiffers) is updated only when `replaceOther`, given
    // the stored first name and the values, says so. Used by the recording and by the transfer.
    // True once the row is written, false when `replaceOther` declined (nothing was written);
    // throws otherwise. `undone` is what a lost session leaves undone.
    bool writeStudent(const QString& table, const QString& name, const std::function<StudentValues()>& values,
                      const std::function<bool(const QString&, const StudentValues&)>& replaceOther,
                      const QString& undone);
    // The question asked before `surname`'s stored grades, under the first name `storedFirstName`,
    // are replaced by those of `typedFirstName`.
    static QString sameSurnameQuestion(const QString& surname, const QString& storedFirstName,
                                       const QString& typedFirstName);
    void oneleve();
    void select();
    void effacebddelev();
    // Class workbook (tform2_workbook.cpp).
    void creerxls();
    void ouvrirxsl();
    void enregistrxls();
    void exit1Click();
    void enregeleve();
    void transfert();
    // Opens the class workbook `fileName` as "ouverture fichier excel" does once its dialog is
    // answered (« Rouvrir <classeur> »).
    void ouvrirclasseur(const QString& fileName);
    // Saves the open workbook under its file name and ends the application that holds it. When
    // the save fails while the application still holds the workbook, the teacher chooses: save it
    // under another name, try again, or (when `leaving`) leave it open in the application. True
    // when the workbook no longer needs the window (saved, or left to the application); false when
    // the teacher went back to the window, the workbook still open. A failure of the application
    // itself (gone, not answering) is thrown.
    bool saveworkbook(bool leaving);
    // Releases the six workbook references: no workbook is open any more.
    void releaseworkbook();
    // Hands the open workbook's application over to the user, who saves there, and releases it.
    void leaveworkbook();
    // Views, class average and printing (tform2_views.cpp).
    void tableau();
    void stat();
    void moyenneclasse();
    void print();
    // The sheet shown, read off its controls: the one reader every computation on the sheet uses.
    SheetSnapshot sheetSnapshot() const;
    // Student reports (tform2_reports.cpp): one PDF page per stored student of the activity.
    void exporterfiches();
    // The sheet of the student shown, from the window's current values, through the print dialog.
    void imprimerfiche();
    // « Bilan de l'élève… » (tform2_summary.cpp): a surname completed from every activity table, then
    // the student's competences across the activities that hold the student, in their window.
    void bilaneleve();
    YearSummaryView* bilanView = nullptr; // made at the first summary
    // Backups of the grades (tform2_backup.cpp): every activity of the connected database to one
    // file, and back.
    void sauvegarderNotes();
    void restaurerNotes();
    // « Exporter l'activité… » (tform2_export.cpp): the activity chosen in ComboBox2 as .ods, .xlsx
    // or .csv for the school's grade system.
    void exporteractivite();
    // An automatic copy of the private server's activities, when something changed since the last
    // one: into "sauvegardes" beside the server's folder (and the folder of the setting
    // sauvegarde/dossierCopies), keeping the newest 30 and one a month for a year. Throws when a
    // copy could not be written.
    void copieAutomatique();
    bool changedSinceCopy = false; // a statement that writes ran since the last automatic copy
    // Grades typed in the grids since the sheet's student was last recorded or loaded.
    bool gradesTyped = false;
    // Before the sheet moves on to another student or closes: true when no typed grade would be
    // lost, or the user chose to go on (« Les notes de <nom> ne sont pas enregistrées. Continuer ? »).
    bool leaveStudent();
    // Grading one student after another from the keyboard (tform2_keyboard.cpp).
    QAction* enregistrementeleve = nullptr; // « Enregistrer l'élève », Ctrl+Entrée
    QAction* elevesuivant = nullptr;        // « Élève suivant », Ctrl+N
    // Records the student shown in the activity table and, when a class workbook is open, in the
    // workbook, with no reminder; the status line says where it landed and where it did not.
    void enregistrerEleve();
    // After the question about unrecorded grades: empty names and grades, levels and marks back to
    // their start values, the focus in the surname.
    void eleveSuivant();
    // Set while Ctrl+Entrée records: the two recordings do not remind of each other.
    bool noReminder = false;
    // Gives the focus to question n's grade cell, its tab shown and its editor open.
    void focusGrade(int n);
    // The surname field completes from the students of the activity and of the open workbook; the
    // list is read again when the field is entered after it went stale.
    QCompleter* surnameCompleter = nullptr;
    bool completionStale = true;
    void refreshCompletion();
    // The journal of grades typed and not yet recorded (tform2_journal.cpp), kept in the data
    // folder as saisie-en-cours.json. At start, offers back what a run that ended without recording
    // left there (« Des notes saisies pour Dupont (tpn1) … Les reprendre ? »), then keeps the
    // journal: written a second after each change while grades are unrecorded.
    void startJournal();
    static QString journalPath();
    // A change of the sheet's student: the journal is written a moment later while grades are
    // unrecorded.
    void journalChanged();
    // Writes the journal now when a change waits for it.
    void flushJournal();
    // The sheet's grades are recorded or given up: the journal goes.
    void dropJournal();
    // The activity sheet kept for each activity (tform2_sheetfile.cpp). The sheet shown, as its
    // file would hold it.
    QByteArray shownSheetText();
    // Writes the sheet shown into the template document, as "sauvegarde fiche activité" saves it.
    void fillTemplate();
    // Keeps the sheet shown as the one of the activity named in Edit1, when one is named.
    void rememberShownSheet();
    // Shows the sheet kept for the activity named in Edit1 when the sheet shown is another one (not
    // loaded, saved or reloaded for that activity), and says so in the status line; a kept sheet
    // that no longer loads is said and the sheet shown stays. True when the sheet shown is then the
    // activity's.
    bool reloadActivitySheet();
    // Throws « Aucune fiche d'activité chargée pour <table> … » unless the sheet shown is the
    // activity's: loaded, saved or reloaded for it in this window, or built by hand in this window
    // (nothing loaded or saved) with something to assess, or else kept for it (then reloaded).
    void requireActivitySheet(const QString& table);
    QString sheetActivity; // the activity the sheet shown was loaded, saved or reloaded for
    // Says briefly, in the status bar under the client area, what an action did (« Dupont
    // enregistré dans tpn1 »).
    void showDone(const QString& text);
    QLabel* statusLine = nullptr;
    QTimer* statusTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool chooseTyped(QComboBox* box, void (TForm2::*handler)());

    void closeEvent(QCloseEvent* event) override;

private:
    // Runs `send` on the session as executerequete says.
    void onSession(Reporting reporting, const QString& undone, const std::function<void()>& send);
    // Connects again with what the teacher connected with; throws SessionLost when it fails.
    void reconnect(const QString& undone);
    // Turns the window to "not connected" and throws SessionLost with `message`.
    [[noreturn]] void loseSession(const QString& message);
    // Leaves the student list on `name`, as the sheet shows it: its item when the list holds it,
    // else none, with `name` as the text. The list then has nothing to choose when it loses the
    // focus.
    void keepListOn(const QString& name);

    void setupKeyboard();
    void createControls();
    void createSkillsArea(QWidget* client);
    void createGradeTabs(QWidget* client);
    void createCommands(QWidget* client);
    // The controls' accessible names (tform2_accessibility.cpp).
    void nameControls();
    void bindHandlers();
    void initialise();

    Prompts& prompts_;
    Automation& automation_;
    std::unique_ptr<ResultsDatabase> database_;
    // What the teacher connected with, kept while the session is open to make it again.
    std::optional<ConnectionRequest> sessionRequest_;
    // Restarted at each change while grades are unrecorded; null until the journal is kept.
    QTimer* journalTimer_ = nullptr;
    void writeJournal();

public:
    Automation& automation() const { return automation_; }
};
