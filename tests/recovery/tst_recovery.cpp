// Work in progress that outlives the window: grades typed and not yet recorded come back after the
// program was killed, and each activity finds its sheet again. The data folder (XDG_DATA_HOME) and
// the settings are folders of this run's own; the database is the MariaDB server of the test run.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheet/sheet.h"
#include "sheetfile/sheetmemory.h"
#include "testserver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <memory>

namespace {

const QString childMode = QStringLiteral("--saisir-puis-attendre");

// What the child types before it is killed.
const QString typedSurname = QStringLiteral("Dupont");
const QString typedFirstName = QStringLiteral("Léa");
const QString typedActivity = QStringLiteral("tpn1");

QWidget* focused() {
    return QApplication::focusWidget();
}

// Clicks into the grade cell of question n, as the mouse does, and types `text` then Return: the
// way a teacher types a grade. False when the cell did not take it.
bool typeGrade(TForm2& form, int n, const QString& text) {
    QTableWidget* grid = form.questionGrid(n);
    form.TabControl1->setCurrentIndex(grid == form.StringGrid2 ? 0 : 1);
    grid->setFocus(Qt::MouseFocusReason);
    grid->setCurrentCell(questionplace(n).row, gradeColumn);
    if (!QTest::qWaitFor([&] { return focused() && grid->isAncestorOf(focused()); }))
        return false;
    QTest::keyClicks(focused(), text);
    QTest::keyClick(focused(), Qt::Key_Return);
    return grade(form, n) == text;
}

// The student the child types: names, a level, the row-16 mark, the slider, two grades.
bool typeStudent(TForm2& form) {
    form.Edit1->setText(typedActivity);
    form.Edit2->setText(typedSurname);
    form.Edit4->setText(typedFirstName);
    form.levelGroups[2]->setItemIndex(0); // TA
    form.up();                            // row 16: 10 + the step
    form.iSlider2->setPosition(35);
    return typeGrade(form, 1, QStringLiteral("12,5")) && typeGrade(form, 30, QStringLiteral("7"));
}

// Run as a child process: types a student into a shown window keeping the journal, says "pret" once
// the journal is written, and waits to be killed.
int typeAndWait(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ScriptedPrompts prompts;
    TForm2 form(prompts);
    form.show();
    QApplication::setActiveWindow(&form);
    if (!QTest::qWaitForWindowActive(&form))
        return 2;
    form.startJournal();
    if (!typeStudent(form))
        return 4;
    if (!QTest::qWaitFor([] { return QFile::exists(TForm2::journalPath()); }, 10000))
        return 3;
    std::cout << "pret" << std::endl;
    return QApplication::exec();
}

QJsonObject journalContent() {
    QFile file(TForm2::journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;
    QTemporaryDir folder; // sheet files
    std::unique_ptr<TForm2> form;

    void run(const QString& statement) { server.query(statement); }
    void showForm(TForm2& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    // Saves a sheet for `activity` whose first skill is `description` and question 1 is scaled
    // `scale`, from a window of its own, and forgets what that window kept: a file as the teacher
    // brings it.
    QString sheetFile(const QString& name, const QString& activity, const QString& description,
                      const QString& scale) {
        ScriptedPrompts own;
        TForm2 maker(own);
        maker.Edit1->setText(activity);
        TForm2::setCellText(maker.StringGrid1, 0, 0, description);
        maker.rowChecks[0]->setChecked(true);
        maker.linkBoxes[0]->setCurrentIndex(1);
        TForm2::setCellText(maker.StringGrid2, 1, scaleColumn, scale);
        const QString path = folder.filePath(name);
        own.files << path;
        click(maker.Button6);
        if (!own.messages().isEmpty())
            qWarning() << own.messages();
        QDir(sheetMemoryFolder()).removeRecursively();
        return path;
    }
    void load(TForm2& window, ScriptedPrompts& answers, const QString& path) {
        answers.files << path;
        click(window.Button5);
    }
    static QString skill(const TForm2& window) { return TForm2::cellText(window.StringGrid1, 0, 0); }
    static void offerActivities(TForm2& window) {
        window.ComboBox2->addItems({QStringLiteral("tpn1"), QStringLiteral("tpn2")});
    }

private slots:
    void initTestCase() {
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        QVERIFY(dataFolder().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    }
    void cleanupTestCase() {
        form.reset();
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        for (const char* table : {"tpn1", "tpn2"})
            run(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(table));
        QDir(dataFolder()).removeRecursively();
        prompts = ScriptedPrompts();
        form = std::make_unique<TForm2>(prompts);
    }
    void cleanup() { form.reset(); }

    // --- the journal of typed grades -----------------------------------------------------------

    // A grade typed is journaled a moment later, not at once, with the whole student; the data
    // folder is the teacher's alone.
    void journalWrittenAfterChange() {
        showForm(*form);
        form->startJournal();
        QCOMPARE(prompts.shown, QStringList()); // nothing left by an earlier run: nothing asked
        QVERIFY(typeStudent(*form));
        QVERIFY(!QFile::exists(TForm2::journalPath()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(TForm2::journalPath()), 5000);
        const QJsonObject journal = journalContent();
        QCOMPARE(journal.value(QStringLiteral("nom")).toString(), typedSurname);
        QCOMPARE(journal.value(QStringLiteral("prenom")).toString(), typedFirstName);
        QCOMPARE(journal.value(QStringLiteral("activite")).toString(), typedActivity);
        QCOMPARE(journal.value(QStringLiteral("niveaux")).toArray().at(2).toInt(), 0);
        QCOMPARE(journal.value(QStringLiteral("niveaux")).toArray().at(3).toInt(), 1);
        QCOMPARE(journal.value(QStringLiteral("note16")).toDouble(), static_cast<double>(form->row16mark));
        QCOMPARE(journal.value(QStringLiteral("curseur")).toDouble(), 35.0);
        const QJsonArray grades = journal.value(QStringLiteral("notes")).toArray();
        QCOMPARE(grades.size(), questionCount);
        QCOMPARE(grades.at(0).toString(), QStringLiteral("12,5"));
        QCOMPARE(grades.at(29).toString(), QStringLiteral("7"));
        QCOMPARE(grades.at(1).toString(), QString());
        QCOMPARE(QFileInfo(dataFolder()).permissions() & 0x0077, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(TForm2::journalPath()).permissions() & 0x0077, QFileDevice::Permissions());

        // A later change is journaled too.
        QVERIFY(typeGrade(*form, 2, QStringLiteral("3")));
        QTRY_COMPARE_WITH_TIMEOUT(journalContent().value(QStringLiteral("notes")).toArray().at(1).toString(),
                                  QStringLiteral("3"), 5000);
    }

    // The program killed after typing: the next start asks, with the student, the activity and the
    // time of the last journal write; Oui brings the sheet back as typed, Non drops the journal.
    void killedProgramOffersGradesBack_data() {
        QTest::addColumn<bool>("takeBack");
        QTest::newRow("Oui") << true;
        QTest::newRow("Non") << false;
    }
    void killedProgramOffersGradesBack() {
        QFETCH(bool, takeBack);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {childMode});
        QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
        QVERIFY2(
            QTest::qWaitFor([&] { return child.canReadLine() || child.state() != QProcess::Running; }, 30000),
            "the child never wrote its journal");
        QCOMPARE(child.readLine().trimmed(), QByteArray("pret"));
        child.kill(); // SIGKILL: nothing runs after it
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(TForm2::journalPath()));
        const QDateTime written = QFileInfo(TForm2::journalPath()).lastModified();

        showForm(*form);
        prompts.confirmations << takeBack;
        form->startJournal();
        QCOMPARE(prompts.shown,
                 QStringList{
                     QStringLiteral("confirm: Notes non enregistrées: Des notes saisies pour Dupont (tpn1) "
                                    "n'ont pas été enregistrées avant l'arrêt de Grille le %1 à %2. Les "
                                    "reprendre ?")
                         .arg(written.toString(QStringLiteral("dd/MM")),
                              written.toString(QStringLiteral("HH:mm")))});
        if (!takeBack) {
            QVERIFY(!QFile::exists(TForm2::journalPath()));
            QCOMPARE(form->Edit2->text(), QString());
            QCOMPARE(grade(*form, 1), QString());
            QVERIFY(!form->gradesTyped);
            return;
        }
        // What the other window showed when it was killed.
        ScriptedPrompts reference;
        TForm2 typed(reference);
        showForm(typed);
        QVERIFY(typeStudent(typed));
        QCOMPARE(form->Edit1->text(), typedActivity);
        QCOMPARE(form->Edit2->text(), typedSurname);
        QCOMPARE(form->Edit4->text(), typedFirstName);
        for (int k = 0; k < levelRows; ++k)
            QCOMPARE(form->levelGroups[k]->itemIndex(), typed.levelGroups[k]->itemIndex());
        QCOMPARE(form->row16mark, typed.row16mark);
        QCOMPARE(form->iSevenSegmentAnalog3->text(), typed.iSevenSegmentAnalog3->text());
        QCOMPARE(form->iSlider2->position(), 35.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 35);
        for (int n = 1; n <= questionCount; ++n)
            QCOMPARE(grade(*form, n), grade(typed, n));
        // Still unrecorded: the journal stays, and leaving the student asks first.
        QVERIFY(QFile::exists(TForm2::journalPath()));
        QVERIFY(form->gradesTyped);
    }

    // Grades recorded, or given up for another student, take the journal away; an ordinary exit
    // whose question was answered Oui keeps it, with the last change, for the next start.
    void journalEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("kept");
        QTest::newRow("recorded in the database") << QStringLiteral("record") << false;
        QTest::newRow("another student chosen, Oui") << QStringLiteral("choose") << false;
        QTest::newRow("window closed, Oui") << QStringLiteral("close") << true;
    }
    void journalEnds() {
        QFETCH(QString, how);
        QFETCH(bool, kept);
        QString statement = creationstatement(QStringLiteral("tpn1"));
        statement.chop(1);
        run(statement);
        run(QStringLiteral(
            "INSERT INTO tpn1 (Nom, Prenom, C16, C17, note) VALUES ('Durand', 'Paul', '10', '10', "
            "'10')"));
        showForm(*form);
        connectWindow(*form, prompts);
        form->startJournal();
        gradedSheet(*form);
        QVERIFY(typeStudent(*form));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(TForm2::journalPath()), 5000);
        if (how == QLatin1String("record")) {
            recordInTable(*form, prompts, typedSurname, typedFirstName);
            QCOMPARE(server.storedRow(QStringLiteral("tpn1"), typedSurname).value(1), typedFirstName);
        } else if (how == QLatin1String("choose")) {
            enter(form->ComboBox1);
            prompts.confirmations << true;
            choose(form->ComboBox1, QStringLiteral("Durand"));
            QCOMPARE(form->Edit2->text(), QStringLiteral("Durand"));
        } else {
            QVERIFY(typeGrade(*form, 3, QStringLiteral("9"))); // closed before the journal's delay
            prompts.confirmations << true;
            QVERIFY(form->close());
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        // Nothing written later either.
        QTest::qWait(1500);
        QCOMPARE(QFile::exists(TForm2::journalPath()), kept);
        if (kept)
            QCOMPARE(journalContent().value(QStringLiteral("notes")).toArray().at(2).toString(),
                     QStringLiteral("9"));
    }

    // --- the sheet kept with each activity -----------------------------------------------------

    // Sheets loaded for two activities: choosing one again shows its sheet and says so; choosing the
    // activity whose sheet is shown changes nothing; a window of a later run finds the sheet, for
    // that server and database only.
    void activityKeepsItsSheet() {
        const QString a = sheetFile(QStringLiteral("a.xml"), QStringLiteral("tpn1"),
                                    QStringLiteral("Mesurer"), QStringLiteral("20"));
        const QString b = sheetFile(QStringLiteral("b.xml"), QStringLiteral("tpn2"), QStringLiteral("Câbler"),
                                    QStringLiteral("10"));
        offerActivities(*form);
        load(*form, prompts, a);
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        load(*form, prompts, b);
        QCOMPARE(skill(*form), QStringLiteral("Câbler"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn2"));

        choose(form->ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        QCOMPARE(skill(*form), QStringLiteral("Mesurer"));
        QCOMPARE(TForm2::cellText(form->StringGrid2, 1, scaleColumn), QStringLiteral("20"));
        QCOMPARE(form->statusLine->text(), QStringLiteral("Fiche d'activité de tpn1 rechargée"));
        form->statusLine->clear();
        choose(form->ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(form->statusLine->text(), QString());
        choose(form->ComboBox2, QStringLiteral("tpn2"));
        QCOMPARE(skill(*form), QStringLiteral("Câbler"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));

        // A later run.
        ScriptedPrompts later;
        TForm2 next(later);
        offerActivities(next);
        choose(next.ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(skill(next), QStringLiteral("Mesurer"));
        QCOMPARE(next.statusLine->text(), QStringLiteral("Fiche d'activité de tpn1 rechargée"));
        // The name typed in the activity box brings its sheet back too.
        next.Edit1->setFocus();
        next.Edit1->selectAll();
        QTest::keyClicks(next.Edit1, QStringLiteral("tpn2"));
        QTest::keyClick(next.Edit1, Qt::Key_Return);
        QCOMPARE(skill(next), QStringLiteral("Câbler"));

        // Another database of the same server keeps its own sheets.
        TForm2 elsewhere(later);
        elsewhere.Edit_database->setText(QStringLiteral("autre"));
        offerActivities(elsewhere);
        choose(elsewhere.ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(skill(elsewhere), QString());
        QCOMPARE(elsewhere.statusLine->text(), QString());
        QVERIFY2(later.messages().isEmpty(), qPrintable(messagesText(later)));
    }

    // A kept copy that no longer loads is said, and the sheet shown stays as it was.
    void damagedCopyKeepsTheSheetShown_data() {
        QTest::addColumn<QByteArray>("copy");
        QTest::newRow("not XML") << QByteArray("<tpn1><competence1>");
        QTest::newRow("cut short") << QByteArray(
            "<?xml version=\"1.0\"?><tpn1><competence1><titre>Mesurer</titre>"
            "</competence1></tpn1>");
    }
    void damagedCopyKeepsTheSheetShown() {
        QFETCH(QByteArray, copy);
        const QString a = sheetFile(QStringLiteral("a.xml"), QStringLiteral("tpn1"),
                                    QStringLiteral("Mesurer"), QStringLiteral("20"));
        const QString b = sheetFile(QStringLiteral("b.xml"), QStringLiteral("tpn2"), QStringLiteral("Câbler"),
                                    QStringLiteral("10"));
        offerActivities(*form);
        load(*form, prompts, a);
        load(*form, prompts, b);
        const ActivityPlace place{form->Edit_host->text(), form->Edit_database->text(),
                                  QStringLiteral("tpn1")};
        QFile damaged(rememberedSheet(place));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(copy);
        damaged.close();
        const QByteArray shown = form->shownSheetText();
        form->statusLine->clear();

        choose(form->ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages().constFirst().startsWith(
                     QStringLiteral("La fiche d'activité gardée pour tpn1 n'a pas pu être rechargée (")),
                 qPrintable(prompts.messages().constFirst()));
        QVERIFY(prompts.messages().constFirst().endsWith(
            QStringLiteral(") : la fiche affichée reste celle-ci. Chargez la fiche de tpn1 avec « chargement "
                           "fiche activité ».")));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        QCOMPARE(skill(*form), QStringLiteral("Câbler"));
        form->Edit1->setText(QStringLiteral("tpn2")); // the name is the sheet's only difference
        QCOMPARE(form->shownSheetText(), shown);
        QCOMPARE(form->statusLine->text(), QString());
    }

    // The statistics, the student sheets and the class average without the activity's sheet say so
    // and show nothing; with it, they run.
    void viewsNeedTheSheet_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("sheet"); // none, another activity's, kept, loaded
        QTest::addColumn<bool>("refused");
        for (const char* view : {"statistiques", "fiches", "moyenne"}) {
            const QString v = QLatin1String(view);
            QTest::addRow("%s, fresh sheet", view) << v << QStringLiteral("none") << true;
            QTest::addRow("%s, another activity's sheet", view) << v << QStringLiteral("other") << true;
            QTest::addRow("%s, kept sheet", view) << v << QStringLiteral("kept") << false;
            QTest::addRow("%s, loaded sheet", view) << v << QStringLiteral("loaded") << false;
        }
    }
    void viewsNeedTheSheet() {
        QFETCH(QString, view);
        QFETCH(QString, sheet);
        QFETCH(bool, refused);
        QString statement = creationstatement(QStringLiteral("tpn1"));
        statement.chop(1);
        run(statement);
        run(QStringLiteral("INSERT INTO tpn1 (Nom, Prenom, note, Q1) VALUES ('Durand', 'Paul', '12', '15')"));
        const QString a = sheetFile(QStringLiteral("a.xml"), QStringLiteral("tpn1"),
                                    QStringLiteral("Mesurer"), QStringLiteral("20"));
        const QString b = sheetFile(QStringLiteral("b.xml"), QStringLiteral("tpn2"), QStringLiteral("Câbler"),
                                    QStringLiteral("10"));
        if (sheet == QLatin1String("kept")) {
            ScriptedPrompts own;
            TForm2 before(own);
            load(before, own, a);
        }
        if (sheet == QLatin1String("other") || sheet == QLatin1String("loaded"))
            load(*form, prompts, sheet == QLatin1String("other") ? b : a);
        connectWindow(*form, prompts);
        form->Edit1->setText(QStringLiteral("tpn1"));
        form->iSevenSegmentAnalog2->setValue(3.5);
        const QString pdf = folder.filePath(QStringLiteral("fiches.pdf"));
        QFile::remove(pdf);
        prompts.files << pdf;
        if (view == QLatin1String("statistiques"))
            form->statistique->trigger();
        else if (view == QLatin1String("fiches"))
            form->exportfiches->trigger();
        else
            click(form->Button10);
        if (refused) {
            QCOMPARE(prompts.messages(),
                     QStringList{QStringLiteral("Aucune fiche d'activité chargée pour tpn1 : "
                                                "chargez-la (« chargement fiche activité »)")});
            QVERIFY(!QFile::exists(pdf));
            QCOMPARE(form->iSevenSegmentAnalog2->realValue(), 3.5);
            return;
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(skill(*form), QStringLiteral("Mesurer"));
        if (sheet == QLatin1String("kept") && view != QLatin1String("fiches")) // the export says its own
            QCOMPARE(form->statusLine->text(), QStringLiteral("Fiche d'activité de tpn1 rechargée"));
        if (view == QLatin1String("fiches"))
            QVERIFY(QFileInfo(pdf).size() > 0);
        if (view == QLatin1String("moyenne"))
            QCOMPARE(form->iSevenSegmentAnalog2->realValue(), 12.0);
    }
};

int main(int argc, char* argv[]) {
    // The data folder and the settings of this run are folders of its own, also for the child it
    // starts, before anything reads them.
    if (argc > 1 && childMode == QString::fromLocal8Bit(argv[1]))
        return typeAndWait(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QApplication application(argc, argv);
    TestRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
