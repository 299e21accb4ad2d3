// A class graded from the keyboard alone, as a teacher does it: every key goes to the control that
// holds the focus (or to the completion list when it is shown), never a click, and what lands in the
// results server (and in the class workbook, on the in-memory backend) is checked. The keys are
// counted: what is typed, the key that ends each field, and the rest.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheet/floattext.h"
#include "testing/memoryspreadsheet.h"
#include "testserver.h"
#include "workbook/automation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString table = QStringLiteral("tpclavier");
const QString classe = QStringLiteral("/classes/clavier.xls");

// One student as the teacher grades it: the level letter typed in each of the five rows ("" keeps
// "PA"), and the grades of questions 1..8, each out of 10.
struct Student {
    QString surname;
    QString firstName;
    QStringList levels;
    QStringList grades;
};

const QList<Student> students{
    {"Martin", "Léa", {"T", "", "N", "T", ""}, {"5", "6", "7", "8", "9", "4", "6", "5"}},
    {"Bernard", "Hugo", {"", "", "", "", ""}, {"10", "10", "8", "7", "6", "3", "2", "4"}},
    {"Petit", "Inès", {"N", "N", "P", "T", "T"}, {"2,5", "3", "4", "5", "6", "7", "8", "4,5"}},
    {"Durand", "Noé", {"T", "T", "T", "T", "T"}, {"9", "9", "9", "9", "9", "9", "9", "7"}},
    {"Leroy", "Zoé", {"P", "N", "", "", "T"}, {"1", "2", "3", "4", "5", "6", "7", "2"}},
};

QString levelOf(const QString& letter) {
    return letter == QLatin1String("T")   ? QStringLiteral("TA")
           : letter == QLatin1String("N") ? QStringLiteral("NA")
                                          : QStringLiteral("PA");
}

} // namespace

class TestKeyboardClass : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;
    std::unique_ptr<MemorySpreadsheet> spreadsheet;
    std::unique_ptr<TForm2> form;

    // The keys pressed: the characters of names, levels and grades; the key that ends a field (Tab,
    // Return); everything else.
    int typedKeys = 0;
    int fieldKeys = 0;
    int otherKeys = 0;

    // Where a key goes: the completion list when it is shown, else the control with the focus.
    static QWidget* target() {
        if (QWidget* popup = QApplication::activePopupWidget())
            return popup;
        return QApplication::focusWidget();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* to = target();
        QVERIFY(to);
        QTest::keyClick(to, k, modifiers);
    }
    void typeText(const QString& text) {
        for (const QChar c : text) {
            QWidget* to = target();
            QVERIFY(to);
            // The key of the character, with its text: accented letters included.
            QTest::sendKeyEvent(QTest::Click, to, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
            ++typedKeys;
        }
    }
    void endField(Qt::Key k) {
        key(k);
        ++fieldKeys;
    }
    void shortcut(Qt::Key k) {
        key(k, Qt::ControlModifier);
        ++otherKeys;
    }

    // Five skill rows ticked; questions 1..8, scaled 10, on rows 1..5 then 1..3.
    void classSheet() {
        for (int k = 1; k <= 5; ++k)
            form->rowChecks[k - 1]->setChecked(true);
        for (int n = 1; n <= 8; ++n) {
            form->linkBoxes[n - 1]->setCurrentIndex((n - 1) % 5 + 1);
            TForm2::setCellText(form->StringGrid2, n, scaleColumn, QStringLiteral("10"));
        }
        form->sheetFile = true; // the sheet the class is graded on
    }

    // The student from the surname on, the focus there: names, levels, grades, Ctrl+Entrée.
    void gradeStudent(const Student& s) {
        QCOMPARE(QApplication::focusWidget(), form->Edit2);
        typeText(s.surname);
        endField(Qt::Key_Tab);
        typeText(s.firstName);
        endField(Qt::Key_Tab);
        // A level letter moves on by itself; a level kept as it is needs Tab.
        for (const QString& level : s.levels) {
            typeText(level);
            if (level.isEmpty())
                endField(Qt::Key_Tab);
        }
        for (int n = 1; n <= s.grades.size(); ++n) {
            typeText(s.grades[n - 1]);
            if (n < s.grades.size())
                endField(Qt::Key_Return);
        }
        shortcut(Qt::Key_Return);
    }

    void checkStored(const Student& s) {
        const QStringList row = server.storedRow(table, s.surname);
        QVERIFY2(!row.isEmpty(), qPrintable(s.surname));
        QCOMPARE(row.value(1), s.firstName);
        for (int k = 1; k <= 5; ++k)
            QCOMPARE(row.value(1 + k), levelOf(s.levels[k - 1]));
        double sum = 0;
        for (int n = 1; n <= 8; ++n) {
            QCOMPARE(row.value(19 + n), s.grades[n - 1]);
            sum += parsefloat(s.grades[n - 1]);
        }
        QCOMPARE(row.value(19), floattext(sum * 20 / 80));
    }

private slots:
    void initTestCase() {
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    void cleanupTestCase() {
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        server.query(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        server.query(creationstatement(table));
        prompts = ScriptedPrompts();
        spreadsheet = std::make_unique<MemorySpreadsheet>();
        spreadsheet->files()[classe] = MemoryBook::blank();
        form = std::make_unique<TForm2>(prompts, spreadsheet.get());
        form->Edit1->setText(table);
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        connectWindow(*form, prompts);
        typedKeys = fieldKeys = otherKeys = 0;
    }
    void cleanup() {
        form.reset();
        spreadsheet.reset();
    }

    // Five students graded one after the other with the keyboard only: each lands in the table
    // (and in the open workbook) with its names, levels, grades and final grade, no reminder and no
    // question is asked, and the status line says where each one landed.
    void classGradedFromTheKeyboard_data() {
        QTest::addColumn<bool>("workbook");
        QTest::newRow("results server") << false;
        QTest::newRow("results server and class workbook") << true;
    }
    void classGradedFromTheKeyboard() {
        QFETCH(bool, workbook);
        classSheet();
        if (workbook) {
            openWorkbook(*form, prompts, classe);
            QVERIFY2(form->openWorkbook, qPrintable(messagesText(prompts)));
        }
        prompts.clear();
        form->Edit2->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);
        typedKeys = fieldKeys = otherKeys = 0;
        for (const Student& s : students) {
            gradeStudent(s);
            QCOMPARE(form->statusLine->text(),
                     workbook
                         ? QStringLiteral("%1 enregistré dans %2 et dans le classeur").arg(s.surname, table)
                         : QStringLiteral("%1 enregistré dans %2").arg(s.surname, table));
            shortcut(Qt::Key_N);
        }
        QCOMPARE(prompts.shown, QStringList());
        for (const Student& s : students)
            checkStored(s);
        QCOMPARE(server.query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).value(0).value(0),
                 QString::number(students.size()));
        if (workbook) {
            const MemorySheet* cells = MemorySpreadsheet::cellsOf(form->sheet.get());
            QVERIFY(cells);
            for (int i = 0; i < students.size(); ++i) {
                QCOMPARE(cells->text(QStringLiteral("A%1").arg(3 + i)), students[i].surname);
                QCOMPARE(cells->text(QStringLiteral("B%1").arg(3 + i)), students[i].firstName);
            }
        }
        // Per student: the figures the benchmark notes (no mouse action at all).
        const int count = static_cast<int>(students.size());
        qInfo("per student: %.1f keys typed (names, levels, grades), %.1f keys ending a field, "
              "%.1f other keys, 0 mouse actions",
              double(typedKeys) / count, double(fieldKeys) / count, double(otherKeys) / count);
        QCOMPARE(otherKeys, 2 * count); // Ctrl+Entrée and Ctrl+N
        // Tab after each name and after each level kept as it was (a letter moves on by itself),
        // Return between the grades.
        int keptLevels = 0;
        for (const Student& s : students)
            keptLevels += static_cast<int>(s.levels.count(QString()));
        QCOMPARE(fieldKeys, count * (2 + 7) + keptLevels);
    }

    // Without a workbook, Ctrl+Entrée records in the table alone and asks nothing; a student
    // stored under another first name still asks first (No by default: nothing written).
    void ctrlReturnAsksOnlyAboutAnotherStudent() {
        classSheet();
        server.query(QStringLiteral("INSERT INTO %1 (Nom, Prenom) VALUES ('Martin', 'Paul')").arg(table));
        form->Edit2->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);
        prompts.clear();
        gradeStudent(students[0]);
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY2(prompts.shown[0].contains(QStringLiteral("Martin est déjà enregistré avec le prénom Paul")),
                 qPrintable(prompts.shown[0]));
        QCOMPARE(server.storedRow(table, QStringLiteral("Martin")).value(1), QStringLiteral("Paul"));
        QVERIFY(!form->statusLine->text().contains(QStringLiteral("Martin enregistré")));
        // Another surname: recorded at once.
        prompts.clear();
        form->Edit2->setFocus(Qt::OtherFocusReason);
        form->Edit2->selectAll();
        typeText(QStringLiteral("Lambert"));
        shortcut(Qt::Key_Return);
        QCOMPARE(prompts.shown, QStringList());
        QCOMPARE(server.storedRow(table, QStringLiteral("Lambert")).value(1), QStringLiteral("Léa"));
        QCOMPARE(form->statusLine->text(), QStringLiteral("Lambert enregistré dans %1").arg(table));
    }

    // The surname completes from the students of the activity and of the open workbook, letter case
    // ignored; choosing one fills its first name.
    void completionFillsTheFirstName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("stored in the activity") << "Dup"
                                                << "Dupont"
                                                << "Jean";
        QTest::newRow("in the workbook, other case") << "dur"
                                                     << "Durand"
                                                     << "Léa";
    }
    void completionFillsTheFirstName() {
        QFETCH(QString, typed);
        QFETCH(QString, surname);
        QFETCH(QString, firstName);
        server.query(QStringLiteral("INSERT INTO %1 (Nom, Prenom) VALUES ('Dupont', 'Jean')").arg(table));
        MemoryBook book = MemoryBook::blank();
        book.sheets[QStringLiteral("Feuil1")].setText(QStringLiteral("A3"), QStringLiteral("Durand"));
        book.sheets[QStringLiteral("Feuil1")].setText(QStringLiteral("B3"), QStringLiteral("Léa"));
        spreadsheet->files()[classe] = book;
        openWorkbook(*form, prompts, classe);
        QVERIFY2(form->openWorkbook, qPrintable(messagesText(prompts)));

        form->Edit2->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);
        typeText(typed);
        QTRY_VERIFY(form->Edit2->completer()->popup()->isVisible());
        QCOMPARE(form->Edit2->completer()->completionCount(), 1);
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QCOMPARE(form->Edit2->text(), surname);
        QCOMPARE(form->Edit4->text(), firstName);
    }

    // A student recorded joins the completion the next time the surname is entered.
    void recordedStudentJoinsTheCompletion() {
        classSheet();
        form->Edit2->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), form->Edit2);
        gradeStudent(students[1]);
        shortcut(Qt::Key_N);
        QCOMPARE(QApplication::focusWidget(), form->Edit2);
        typeText(QStringLiteral("Be"));
        QTRY_VERIFY(form->Edit2->completer()->popup()->isVisible());
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        QCOMPARE(form->Edit2->text(), QStringLiteral("Bernard"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Hugo"));

        // The shortcuts act while the completion is shown too.
        form->Edit2->clear();
        typeText(QStringLiteral("B"));
        QTRY_VERIFY(form->Edit2->completer()->popup()->isVisible());
        shortcut(Qt::Key_N);
        QCOMPARE(form->Edit2->text(), QString());
        QTRY_VERIFY(!form->Edit2->completer()->popup()->isVisible());
        QCOMPARE(form->Edit4->text(), QString());
    }

    // Every action says in the status line what it did.
    void everyActionSaysWhatItDid_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("said");
        QTest::newRow("creating an activity") << "create"
                                              << "Activité « tpclavier » créée dans la base de données";
        QTest::newRow("dropping an activity") << "drop"
                                              << "Activité « tpclavier » effacée de la base de données";
        QTest::newRow("saving a sheet") << "save sheet"
                                        << "Fiche d'activité « fiche.xml » enregistrée";
        QTest::newRow("loading a sheet") << "load sheet"
                                         << "Fiche d'activité « fiche.xml » chargée";
        QTest::newRow("creating a workbook") << "create workbook"
                                             << "Classeur « classe.xls » créé";
        QTest::newRow("opening a workbook") << "open workbook"
                                            << "Classeur « classe.xls » ouvert";
        QTest::newRow("saving a workbook") << "save workbook"
                                           << "Classeur « classe.xls » enregistré";
        QTest::newRow("connecting") << "connect"
                                    << "Connecté à la base « note » sur 127.0.0.1";
        QTest::newRow("closing the connection") << "close"
                                                << "Connexion à la base de données fermée";
    }
    void everyActionSaysWhatItDid() {
        QFETCH(QString, action);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString sheetPath = dir.filePath(QStringLiteral("fiche.xml"));
        const QString bookPath = dir.filePath(QStringLiteral("classe.xls"));
        classSheet();
        if (action == QLatin1String("load sheet")) {
            prompts.files.enqueue(sheetPath);
            click(form->Button6);
        } else if (action == QLatin1String("open workbook") || action == QLatin1String("save workbook")) {
            spreadsheet->files()[bookPath] = MemoryBook::blank();
        } else if (action == QLatin1String("create")) {
            server.query(QStringLiteral("DROP TABLE %1").arg(table));
        } else if (action == QLatin1String("connect")) {
            click(form->Button_close);
        }
        if (action == QLatin1String("save workbook"))
            openWorkbook(*form, prompts, bookPath);
        form->statusLine->clear();
        prompts.clear();

        if (action == QLatin1String("create")) {
            click(form->Button4);
            QVERIFY(server.tables().contains(table));
        } else if (action == QLatin1String("drop")) {
            prompts.confirmations.enqueue(true);
            click(form->buton);
            QVERIFY(!server.tables().contains(table));
        } else if (action == QLatin1String("save sheet")) {
            prompts.files.enqueue(sheetPath);
            click(form->Button6);
            QVERIFY(QFile::exists(sheetPath));
        } else if (action == QLatin1String("load sheet")) {
            prompts.files.enqueue(sheetPath);
            click(form->Button5);
        } else if (action == QLatin1String("create workbook")) {
            prompts.files.enqueue(bookPath);
            click(form->Button7);
            QVERIFY(spreadsheet->files().count(bookPath));
        } else if (action == QLatin1String("open workbook")) {
            openWorkbook(*form, prompts, bookPath);
            QVERIFY(form->openWorkbook);
        } else if (action == QLatin1String("save workbook")) {
            click(form->Button11);
            QVERIFY(!form->openWorkbook);
        } else if (action == QLatin1String("connect")) {
            connectWindow(*form, prompts);
        } else {
            click(form->Button_close);
            QVERIFY(!form->iLedDiamond2->isActive());
        }
        QCOMPARE(prompts.messages(), QStringList());
        QCOMPARE(form->statusLine->text(), said);
    }
};

QTEST_MAIN(TestKeyboardClass)
#include "tst_keyboardclass.moc"
