// The results database, against a real MariaDB server started for the test run.
#include "app/instruments.h"
#include "app/tform2.h"
#include "app/widgetprompts.h"
#include "db/statements.h"
#include "expectedtexts.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheet/floattext.h"
#include "testing/memoryspreadsheet.h"
#include "testserver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

class TestDb : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;
    std::unique_ptr<MemorySpreadsheet> spreadsheet; // the class workbook, for the transfer
    std::unique_ptr<TForm2> form;
    QStringList sent;

    // --- the test's own view of the server ----------------------------------------------------
    Rows query(const QString& statement) { return server.query(statement); }
    QStringList tables() { return server.tables(); }
    QStringList storedRow(const QString& name, const QString& table = QStringLiteral("tpn1")) {
        return server.storedRow(table, name);
    }

    // --- driving the window ---------------------------------------------------------------------
    void connectWindow() { ::connectWindow(*form, prompts); }
    void setGrade(int n, const QString& text) { ::setGrade(*form, n, text); }
    QString grade(int n) const { return ::grade(*form, n); }
    void gradedSheet(const QString& grade1 = QStringLiteral("12,5"),
                     const QString& scale1 = QStringLiteral("20")) {
        ::gradedSheet(*form, grade1, scale1);
    }
    void record(const QString& name, const QString& firstName = QString()) {
        recordInTable(*form, prompts, name, firstName);
    }
    void createTable() { click(form->Button4); }
    // A fresh window whose class workbook is an in-memory one holding "classe.xls" with `cells`
    // on "Feuil1", opened.
    void openClassWorkbook(const QList<QPair<QString, QString>>& cells) {
        form.reset();
        spreadsheet = std::make_unique<MemorySpreadsheet>();
        MemoryBook book = MemoryBook::blank();
        for (const auto& [address, text] : cells)
            book.sheets[QStringLiteral("Feuil1")].setText(address, text);
        spreadsheet->files()[QStringLiteral("classe.xls")] = book;
        form = std::make_unique<TForm2>(prompts, spreadsheet.get());
        form->database().statementSent = [this](const QString& s) { sent << s; };
        ::openWorkbook(*form, prompts, QStringLiteral("classe.xls"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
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
        server.dropAllTables();
        prompts = ScriptedPrompts();
        sent.clear();
        form = std::make_unique<TForm2>(prompts);
        form->database().statementSent = [this](const QString& s) { sent << s; };
    }
    void cleanup() {
        form.reset();
        spreadsheet.reset();
    }

    void connectRefusedThenActions() {
        // Nothing listens on 127.0.0.2: the server is bound to 127.0.0.1 only.
        form->Edit_host->setText(QStringLiteral("127.0.0.2"));
        click(form->Button_connect);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("Can't connect")),
                 qPrintable(prompts.messages()[0]));
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());
        QVERIFY(!form->iLedDiamond2->isActive());

        // A failed attempt: the query-reporting creation is silent, the ping-reporting listing
        // shows the client library's text; nothing is sent.
        createTable();
        QCOMPARE(prompts.messages().size(), 1);
        form->ComboBox2->addItem(QStringLiteral("ancien"));
        enter(form->ComboBox2);
        QCOMPARE(prompts.messages().size(), 2);
        QVERIFY(!prompts.messages()[1].isEmpty());
        QCOMPARE(form->ComboBox2->count(), 0);
        QVERIFY(sent.isEmpty());
        QVERIFY(tables().isEmpty());

        // A fresh attempt with the right host connects.
        form->Edit_host->setText(QStringLiteral("127.0.0.1"));
        connectWindow();
        QVERIFY(!form->Button_connect->isEnabled());
        QVERIFY(form->Button_close->isEnabled());
    }

    void wrongPassword() {
        form->Edit_password->setText(QStringLiteral("pas le bon"));
        click(form->Button_connect);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("Access denied")),
                 qPrintable(prompts.messages()[0]));
        QVERIFY(form->Button_connect->isEnabled());
    }

    void closeAndReconnect() {
        connectWindow();
        click(form->Button_close);
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(!form->database().attempted());
        // Not connected: the activity list is emptied and the message shown.
        form->ComboBox2->addItem(QStringLiteral("ancien"));
        enter(form->ComboBox2);
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("pas de connexion à la base de données")});
        QCOMPARE(form->ComboBox2->count(), 0);
        connectWindow();
        createTable();
        QCOMPARE(tables(), QStringList{QStringLiteral("tpn1")});
    }

    void createTwice() {
        connectWindow();
        createTable();
        QCOMPARE(sent, QStringList{creationText()});
        QVERIFY(prompts.messages().isEmpty());
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE "
                                      "table_schema='note' AND table_name='tpn1'"))[0][0],
                 QStringLiteral("66"));
        createTable();
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("La table 'tpn1' existe déjà")});
    }

    void listChooseDrop() {
        connectWindow();
        createTable();
        query(QStringLiteral("CREATE TABLE autre (x INT)"));
        enter(form->ComboBox2);
        QCOMPARE(sent.last(), QStringLiteral("SHOW TABLES"));
        QStringList items;
        for (int i = 0; i < form->ComboBox2->count(); ++i)
            items << form->ComboBox2->itemText(i);
        items.sort();
        QCOMPARE(items, (QStringList{QStringLiteral("autre"), QStringLiteral("tpn1")}));

        choose(form->ComboBox2, QStringLiteral("autre"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("autre"));
        choose(form->ComboBox2, QStringLiteral("tpn1"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));

        // The question names the activity and how many students it holds; its default is No.
        // No: only the count is sent; Yes: the table goes.
        query(QStringLiteral("INSERT INTO tpn1 (Nom) VALUES ('Martin'), ('Durand')"));
        sent.clear();
        prompts.confirmations.enqueue(false);
        click(form->buton);
        QCOMPARE(sent, QStringList{QStringLiteral("SELECT COUNT(*) FROM tpn1")});
        QCOMPARE(tables(), (QStringList{QStringLiteral("autre"), QStringLiteral("tpn1")}));
        QCOMPARE(prompts.shown.last(),
                 QStringLiteral("confirm, default No: Information danger: effacement de l'activité de la "
                                "base de données\nL'activité tpn1 contient 2 élèves."));
        prompts.confirmations.enqueue(true);
        click(form->buton);
        QCOMPARE(sent.last(), QStringLiteral("DROP TABLE tpn1;"));
        QCOMPARE(tables(), QStringList{QStringLiteral("autre")});
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        QVERIFY(prompts.messages().isEmpty());
        // Dropping it again: the server's text, before any question.
        prompts.clear();
        prompts.confirmations.enqueue(true);
        click(form->buton);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("n'existe pas")),
                 qPrintable(prompts.messages()[0]));
        QCOMPARE(prompts.shown.size(), 1);
        QCOMPARE(tables(), QStringList{QStringLiteral("autre")});
    }

    void droppingCountsStudents_data() {
        QTest::addColumn<int>("students");
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << 0 << "L'activité tpn1 ne contient aucun élève.";
        QTest::newRow("one") << 1 << "L'activité tpn1 contient 1 élève.";
        QTest::newRow("three") << 3 << "L'activité tpn1 contient 3 élèves.";
    }
    void droppingCountsStudents() {
        QFETCH(int, students);
        QFETCH(QString, line);
        connectWindow();
        createTable();
        for (int i = 0; i < students; ++i)
            query(QStringLiteral("INSERT INTO tpn1 (Nom) VALUES ('e%1')").arg(i));
        click(form->buton);
        QCOMPARE(prompts.shown.last(),
                 QStringLiteral("confirm, default No: Information danger: effacement de l'activité de la "
                                "base de données\n") +
                     line);
        QCOMPARE(tables(), QStringList{QStringLiteral("tpn1")});
    }

    void droppingDefaultsToNo_data() {
        QTest::addColumn<int>("answer"); // a key, or 0 for a click on « Oui »
        QTest::addColumn<bool>("dropped");
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
        QTest::newRow("Oui clicked") << 0 << true;
    }
    // The real message box of the production prompts: No is its default button, so that Return
    // (and Escape) keep the activity.
    void droppingDefaultsToNo() {
        QFETCH(int, answer);
        QFETCH(bool, dropped);
        WidgetPrompts boxes;
        TForm2 window(boxes);
        boxes.setParent(&window);
        click(window.Button_connect);
        QVERIFY(window.iLedDiamond2->isActive());
        click(window.Button4);
        query(QStringLiteral("INSERT INTO tpn1 (Nom) VALUES ('Martin')"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The box is answered from the event loop it runs; any other box would be answered too,
        // and its text would show.
        QString text;
        bool defaultIsNo = false;
        bool answered = false;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            text = box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            answered = true;
            if (answer)
                QTest::keyClick(box, Qt::Key(answer));
            else
                box->button(QMessageBox::Yes)->click();
        });
        poll.start();
        click(window.buton);
        poll.stop();
        QVERIFY(answered);
        QCOMPARE(text, QStringLiteral("effacement de l'activité de la base de données\nL'activité tpn1 "
                                      "contient 1 élève."));
        QVERIFY(defaultIsNo);
        QCOMPARE(tables(), dropped ? QStringList() : QStringList{QStringLiteral("tpn1")});
    }

    void recordInsertThenUpdate() {
        connectWindow();
        createTable();
        gradedSheet();
        iSlider2Position(50);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(
            prompts.shown.first(),
            QStringLiteral("confirm: warning: N'oubliez pas d'enregistrer l'élève dans le fichier excel"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[1], QStringLiteral("SELECT Nom FROM tpn1;"));
        // The whole insert, written out: bare commas between values, ");" at the end.
        QCOMPARE(
            sent[2],
            QStringLiteral(
                R"(INSERT INTO tpn1 (Nom,Prenom,C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,C13,C14,C15,C16,C17,)"
                R"(note,Q1,Q2,Q3,Q4,Q5,Q6,Q7,Q8,Q9,Q10,Q11,Q12,Q13,Q14,Q15,Q16,Q17,Q18,Q19,Q20,Q21,Q22,Q23,)"
                R"(Q24,Q25,Q26,Q27,Q28,Q29,Q30,Q31,Q32,Q33,Q34,Q35,Q36,Q37,Q38,Q39,Q40,Q41,Q42,Q43,Q44,Q45,)"
                R"(Q46) VALUES ("Martin","Léa","PA","PA","PA","PA","PA","PA","PA","PA","PA","PA","PA","PA",)"
                R"("PA","PA","PA","10","10","12,5","12,5","","","","","","","","","","","","","","","","",)"
                R"("","","","","","","","","","","","","","","","","","","","","","","","","","","","","");)"));

        QStringList row = storedRow(QStringLiteral("Martin"));
        QCOMPARE(row.size(), 66);
        QCOMPARE(row[1], QStringLiteral("Léa"));
        for (int k = 1; k <= 15; ++k)
            QCOMPARE(row[1 + k], QStringLiteral("PA"));
        QCOMPARE(row[17], QStringLiteral("10")); // C16: the row-16 mark at its default
        QCOMPARE(row[18], QStringLiteral("10")); // C17: slider 50 × 0.2
        QCOMPARE(row[19], QStringLiteral("12,5"));
        QCOMPARE(row[20], QStringLiteral("12,5"));
        QCOMPARE(row[21], QString());
        // Said without a box, under the skills area.
        QCOMPARE(form->statusLine->text(), QStringLiteral("Martin enregistré dans tpn1"));

        // Again, with another first name and another level: asked first, then (Yes) an update that
        // keeps the first name.
        form->levelGroups[0]->setItemIndex(0);
        sent.clear();
        prompts.confirmations.enqueue(true);
        record(QStringLiteral("Martin"), QStringLiteral("Zoé"));
        QCOMPARE(
            prompts.shown.last(),
            QStringLiteral("confirm: Élève déjà enregistré: Martin est déjà enregistré avec le prénom Léa. "
                           "Remplacer ses notes par celles de Zoé ? Pour garder deux élèves, donnez-leur "
                           "des noms distincts, par exemple « Martin Z »."));
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[1], QStringLiteral("SELECT Prenom FROM tpn1 WHERE Nom=\"Martin\""));
        // The whole update, written out: ", " between assignments, no first name, " ;" at the end.
        QCOMPARE(
            sent[2],
            QStringLiteral(
                R"(UPDATE tpn1 SET C1="TA", C2="PA", C3="PA", C4="PA", C5="PA", C6="PA", C7="PA", C8="PA",)"
                R"( C9="PA", C10="PA", C11="PA", C12="PA", C13="PA", C14="PA", C15="PA", C16="10",)"
                R"( C17="10", note="12,5", Q1="12,5", Q2="", Q3="", Q4="", Q5="", Q6="", Q7="", Q8="",)"
                R"( Q9="", Q10="", Q11="", Q12="", Q13="", Q14="", Q15="", Q16="", Q17="", Q18="", Q19="",)"
                R"( Q20="", Q21="", Q22="", Q23="", Q24="", Q25="", Q26="", Q27="", Q28="", Q29="", Q30="",)"
                R"( Q31="", Q32="", Q33="", Q34="", Q35="", Q36="", Q37="", Q38="", Q39="", Q40="", Q41="",)"
                R"( Q42="", Q43="", Q44="", Q45="", Q46="" WHERE Nom="Martin" ;)"));
        row = storedRow(QStringLiteral("Martin"));
        QCOMPARE(row[1], QStringLiteral("Léa"));
        QCOMPARE(row[2], QStringLiteral("TA"));
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM tpn1"))[0][0], QStringLiteral("1"));
    }

    void recordRefusals() {
        connectWindow();
        createTable();
        // No on the reminder: nothing sent, and said so under the skills area.
        form->Edit2->setText(QStringLiteral("Martin"));
        prompts.confirmations.enqueue(false);
        click(form->Button1);
        QCOMPARE(sent.size(), 1);
        QVERIFY(prompts.messages().isEmpty());
        QCOMPARE(form->statusLine->text(),
                 QStringLiteral("Enregistrement annulé : rien n'a été enregistré dans la base de données."));
        // Empty name, then a sheet with nothing to count.
        record(QString());
        record(QStringLiteral("Martin"));
        QCOMPARE(prompts.messages(), (QStringList{QStringLiteral("le nom n'a pas été entré"),
                                                  QStringLiteral("Aucunes notes valides")}));
        // An invalid sheet: its own message, then "Aucunes notes valides".
        prompts.clear();
        gradedSheet(QStringLiteral("25"), QStringLiteral("20"));
        record(QStringLiteral("Martin"));
        QCOMPARE(prompts.messages(), (QStringList{QStringLiteral("la note est supérieur au barème"),
                                                  QStringLiteral("Aucunes notes valides")}));
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM tpn1"))[0][0], QStringLiteral("0"));
        // Not connected: the connection message, nothing sent.
        click(form->Button_close);
        prompts.clear();
        sent.clear();
        gradedSheet();
        record(QStringLiteral("Martin"));
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("pas de connexion à la base de données")});
        QVERIFY(sent.isEmpty());
    }

    void recordMissingTable() {
        connectWindow();
        gradedSheet();
        record(QStringLiteral("Martin"));
        QCOMPARE(prompts.messages().size(), 2);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("n'existe pas")),
                 qPrintable(prompts.messages()[0]));
        QCOMPARE(prompts.messages()[1], prompts.messages()[0]);
    }

    void sameNameOtherCase() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Dupont"));
        record(QStringLiteral("DUPONT"));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("Duplicata du champ")),
                 qPrintable(prompts.messages()[0]));
        QVERIFY(sent.last().startsWith(QStringLiteral("INSERT INTO tpn1")));
        QCOMPARE(query(QStringLiteral("SELECT Nom FROM tpn1")), Rows{QStringList{QStringLiteral("Dupont")}});
    }

    void loadBack() {
        connectWindow();
        createTable();
        gradedSheet(QStringLiteral("7,5"));
        form->levelGroups[0]->setItemIndex(0);
        form->levelGroups[14]->setItemIndex(2);
        click(form->VrUpDown1->upButton()); // 10,1000003814697 is cut to its first 4 characters
        iSlider2Position(37);
        setGrade(23, QStringLiteral("a23"));
        setGrade(24, QStringLiteral("a24"));
        setGrade(46, QStringLiteral("a46"));
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));

        // A fresh window loads the student back.
        form = std::make_unique<TForm2>(prompts);
        form->database().statementSent = [this](const QString& s) { sent << s; };
        sent.clear();
        connectWindow();
        enter(form->ComboBox1);
        QCOMPARE(sent, QStringList{QStringLiteral("SELECT Nom FROM tpn1")});
        QCOMPARE(form->ComboBox1->count(), 1);
        choose(form->ComboBox1, QStringLiteral("Martin"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent[1].endsWith(QStringLiteral("note FROM tpn1 WHERE NOM=\"Martin\"")));
        QVERIFY(sent[2].endsWith(QStringLiteral("Q46,note FROM tpn1 WHERE NOM=\"Martin\"")));
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Léa"));
        QCOMPARE(form->levelGroups[0]->itemIndex(), 0);
        QCOMPARE(form->levelGroups[1]->itemIndex(), 1);
        QCOMPARE(form->levelGroups[14]->itemIndex(), 2);
        QCOMPARE(form->row16mark, 10.1f);
        QCOMPARE(form->iSevenSegmentAnalog3->realValue(), double(10.1f));
        QCOMPARE(form->sliderRestore, 37.0f);
        QCOMPARE(form->iSlider2->position(), 37.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 37);
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(), double(7.5f));
        QCOMPARE(grade(1), QStringLiteral("7,5"));
        QCOMPARE(grade(23), QStringLiteral("a23"));
        QCOMPARE(grade(24), QStringLiteral("a24"));
        QCOMPARE(grade(46), QStringLiteral("a46"));
        QCOMPARE(grade(2), QString());
        // The structure of the sheet is untouched.
        QVERIFY(!form->rowChecks[0]->isChecked());
        QCOMPARE(form->linkBoxes[0]->currentIndex(), 0);
        QCOMPARE(TForm2::cellText(form->StringGrid2, 1, scaleColumn), QStringLiteral("0"));
    }

    // Every whole slider position comes back unchanged through the table.
    void sliderPositionsRoundTrip() {
        connectWindow();
        createTable();
        gradedSheet();
        form->Edit2->setText(QStringLiteral("Martin"));
        for (int position = 0; position <= 100; ++position) {
            iSlider2Position(position);
            prompts.confirmations.enqueue(true);
            click(form->Button1);
            form->iSlider2->setPosition(0);
            form->ComboBox1->clear();
            form->ComboBox1->addItem(QStringLiteral("Martin"));
            choose(form->ComboBox1, QStringLiteral("Martin"));
            QCOMPARE(form->iSlider2->position(), double(position));
        }
        QVERIFY(prompts.messages().isEmpty());
    }

    void loadDeletedStudent() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        enter(form->ComboBox1);
        // Another teacher deletes the student; the sheet shows another one meanwhile.
        query(QStringLiteral("DELETE FROM tpn1"));
        form->Edit2->setText(QStringLiteral("Durand"));
        form->Edit4->setText(QStringLiteral("ancien"));
        form->levelGroups[3]->setItemIndex(0);
        form->levelGroups[4]->setItemIndex(2);
        click(form->VrUpDown1->upButton());
        const double shown = form->iSevenSegmentAnalog3->realValue();
        const double finalGrade = form->iSevenSegmentAnalog1->realValue();
        setGrade(5, QStringLiteral("x"));
        prompts.clear();
        choose(form->ComboBox1, QStringLiteral("Martin"));
        // Said so, and nothing of the sheet changed: recording now would not store a false student.
        QCOMPARE(
            prompts.messages(),
            QStringList{QStringLiteral("L'élève Martin n'est pas enregistré dans l'activité tpn1 : rien n'a "
                                       "été chargé.")});
        QCOMPARE(form->Edit2->text(), QStringLiteral("Durand"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("ancien"));
        QCOMPARE(form->levelGroups[3]->itemIndex(), 0);
        QCOMPARE(form->levelGroups[4]->itemIndex(), 2);
        QCOMPARE(form->iSevenSegmentAnalog3->realValue(), shown);
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(), finalGrade);
        QCOMPARE(grade(5), QStringLiteral("x"));
    }

    void studentListOfMissingTable() {
        connectWindow();
        form->ComboBox1->addItem(QStringLiteral("ancien"));
        enter(form->ComboBox1);
        QCOMPARE(form->ComboBox1->count(), 0);
        QVERIFY(prompts.messages().isEmpty());
    }

    void deleteStudent() {
        // Not connected wins over the missing name.
        click(form->Button13);
        connectWindow();
        click(form->Button13);
        QCOMPARE(prompts.messages(), (QStringList{QStringLiteral("pas de connexion à la base de données"),
                                                  QStringLiteral("élève non renseigné")}));
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"));
        record(QStringLiteral("Durand"));
        // Asked first; No sends nothing.
        prompts.clear();
        sent.clear();
        form->Edit2->setText(QStringLiteral("Durand"));
        prompts.confirmations.enqueue(false);
        click(form->Button13);
        QCOMPARE(prompts.shown,
                 QStringList{QStringLiteral(
                     "confirm: Information danger: Supprimer l'élève Durand de l'activité tpn1 ?")});
        QCOMPARE(sent, QStringList());
        // A name the table does not hold: said so.
        form->Edit2->setText(QStringLiteral("Personne"));
        prompts.confirmations.enqueue(true);
        click(form->Button13);
        QCOMPARE(sent.last(), QStringLiteral("DELETE FROM tpn1 WHERE Nom=\"Personne\""));
        QCOMPARE(
            prompts.messages(),
            QStringList{QStringLiteral("Personne n'est pas enregistré dans tpn1 : rien n'a été supprimé.")});
        QVERIFY(!form->statusLine->text().contains(QStringLiteral("supprimé")));
        // The server's own comparison ignores letter case.
        prompts.clear();
        form->Edit2->setText(QStringLiteral("MARTIN"));
        prompts.confirmations.enqueue(true);
        click(form->Button13);
        QVERIFY(prompts.messages().isEmpty());
        QCOMPARE(query(QStringLiteral("SELECT Nom FROM tpn1")), Rows{QStringList{QStringLiteral("Durand")}});
        QCOMPARE(form->Edit2->text(), QStringLiteral("MARTIN"));
        QCOMPARE(form->statusLine->text(), QStringLiteral("MARTIN supprimé de tpn1"));
    }

    void hostileTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("gradeText");
        QTest::newRow("double quote") << "O\"Brien"
                                      << "Jean \"Jo\""
                                      << "1\"";
        QTest::newRow("single quote") << "D'Artagnan"
                                      << "d'Ar"
                                      << "'";
        QTest::newRow("backslash") << "C:\\eleve\\"
                                   << "\\\""
                                   << "\\";
        QTest::newRow("newline") << "ligne\nsuite"
                                 << "a\r\nb"
                                 << "a\nb";
        QTest::newRow("statement") << "\"); DROP TABLE tpn1;"
                                   << "--"
                                   << "\";--";
        QTest::newRow("accents and emoji") << "Éloïse Œ 🙂"
                                           << "مرحبا"
                                           << "½";
    }
    // Texts are stored and read back exactly, and nothing else in the database changes.
    void hostileTexts() {
        QFETCH(QString, name);
        QFETCH(QString, firstName);
        QFETCH(QString, gradeText);
        connectWindow();
        createTable();
        query(QStringLiteral("CREATE TABLE autre (x INT)"));
        query(QStringLiteral("INSERT INTO autre VALUES (7)"));
        gradedSheet();
        setGrade(2, gradeText); // question 2 is linked to no row
        query(QStringLiteral("TRUNCATE TABLE mysql.general_log"));
        sent.clear();
        record(name, firstName);
        const QStringList inserts = sent.filter(QRegularExpression(QStringLiteral("^INSERT INTO tpn1 ")));
        record(name, firstName); // the existence test finds it: an update
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QVERIFY(sent.last().startsWith(QStringLiteral("UPDATE ")));
        const Rows names = query(QStringLiteral("SELECT Nom, Prenom, Q2 FROM tpn1"));
        QCOMPARE(names, Rows{(QStringList{name, firstName, gradeText})});
        QCOMPARE(query(QStringLiteral("SELECT x FROM autre")), Rows{QStringList{QStringLiteral("7")}});

        // Loading it back gives the same texts.
        setGrade(2, QString());
        form->Edit4->clear();
        enter(form->ComboBox1);
        QCOMPARE(form->ComboBox1->itemText(0), name);
        choose(form->ComboBox1, name);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(form->Edit4->text(), firstName);
        QCOMPARE(grade(2), gradeText);

        // The server received the one insert exactly as it left the window (its log drops the
        // final ";"): the values stayed literals. The log's three-byte character set writes a
        // character beyond the first 65536 as escapes: the stored row above shows those.
        QCOMPARE(inserts.size(), 1);
        const Rows logged =
            query(QStringLiteral("SELECT CONVERT(argument USING utf8mb4) FROM mysql.general_log WHERE "
                                 "command_type='Query' AND argument LIKE 'INSERT INTO tpn1 %'"));
        QCOMPARE(logged.size(), 1);
        if (std::none_of(inserts[0].cbegin(), inserts[0].cend(), [](QChar c) { return c.isSurrogate(); }))
            QCOMPARE(logged[0], QStringList{inserts[0].chopped(1)});

        // Deleting it finds the same row.
        form->Edit2->setText(name);
        prompts.confirmations.enqueue(true);
        click(form->Button13);
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM tpn1"))[0][0], QStringLiteral("0"));
        QCOMPARE(tables(), (QStringList{QStringLiteral("autre"), QStringLiteral("tpn1")}));
    }

    void hostileActivityName() {
        connectWindow();
        createTable();
        query(QStringLiteral("CREATE TABLE autre (x INT)"));
        gradedSheet();
        const QString bad = QStringLiteral("tpn1; DROP TABLE autre");
        form->Edit1->setText(bad);
        sent.clear();
        createTable();
        record(QStringLiteral("Martin"));
        form->Edit2->setText(QStringLiteral("Martin"));
        click(form->Button13);
        prompts.confirmations.enqueue(true);
        click(form->buton);
        enter(form->ComboBox1);
        QVERIFY(sent.isEmpty());
        QCOMPARE(prompts.messages(), QStringList(5, notATableName(QStringLiteral("tpn1; DROP TABLE autre"))));
        QCOMPARE(tables(), (QStringList{QStringLiteral("autre"), QStringLiteral("tpn1")}));
    }

    // A strict server refuses a value longer than its column, and the window shows its text.
    void strictServerRefusesLongValues() {
        query(QStringLiteral("SET GLOBAL sql_mode='STRICT_ALL_TABLES'"));
        connectWindow();
        createTable();
        gradedSheet(QStringLiteral("7"), QStringLiteral("30")); // 4,66666666666667
        record(QStringLiteral("Martin"));
        query(QStringLiteral("SET GLOBAL sql_mode='NO_ENGINE_SUBSTITUTION'"));
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("Data too long for column 'note'")),
                 qPrintable(prompts.messages()[0]));
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM tpn1"))[0][0], QStringLiteral("0"));
    }

    // A server that takes backslashes as plain characters: the double quote is doubled instead.
    void serverWithoutBackslashEscapes() {
        query(QStringLiteral("SET GLOBAL sql_mode='NO_ENGINE_SUBSTITUTION,NO_BACKSLASH_ESCAPES'"));
        connectWindow();
        createTable();
        gradedSheet();
        const QString name = QStringLiteral("C:\\a\\\"b\"");
        record(name, QStringLiteral("\\"));
        query(QStringLiteral("SET GLOBAL sql_mode='NO_ENGINE_SUBSTITUTION'"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(prompts.messages().join('|')));
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom FROM tpn1")),
                 Rows{(QStringList{name, QStringLiteral("\\")})});
    }

    // A student the transfer stored with inactive rows 16 and 17 ("0.00") loads back whole.
    void transferredStudentLoadsBack() {
        connectWindow();
        createTable();
        // No row active: the workbook row holds the note in C, then the 46 grades (D to AW).
        QList<QPair<QString, QString>> cells{{"A3", "Martin"}, {"B3", "Léa"}, {"C3", "12,5"}, {"D3", "7,5"}};
        for (int n = 2; n <= 46; ++n)
            cells.append({celladdress(3 + n, 3), QStringLiteral("q%1").arg(n)});
        openClassWorkbook(cells);
        connectWindow();
        transfer(*form, prompts);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        const QStringList row = storedRow(QStringLiteral("Martin"));
        QCOMPARE(row.mid(17, 3), (QStringList{"0.00", "0.00", "12,5"}));

        // A fresh window chooses the student in its list.
        form = std::make_unique<TForm2>(prompts);
        connectWindow();
        click(form->VrUpDown1->upButton());
        form->iSlider2->setPosition(40);
        enter(form->ComboBox1);
        choose(form->ComboBox1, QStringLiteral("Martin"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Léa"));
        for (LevelGroup* group : form->levelGroups)
            QCOMPARE(group->itemIndex(), 1); // "PA", as the transfer stores an inactive row
        QCOMPARE(form->row16mark, 0.0f);
        QCOMPARE(form->iSevenSegmentAnalog3->realValue(), 0.0);
        QCOMPARE(form->sliderRestore, 0.0f);
        QCOMPARE(form->iSlider2->position(), 0.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 0);
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(), 12.5);
        QCOMPARE(grade(1), QStringLiteral("7,5"));
        QCOMPARE(grade(46), QStringLiteral("q46"));
    }

    // --- what the student statements store ----------------------------------------------------------
    void lengthRefusals_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("grade2");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("refusal");
        const QString longFirstName = QStringLiteral("Marie-Charlotte-Éloïse"); // 22 characters
        const QString longName = QStringLiteral("Martin-de-la-Fontaine");       // 21 characters
        QTest::newRow("update, long first name") << true << "Martin" << longFirstName << ""
                                                 << "UPDATE"
                                                 << "";
        QTest::newRow("update, 21 emoji as first name")
            << true << "Martin" << QString(QStringLiteral("🙂")).repeated(21) << ""
            << "UPDATE"
            << "";
        QTest::newRow("update, long grade") << true << "Martin"
                                            << "Léa"
                                            << "1234567"
                                            << ""
                                            << "la note de la question 2 ne doit pas dépasser 6 caractères";
        QTest::newRow("insert, long first name") << false << "Martin" << longFirstName << ""
                                                 << ""
                                                 << "le prénom ne doit pas dépasser 20 caractères";
        QTest::newRow("insert, long grade") << false << "Martin"
                                            << "Léa"
                                            << "1234567"
                                            << ""
                                            << "la note de la question 2 ne doit pas dépasser 6 caractères";
        // A name over 20 characters is never stored, so never found: the insert would cut it.
        QTest::newRow("insert, long name") << false << longName << "Léa"
                                           << ""
                                           << ""
                                           << "le nom ne doit pas dépasser 20 caractères";
        QTest::newRow("insert, 20 characters everywhere")
            << false << QStringLiteral("Martin-de-la-Fontain") << QStringLiteral("Marie-Charlotte-Éloï")
            << "123456"
            << "INSERT"
            << "";
    }
    // Only a text the statement to be sent stores is checked against its column: a name or a grade
    // before anything is sent, a first name (which only an insert stores) once the existence test
    // has chosen between update and insert.
    void lengthRefusals() {
        QFETCH(bool, stored);
        QFETCH(QString, name);
        QFETCH(QString, firstName);
        QFETCH(QString, grade2);
        QFETCH(QString, statement);
        QFETCH(QString, refusal);
        connectWindow();
        createTable();
        gradedSheet();
        if (stored) {
            record(name, QStringLiteral("Léa"));
            QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        }
        const QStringList before = storedRow(name);
        form->levelGroups[0]->setItemIndex(0);
        setGrade(2, grade2); // question 2 counts toward no row
        sent.clear();
        // Another first name over a stored student is asked about first: Yes.
        if (stored && firstName != QStringLiteral("Léa"))
            prompts.confirmations.enqueue(true);
        record(name, firstName);

        if (!refusal.isEmpty()) {
            QCOMPARE(prompts.messages(), QStringList{refusal});
            QCOMPARE(sent, firstName == QStringLiteral("Léa")
                               ? QStringList()
                               : QStringList{QStringLiteral("SELECT Nom FROM tpn1;")});
            QCOMPARE(storedRow(name), before);
            return;
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(sent.size(), stored ? 3 : 2); // the update reads the stored first name first
        QVERIFY2(sent.last().startsWith(statement + QLatin1Char(' ')), qPrintable(sent.last().left(60)));
        const QStringList row = storedRow(name);
        QCOMPARE(row.value(0), name);
        QCOMPARE(row.value(1), stored ? QStringLiteral("Léa") : firstName); // an update keeps it
        QCOMPARE(row.value(2), QStringLiteral("TA"));
        QCOMPARE(row.value(21), grade2);
    }

    // The transfer updates a stored student (stored without a first name) whatever the length of
    // the workbook's first name, and refuses only a new student whose first name its column cannot
    // hold.
    void transferOfLongFirstNames() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"));
        const QString longFirstName = QStringLiteral("Marie-Charlotte-Éloïse");
        openClassWorkbook({{"A3", "Martin"},
                           {"B3", longFirstName},
                           {"C3", "15"},
                           {"A4", "Durand"},
                           {"B4", longFirstName},
                           {"C4", "11"},
                           {"A5", "Petit"},
                           {"B5", "Zoé"},
                           {"C5", "9"}});
        connectWindow();
        sent.clear();
        transfer(*form, prompts);
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("le prénom ne doit pas dépasser 20 caractères")});
        // Martin: test, first name, update; Durand: test; Petit: test, insert.
        QCOMPARE(sent.size(), 6);
        QVERIFY(sent[2].startsWith(QStringLiteral("UPDATE tpn1 SET ")));
        QCOMPARE(sent[3], QStringLiteral("SELECT Nom FROM tpn1;"));
        QVERIFY(sent[5].startsWith(QStringLiteral("INSERT INTO tpn1 ")));
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, note FROM tpn1 ORDER BY Nom")),
                 (Rows{{"Martin", "", "15"}, {"Petit", "Zoé", "9"}}));
    }

    // --- the existence test and the update ----------------------------------------------------------
    void existenceComparesExactly_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("decomposed accent") << QStringLiteral("E\u0301loïse");
        QTest::newRow("soft hyphen") << QStringLiteral("Élo\u00ADïse");
        QTest::newRow("zero-width space") << QStringLiteral("Élo\u200Bïse");
        QTest::newRow("zero-width joiner") << QStringLiteral("Éloï\u200Dse");
        QTest::newRow("control character") << QStringLiteral("Élo\u0007ïse");
        QTest::newRow("composed i, decomposed diaeresis") << QStringLiteral("Éloi\u0308se");
    }
    // A name that only looks like a stored one is not found: it is inserted as a student of its
    // own, and the stored one is left as it was.
    void existenceComparesExactly() {
        QFETCH(QString, typed);
        const QString storedName = QStringLiteral("Éloïse");
        connectWindow();
        createTable();
        gradedSheet();
        record(storedName, QStringLiteral("première"));
        form->levelGroups[0]->setItemIndex(0);
        sent.clear();
        record(typed, QStringLiteral("seconde"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(sent.size(), 2);
        QVERIFY2(sent[1].startsWith(QStringLiteral("INSERT INTO tpn1 ")), qPrintable(sent[1].left(40)));
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, C1 FROM tpn1 WHERE Prenom='première'")),
                 Rows{(QStringList{storedName, QStringLiteral("première"), QStringLiteral("PA")})});
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, C1 FROM tpn1 WHERE Prenom='seconde'")),
                 Rows{(QStringList{typed, QStringLiteral("seconde"), QStringLiteral("TA")})});
    }

    void updateMatchingNoRow_data() {
        QTest::addColumn<bool>("transferring");
        QTest::newRow("recording") << false;
        QTest::newRow("transfer") << true;
    }
    // Another teacher deletes the student between the existence test and the update: the update
    // matches no row, which the user is told; recording the same values again is no such case.
    void updateMatchingNoRow() {
        QFETCH(bool, transferring);
        connectWindow();
        createTable();
        if (transferring)
            openClassWorkbook({{"A3", "Martin"},
                               {"B3", "Léa"},
                               {"C3", "15"},
                               {"A4", "Durand"},
                               {"B4", "Paul"},
                               {"C4", "11"}});
        connectWindow();
        if (!transferring)
            gradedSheet(); // the transfer's rows hold no skill row: none is ticked
        const auto write = [&] {
            if (transferring)
                transfer(*form, prompts);
            else
                record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        };
        write();
        write(); // the same values again: every update matches its row and changes nothing
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QVERIFY(sent.last().startsWith(QStringLiteral("UPDATE ")));

        MYSQL* other = server.admin;
        form->database().statementSent = [this, other](const QString& statement) {
            sent << statement;
            if (statement.startsWith(QStringLiteral("UPDATE ")) &&
                statement.contains(QStringLiteral("\"Martin\"")))
                QCOMPARE(mysql_query(other, "DELETE FROM tpn1 WHERE Nom='Martin'"), 0);
        };
        sent.clear();
        write();
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("l'élève « Martin » n'est plus dans la table tpn1 : rien n'a été "
                                            "enregistré. Il a peut-être été effacé entre-temps ; "
                                            "enregistrez-le à nouveau.")});
        QVERIFY(storedRow(QStringLiteral("Martin")).isEmpty());
        // The transfer went on with the next student.
        if (transferring)
            QCOMPARE(sent.last(), updatestatement(QStringLiteral("tpn1"), tableValues("Durand"), same()));

        // Recorded again, the student is inserted.
        form->database().statementSent = [this](const QString& statement) { sent << statement; };
        prompts.clear();
        write();
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(storedRow(QStringLiteral("Martin")).mid(0, 2), (QStringList{"Martin", "Léa"}));
    }

    // --- Enter in the lists ---------------------------------------------------------------------------
    // Typed text and Enter choose an item only when the list holds it; nothing is added to a list.
    void enterInTheLists() {
        connectWindow();
        createTable();
        query(QStringLiteral("CREATE TABLE autre (x INT)"));
        gradedSheet();
        form->levelGroups[0]->setItemIndex(0);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        form->levelGroups[0]->setItemIndex(2);
        form->Edit2->setText(QStringLiteral("Durand"));
        form->Edit4->setText(QStringLiteral("Zoé"));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        enter(form->ComboBox1);
        QCOMPARE(form->ComboBox1->count(), 1);
        sent.clear();
        prompts.clear();
        typeAndEnter(form->ComboBox1, QStringLiteral("Inconnu"));
        QCOMPARE(sent, QStringList());
        QCOMPARE(prompts.shown, QStringList());
        QCOMPARE(form->ComboBox1->count(), 1);
        QCOMPARE(form->Edit2->text(), QStringLiteral("Durand"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Zoé"));
        QCOMPARE(form->levelGroups[0]->itemIndex(), 2);

        typeAndEnter(form->ComboBox1, QStringLiteral("Martin"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(sent.size(), 2); // loaded once: the skills, then the grades
        QCOMPARE(form->ComboBox1->count(), 1);
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Léa"));
        QCOMPARE(form->levelGroups[0]->itemIndex(), 0);

        enter(form->ComboBox2);
        QCOMPARE(form->ComboBox2->count(), 2);
        typeAndEnter(form->ComboBox2, QStringLiteral("inconnue"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        QCOMPARE(form->ComboBox2->count(), 2);
        typeAndEnter(form->ComboBox2, QStringLiteral("autre"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("autre"));
        QCOMPARE(form->ComboBox2->count(), 2);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
    }

    // --- the same surname under another first name --------------------------------------------------
    void sameSurnameOtherFirstName_data() {
        QTest::addColumn<QString>("typed"); // the first name typed over Martin, stored as Léa
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("updated");
        QTest::newRow("another first name, No") << "Paul" << false << true << false;
        QTest::newRow("another first name, Yes") << "Paul" << true << true << true;
        QTest::newRow("the same in capitals") << "LÉA" << false << false << true;
        QTest::newRow("none typed") << "" << false << false << true;
    }
    // The table keys on the surname: recording over a stored surname whose first name differs asks
    // first, naming the stored first name; No sends nothing and says so under the skills area.
    void sameSurnameOtherFirstName() {
        QFETCH(QString, typed);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, updated);
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        form->levelGroups[0]->setItemIndex(0);
        prompts.clear();
        sent.clear();
        form->Edit2->setText(QStringLiteral("Martin"));
        form->Edit4->setText(typed);
        prompts.confirmations.enqueue(true); // the reminder
        prompts.confirmations.enqueue(answer);
        click(form->Button1);
        const QString question = QStringLiteral("confirm: Élève déjà enregistré: Martin est déjà enregistré "
                                                "avec le prénom Léa. Remplacer ses notes "
                                                "par celles de Paul ? Pour garder deux élèves, donnez-leur "
                                                "des noms distincts, par exemple « Martin "
                                                "P ».");
        QCOMPARE(prompts.shown.contains(question), asked);
        QCOMPARE(prompts.shown.size(), asked ? 2 : 1);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(sent.filter(QRegularExpression(QStringLiteral("^UPDATE "))).size(), updated ? 1 : 0);
        const QStringList row = storedRow(QStringLiteral("Martin"));
        QCOMPARE(row.value(1), QStringLiteral("Léa"));
        QCOMPARE(row.value(2), updated ? QStringLiteral("TA") : QStringLiteral("PA"));
        QCOMPARE(form->statusLine->text(),
                 updated
                     ? QStringLiteral("Martin enregistré dans tpn1")
                     : QStringLiteral("Rien n'a été enregistré : Martin est enregistré avec le prénom Léa."));
    }

    // The transfer writes no student stored under another first name, goes on with the others and
    // lists the ones left out at its end.
    void transferLeavesOtherFirstNames() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        record(QStringLiteral("Durand"), QStringLiteral("Paul"));
        openClassWorkbook({{"A3", "Martin"},
                           {"B3", "Paul"},
                           {"C3", "15"},
                           {"A4", "Durand"},
                           {"B4", "Paul"},
                           {"C4", "11"},
                           {"A5", "Petit"},
                           {"B5", "Zoé"},
                           {"C5", "9"}});
        connectWindow();
        transfer(*form, prompts);
        QCOMPARE(
            prompts.messages(),
            QStringList{QStringLiteral(
                "Ces élèves n'ont pas été transférés : leur nom est déjà enregistré avec un autre prénom. "
                "Pour garder deux élèves, donnez-leur des noms distincts, par exemple en ajoutant l'initiale "
                "du prénom au nom.\nMartin Paul (enregistré avec le prénom Léa)")});
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, note FROM tpn1 ORDER BY Nom")),
                 (Rows{{"Durand", "Paul", "11"}, {"Martin", "Léa", "12,5"}, {"Petit", "Zoé", "9"}}));
        QCOMPARE(form->statusLine->text(), QStringLiteral("2 élèves transférés"));
    }

    // --- leaving a student whose grades were typed ------------------------------------------------
    // After No to « Les notes de Martin ne sont pas enregistrées. Continuer ? » the sheet stays on
    // Martin, and the next click does what it is for, once: the list does not choose Martin again
    // when the click takes its focus away, which would ask again.
    void clickAfterKeepingTypedGrades() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Durand"), QStringLiteral("Paul"));
        record(QStringLiteral("Martin"), QStringLiteral("Léa")); // the sheet shows Martin
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        // A grade typed for Martin, then the mouse in the student list, which is filled.
        form->StringGrid2->setFocus();
        form->StringGrid2->setCurrentCell(2, gradeColumn);
        for (const Qt::Key key : {Qt::Key_1, Qt::Key_5, Qt::Key_Return})
            QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(grade(2), QStringLiteral("15"));
        QTest::mouseClick(form->ComboBox1->lineEdit(), Qt::LeftButton);
        QVERIFY(form->ComboBox1->hasFocus());
        QCOMPARE(form->ComboBox1->count(), 2);

        prompts.clear();
        choose(form->ComboBox1, QStringLiteral("Durand"));
        const QString question = QStringLiteral(
            "confirm: Notes non enregistrées: Les notes de Martin ne sont pas enregistrées. Continuer ?");
        QCOMPARE(prompts.shown, QStringList{question});
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("Martin"));

        // « calcul note finale »: the grade is computed, nothing is asked.
        form->iSevenSegmentAnalog1->setValue(0);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        QVERIFY(!form->ComboBox1->hasFocus());
        QCOMPARE(prompts.shown, QStringList{question});
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(), 12.5);
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(grade(2), QStringLiteral("15"));
    }

    // --- a session the server ended -----------------------------------------------------------------
    void sessionEndedBetweenActions_data() {
        QTest::addColumn<QString>("ending");
        QTest::newRow("server restarted") << "restart";
        QTest::newRow("session killed") << "kill";
        QTest::newRow("session timed out") << "timeout";
    }
    // A session found ended before an action is made again with what the teacher connected with:
    // the recording lands, nothing is said, the window stays connected.
    void sessionEndedBetweenActions() {
        QFETCH(QString, ending);
        if (ending == QLatin1String("timeout"))
            query(QStringLiteral("SET GLOBAL wait_timeout = 1"));
        connectWindow();
        query(QStringLiteral("SET GLOBAL wait_timeout = DEFAULT"));
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        const QString session = windowSession();
        QVERIFY(!session.isEmpty());
        if (ending == QLatin1String("restart")) {
            server.stop();
            server.start();
        } else if (ending == QLatin1String("kill")) {
            query(QStringLiteral("KILL ") + session);
        } else {
            QTest::qWait(2500); // past the session's wait
        }
        sent.clear();
        record(QStringLiteral("Durand"), QStringLiteral("Paul"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom, note FROM tpn1 ORDER BY Nom")),
                 (Rows{{"Durand", "Paul", "12,5"}, {"Martin", "Léa", "12,5"}}));
        // Each statement sent once, on the new session.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0], QStringLiteral("SELECT Nom FROM tpn1;"));
        QVERIFY(sent[1].startsWith(QStringLiteral("INSERT INTO tpn1 ")));
        QCOMPARE(form->statusLine->text(), QStringLiteral("Durand enregistré dans tpn1"));
        QVERIFY(form->iLedDiamond2->isActive());
        QVERIFY(!form->Button_connect->isEnabled());
        QVERIFY(form->Button_close->isEnabled());
        const QString again = windowSession();
        QVERIFY(!again.isEmpty() && again != session);
    }

    void sessionLostForGood_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("undone");
        QTest::newRow("recording") << "record"
                                   << "Durand n'a pas été enregistré";
        QTest::newRow("class average") << "average"
                                       << "la moyenne de la classe n'a pas été calculée";
        QTest::newRow("student list") << "students"
                                      << "la liste des élèves n'a pas été lue";
        QTest::newRow("loading") << "load"
                                 << "Martin n'a pas été chargé";
        QTest::newRow("deleting") << "delete"
                                  << "Martin n'a pas été supprimé de tpn1";
        QTest::newRow("dropping") << "drop"
                                  << "l'activité tpn1 n'a pas été effacée";
        QTest::newRow("contents") << "contents"
                                  << "le contenu de l'activité tpn1 n'a pas été affiché";
        QTest::newRow("PDF export") << "export"
                                    << "les fiches élèves n'ont pas été exportées";
    }
    // The server stops while the window is connected: the next action cannot make the session
    // again. It says so in French, naming what was not done, and the window is back to "not
    // connected": lamp off, « Connexion base de donnée » enabled. Nothing changed; connecting again
    // works once the server is back.
    void sessionLostForGood() {
        QFETCH(QString, action);
        QFETCH(QString, undone);
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        enter(form->ComboBox1);
        form->iSevenSegmentAnalog2->setValue(3.5);
        server.stop();
        sent.clear();
        prompts.clear();

        if (action == QLatin1String("record")) {
            record(QStringLiteral("Durand"), QStringLiteral("Paul"));
        } else if (action == QLatin1String("average")) {
            click(form->Button10);
        } else if (action == QLatin1String("students")) {
            enter(form->ComboBox1);
        } else if (action == QLatin1String("load")) {
            choose(form->ComboBox1, QStringLiteral("Martin"));
        } else if (action == QLatin1String("delete")) {
            form->Edit2->setText(QStringLiteral("Martin"));
            prompts.confirmations.enqueue(true);
            click(form->Button13);
        } else if (action == QLatin1String("drop")) {
            prompts.confirmations.enqueue(true);
            click(form->buton);
        } else if (action == QLatin1String("contents")) {
            form->Donne1->trigger();
        } else {
            form->exportfiches->trigger();
        }
        QCOMPARE(prompts.messages(),
                 QStringList{QStringLiteral("La connexion à la base de données est perdue et n'a pas pu être "
                                            "rétablie : ") +
                             undone +
                             QStringLiteral(". Reconnectez-vous avec « Connexion base de donnée ».")});
        QVERIFY(sent.isEmpty());
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());
        QCOMPARE(form->iSevenSegmentAnalog2->realValue(), 3.5);

        server.start();
        QCOMPARE(query(QStringLiteral("SELECT Nom, Prenom FROM tpn1")), Rows{(QStringList{"Martin", "Léa"})});
        // Not connected any more, until the teacher connects again.
        prompts.clear();
        click(form->Button10);
        QCOMPARE(prompts.messages(), QStringList{noConnection});
        connectWindow();
        click(form->Button10);
        QCOMPARE(form->iSevenSegmentAnalog2->realValue(), 12.5);
    }

    // The session ends while the update is on its way: the teacher is told that the student was not
    // recorded, and the window is back to "not connected"; nothing is sent again.
    void sessionLostDuringUpdate() {
        connectWindow();
        createTable();
        gradedSheet();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        const QString session = windowSession();
        QVERIFY(!session.isEmpty());
        form->database().statementSent = [this, session](const QString& statement) {
            sent << statement;
            if (statement.startsWith(QStringLiteral("UPDATE ")))
                query(QStringLiteral("KILL ") + session);
        };
        form->levelGroups[0]->setItemIndex(0);
        prompts.clear();
        sent.clear();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(
            prompts.messages(),
            QStringList{QStringLiteral("La connexion à la base de données a été perdue pendant l'opération : "
                                       "Martin n'a pas été enregistré. Reconnectez-vous avec « Connexion "
                                       "base de donnée ».")});
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent.last().startsWith(QStringLiteral("UPDATE ")));
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());
        QCOMPARE(storedRow(QStringLiteral("Martin")).value(2), QStringLiteral("PA"));
    }

private:
    void iSlider2Position(double position) { form->iSlider2->setPosition(position); }
    // The window's session, as the server's process list shows it (the test's own left out).
    QString windowSession() {
        const Rows rows =
            query(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE USER='root' "
                                 "AND ID<>CONNECTION_ID() AND COMMAND NOT IN ('Daemon', 'Killed')"));
        return rows.size() == 1 ? rows[0].value(0) : QString();
    }
    static Escape same() {
        return [](const QString& text) { return text; };
    }
    // The values the transfer takes from a workbook row of `name` holding a first name in B and only
    // the note 11 in C.
    static StudentValues tableValues(const char* name) {
        StudentValues values;
        values.nom = QString::fromUtf8(name);
        values.c.fill(QStringLiteral("PA"));
        values.c[15] = values.c[16] = QStringLiteral("0.00");
        values.note = QStringLiteral("11");
        return values;
    }
    // Replaces the text of an editable list by `text` with the keyboard, then presses Enter.
    static void typeAndEnter(QComboBox* box, const QString& text) {
        QTest::keyClick(box->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), text);
        QCOMPARE(box->currentText(), text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
};

QTEST_MAIN(TestDb)
#include "tst_db.moc"
