// Reliability drills against the real MariaDB server of the test run and the in-memory spreadsheet:
// hostile texts in every typed field, the server stopped in the middle of a transfer or a recording,
// files saved where they cannot be written, and a long run of recordings and loadings.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "expectedtexts.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testing/memoryspreadsheet.h"
#include "testserver.h"
#include "workbook/automation.h"
#include "workbook/layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QString table = QStringLiteral("tpn1");
const QString sentinelName = QStringLiteral("Témoin");

// The hostile texts every typed field meets, by name.
// "field, kind" as a row name. Built as a text rather than through addRow's format, which GCC's
// optimiser cannot prove gets no null pointer.
QByteArray rowname(const char* field, const char* kind) {
    return QByteArray(field) + ", " + kind;
}

QList<QPair<const char*, QString>> hostileTexts() {
    return {
        {"quotes", QStringLiteral("O\"Bri'en")},
        {"backslash", QStringLiteral("a\\b\\")},
        {"newline", QStringLiteral("a\nb")},
        {"nul", QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {"10000 characters", QString(10000, QLatin1Char('x'))},
        {"emoji", QStringLiteral("🙂é🙂")},
        {"arabic", QStringLiteral("مرحبا")},
        {"hebrew", QStringLiteral("שלום")},
    };
}

QString repeated(const QString& text, int times) {
    QString all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

class TestDrills : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;
    std::unique_ptr<MemorySpreadsheet> spreadsheet;
    std::unique_ptr<TForm2> form;
    QStringList sent;
    QTemporaryDir dir;
    // When positive, the server is stopped just before the statement of this number (from 1) is sent.
    int stopBefore = 0;
    bool serverStopped = false;

    // --- the test's own view of the server ----------------------------------------------------
    Rows query(const QString& statement) { return server.query(statement); }
    QString literal(const QString& value) {
        const QByteArray in = value.toUtf8();
        QByteArray out(in.size() * 2 + 1, '\0');
        out.truncate(static_cast<qsizetype>(mysql_real_escape_string(server.admin, out.data(), in.constData(),
                                                                     static_cast<unsigned long>(in.size()))));
        return QLatin1Char('\'') + QString::fromUtf8(out) + QLatin1Char('\'');
    }
    QStringList tables() { return server.tables(); }
    Rows allRows(const QString& name = table) {
        return query(QStringLiteral("SELECT * FROM `%1` ORDER BY Nom").arg(name));
    }
    // A second table and a stored student that no action of a drill may touch.
    void placeSentinels() {
        query(QStringLiteral("CREATE TABLE temoin (x INT, t CHAR(20))"));
        query(QStringLiteral("INSERT INTO temoin VALUES (7, 'sept')"));
        query(QStringLiteral("INSERT INTO %1 (Nom, Prenom, note, Q1) VALUES ('%2', 'T', '15', '3')")
                  .arg(table, sentinelName));
    }
    void checkSentinels() {
        QCOMPARE(query(QStringLiteral("SELECT x, t FROM temoin")),
                 Rows{(QStringList{QStringLiteral("7"), QStringLiteral("sept")})});
        const Rows stored =
            query(QStringLiteral("SELECT Prenom, note, Q1 FROM %1 WHERE Nom='%2'").arg(table, sentinelName));
        QCOMPARE(stored, Rows{(QStringList{QStringLiteral("T"), QStringLiteral("15"), QStringLiteral("3")})});
    }
    void stopServer() {
        server.stop();
        serverStopped = true;
    }
    void startServer() {
        server.start();
        serverStopped = false;
    }

    // --- driving the window ---------------------------------------------------------------------
    void connectWindow() { ::connectWindow(*form, prompts); }
    void setGrade(int n, const QString& text) { ::setGrade(*form, n, text); }
    QString grade(int n) const { return ::grade(*form, n); }
    // The final grade is 12,5.
    void gradedSheet() { ::gradedSheet(*form); }
    void record(const QString& name, const QString& firstName = QString()) {
        recordInTable(*form, prompts, name, firstName);
    }
    void recordInWorkbook(const QString& surname, const QString& firstName) {
        ::recordInWorkbook(*form, prompts, surname, firstName);
    }
    void transfer() { ::transfer(*form, prompts); }
    void openWorkbook(const QString& fileName) { ::openWorkbook(*form, prompts, fileName); }
    void saveSheet(const QString& path) {
        prompts.files.enqueue(path);
        click(form->Button6);
    }
    void loadSheet(const QString& path) {
        prompts.files.enqueue(path);
        click(form->Button5);
    }
    QString messagesText() const { return ::messagesText(prompts); }

    ActiveRows activeRows() const {
        ActiveRows active{};
        for (int k = 0; k < skillRows; ++k)
            active[k] = form->rowChecks[k]->isChecked();
        return active;
    }
    // The stored row the transfer sends for a workbook row of `cells`.
    QStringList transferredRow(const QStringList& cells) const {
        return tableRowOf(stagedvalues(stagedrow(cells), activeRows()));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void cleanupTestCase() {
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        if (serverStopped)
            startServer();
        server.dropAllTables();
        query(QStringLiteral("SET GLOBAL sql_mode='NO_ENGINE_SUBSTITUTION'"));
        prompts = ScriptedPrompts();
        sent.clear();
        stopBefore = 0;
        spreadsheet = std::make_unique<MemorySpreadsheet>();
        form = std::make_unique<TForm2>(prompts, spreadsheet.get());
        form->database().statementSent = [this](const QString& s) {
            sent << s;
            if (stopBefore > 0 && sent.size() == stopBefore)
                stopServer();
        };
    }
    void cleanup() {
        form.reset();
        spreadsheet.reset();
    }

    // --- hostile texts ----------------------------------------------------------------------------
    void hostileStudentTexts_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        const QString longName = QStringLiteral("le %1 ne doit pas dépasser 20 caractères");
        const QString longGrade =
            QStringLiteral("la note de la question 12 ne doit pas dépasser 6 caractères");
        for (const auto& [kind, text] : hostileTexts()) {
            const bool tooLong = text.size() > 20;
            QTest::addRow("nom, %s", kind) << "nom" << text << (tooLong ? longName.arg("nom") : QString());
            QTest::addRow("prénom, %s", kind)
                << "prenom" << text << (tooLong ? longName.arg("prénom") : QString());
            QTest::addRow("note, %s", kind)
                << "grade" << (tooLong ? text : text.left(6)) << (tooLong ? longGrade : QString());
        }
        // Characters are counted as the server counts them: an emoji is one character, not two.
        const QString emoji = QStringLiteral("🙂");
        QTest::newRow("nom, 20 emoji") << "nom" << repeated(emoji, 20) << QString();
        QTest::newRow("nom, 21 emoji") << "nom" << repeated(emoji, 21) << longName.arg("nom");
        QTest::newRow("nom, 20 arabic letters") << "nom" << repeated(QStringLiteral("ب"), 20) << QString();
        QTest::newRow("nom, 21 letters") << "nom" << QString(21, QLatin1Char('n')) << longName.arg("nom");
        QTest::newRow("prénom, 21 hebrew letters")
            << "prenom" << repeated(QStringLiteral("ש"), 21) << longName.arg("prénom");
        QTest::newRow("note, 6 emoji") << "grade" << repeated(emoji, 6) << QString();
        QTest::newRow("note, 7 characters") << "grade" << QStringLiteral("1234567") << longGrade;
    }
    // Each typed text of a student is stored and loaded back exactly, or refused before anything
    // is sent; nothing else in the database changes.
    void hostileStudentTexts() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        connectWindow();
        click(form->Button4);
        placeSentinels();
        gradedSheet();
        const QString name = field == QLatin1String("nom") ? text : QStringLiteral("Martin");
        const QString firstName = field == QLatin1String("prenom") ? text : QStringLiteral("Léa");
        if (field == QLatin1String("grade"))
            setGrade(12, text); // question 12 counts toward no skill row
        sent.clear();
        record(name, firstName);

        if (!refusal.isEmpty()) {
            QCOMPARE(prompts.messages(), QStringList{refusal});
            // A name or a grade is refused before anything is sent; a first name, which only an
            // insert stores, once the existence test has shown the student is new.
            const QStringList before = field == QLatin1String("prenom")
                                           ? QStringList{QStringLiteral("SELECT Nom FROM %1;").arg(table)}
                                           : QStringList();
            QVERIFY2(sent == before, qPrintable(sent.join('|').left(200)));
            QCOMPARE(query(QStringLiteral("SELECT Nom FROM %1").arg(table)), Rows{QStringList{sentinelName}});
            checkSentinels();
            return;
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        record(name, firstName); // found by the existence test: an update
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(sent.last().startsWith(QStringLiteral("UPDATE ")));
        const Rows stored =
            query(QStringLiteral("SELECT Nom, Prenom, Q12 FROM %1 WHERE Nom=%2").arg(table, literal(name)));
        const QString storedGrade = field == QLatin1String("grade") ? text : QString();
        QCOMPARE(stored, Rows{(QStringList{name, firstName, storedGrade})});
        checkSentinels();

        // Loading it back through the window gives the same texts.
        form->Edit4->clear();
        setGrade(12, QStringLiteral("vide"));
        enter(form->ComboBox1);
        QCOMPARE(form->ComboBox1->count(), 2);
        choose(form->ComboBox1, name);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(form->Edit2->text(), name);
        QCOMPARE(form->Edit4->text(), firstName);
        QCOMPARE(grade(12), storedGrade);

        // Deleting it takes that row only.
        prompts.confirmations.enqueue(true);
        click(form->Button13);
        QCOMPARE(query(QStringLiteral("SELECT Nom FROM %1").arg(table)), Rows{QStringList{sentinelName}});
        checkSentinels();
    }

    void hostileActivityNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        for (const auto& [kind, text] : hostileTexts()) {
            const bool letters = QLatin1String(kind) == QLatin1String("arabic") ||
                                 QLatin1String(kind) == QLatin1String("hebrew");
            QTest::newRow(kind) << text << letters;
        }
        QTest::newRow("emoji only") << QStringLiteral("🙂") << false;
        QTest::newRow("65 letters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("40 arabic letters") << repeated(QStringLiteral("ب"), 40) << true;
        // The server keeps a table in a file named with five bytes per such letter: 64 of them make a
        // name longer than the file system takes. The server refuses it with its own message.
        QTest::newRow("64 arabic letters") << repeated(QStringLiteral("ب"), 64) << false;
    }
    // An activity name is a table name: a name that cannot be one is refused before anything is
    // sent; a name of letters of any script works from creation to loading.
    void hostileActivityNames() {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        connectWindow();
        click(form->Button4);
        placeSentinels();
        gradedSheet();
        form->Edit1->setText(name);
        sent.clear();
        click(form->Button4);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        if (!usable && plainidentifier(name)) {
            QCOMPARE(prompts.messages().size(), 3); // creation, existence test, insert
            QVERIFY2(prompts.messages()[0].contains(QStringLiteral("File name too long")),
                     qPrintable(messagesText()));
            QCOMPARE(sent.size(), 3);
            QCOMPARE(tables(), (QStringList{QStringLiteral("temoin"), table}));
            checkSentinels();
            return;
        }
        if (!usable) {
            form->Edit2->setText(QStringLiteral("Martin"));
            click(form->Button13);
            enter(form->ComboBox1);
            prompts.confirmations.enqueue(true);
            click(form->buton);
            QVERIFY(sent.isEmpty());
            const QString refusal = notATableName(name);
            QCOMPARE(prompts.messages(), QStringList(5, refusal));
            QCOMPARE(tables(), (QStringList{QStringLiteral("temoin"), table}));
            checkSentinels();
            return;
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(tables().contains(name));
        QCOMPARE(
            query(QStringLiteral("SELECT Nom, Prenom, note FROM `%1`").arg(name)),
            Rows{(QStringList{QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("12,5")})});
        form->Edit4->clear();
        enter(form->ComboBox1);
        choose(form->ComboBox1, QStringLiteral("Martin"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Léa"));
        prompts.confirmations.enqueue(true);
        click(form->buton);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(tables(), (QStringList{QStringLiteral("temoin"), table}));
        checkSentinels();
    }

    void hostileConnectionTexts_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        for (const char* field : {"host", "user", "password", "database"})
            for (const auto& [kind, text] : hostileTexts())
                QTest::newRow(rowname(field, kind)) << QString::fromLatin1(field) << text;
    }
    // A connection text the server does not know is answered with the client's message, a NUL with
    // a message of our own before anything is tried; the window stays usable.
    void hostileConnectionTexts() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QLineEdit* edit = field == QLatin1String("host")       ? form->Edit_host
                          : field == QLatin1String("user")     ? form->Edit_user
                          : field == QLatin1String("password") ? form->Edit_password
                                                               : form->Edit_database;
        edit->setText(text);
        QElapsedTimer timer;
        timer.start();
        click(form->Button_connect);
        QVERIFY2(timer.elapsed() < 30000, "the attempt took too long");
        QCOMPARE(prompts.messages().size(), 1);
        if (text.contains(QChar(0))) {
            QCOMPARE(prompts.messages()[0],
                     QStringLiteral("le champ « %1 » ne doit pas contenir de caractère nul").arg(field));
            QVERIFY(!form->database().attempted());
        } else {
            QVERIFY(!prompts.messages()[0].isEmpty());
        }
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->Button_connect->isEnabled());
        QVERIFY(!form->Button_close->isEnabled());

        // The right texts connect again.
        edit->setText(field == QLatin1String("host")       ? QStringLiteral("127.0.0.1")
                      : field == QLatin1String("user")     ? QStringLiteral("root")
                      : field == QLatin1String("password") ? QString()
                                                           : QStringLiteral("note"));
        prompts.clear();
        connectWindow();
    }

    void hostilePasswords_data() {
        QTest::addColumn<QString>("password");
        for (const auto& [kind, text] : hostileTexts())
            if (!text.contains(QChar(0)))
                QTest::newRow(kind) << text;
    }
    // A password is passed whole: an account whose password holds any of these texts is reached.
    void hostilePasswords() {
        QFETCH(QString, password);
        query(QStringLiteral("DROP USER IF EXISTS 'exercice'@'127.0.0.1'"));
        query(QStringLiteral("CREATE USER 'exercice'@'127.0.0.1' IDENTIFIED BY %1").arg(literal(password)));
        query(QStringLiteral("GRANT ALL PRIVILEGES ON note.* TO 'exercice'@'127.0.0.1'"));
        form->Edit_user->setText(QStringLiteral("exercice"));
        form->Edit_password->setText(password);
        connectWindow();
        click(form->Button4);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(tables().contains(table));
        click(form->Button_close);
        form->Edit_password->setText(password + QLatin1Char('x'));
        click(form->Button_connect);
        QVERIFY(!form->iLedDiamond2->isActive());
        QCOMPARE(prompts.messages().size(), 1);
        query(QStringLiteral("DROP USER 'exercice'@'127.0.0.1'"));
    }

    void hostileSheetTexts_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        for (const char* field : {"activity", "label", "scale", "description"})
            for (const auto& [kind, text] : hostileTexts())
                QTest::newRow(rowname(field, kind)) << QString::fromLatin1(field) << text;
        QTest::newRow("label, carriage return") << "label" << QStringLiteral("a\r\nb\rc");
        QTest::newRow("label, tab and spaces") << "label" << QStringLiteral("\t a  b ");
        QTest::newRow("description, markup") << "description" << QStringLiteral("<b>&amp;</b>]]>");
    }
    // A typed text of the sheet is saved and loaded back exactly, or the save is refused with a
    // message and writes nothing.
    void hostileSheetTexts() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        const auto place = [&](TForm2& window, const QString& value) {
            if (field == QLatin1String("activity"))
                window.Edit1->setText(value);
            else if (field == QLatin1String("label"))
                TForm2::setCellText(window.StringGrid3, 5, labelColumn, value); // question 28
            else if (field == QLatin1String("scale"))
                TForm2::setCellText(window.StringGrid2, 7, scaleColumn, value);
            else
                TForm2::setCellText(window.StringGrid1, 16, 0, value);
        };
        const auto read = [&](const TForm2& window) {
            if (field == QLatin1String("activity"))
                return window.Edit1->text();
            if (field == QLatin1String("label"))
                return TForm2::cellText(window.StringGrid3, 5, labelColumn);
            if (field == QLatin1String("scale"))
                return TForm2::cellText(window.StringGrid2, 7, scaleColumn);
            return TForm2::cellText(window.StringGrid1, 16, 0);
        };
        place(*form, text);
        const QString path = dir.filePath(QStringLiteral("fiche.xml"));
        QFile::remove(path);
        saveSheet(path);
        if (!prompts.messages().isEmpty()) {
            // Refused: the message names the field, no file is written and the sheet is as typed.
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY2(prompts.messages()[0].contains(QStringLiteral("caractère")), qPrintable(messagesText()));
            QVERIFY(!QFile::exists(path));
            QVERIFY(!form->sheetFile);
            QCOMPARE(read(*form), text);
            QVERIFY2(text.contains(QChar(0)) || text.contains(QLatin1Char('\r')),
                     "only texts XML cannot hold are refused");
            return;
        }
        QVERIFY(form->sheetFile);
        ScriptedPrompts otherPrompts;
        TForm2 other(otherPrompts);
        otherPrompts.files.enqueue(path);
        click(other.Button5);
        QVERIFY2(otherPrompts.messages().isEmpty(), qPrintable(otherPrompts.messages().join('|').left(400)));
        QCOMPARE(read(other), text);
    }

    void hostileFileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("writable");
        for (const auto& [kind, text] : hostileTexts())
            QTest::newRow(kind) << text + QStringLiteral(".xml")
                                << (!text.contains(QChar(0)) && text.size() < 200);
        QTest::newRow("spaces and dots") << QStringLiteral(" .. fiche . xml ") << true;
    }
    // A file name is used exactly as the dialog answers it: the file appears under that name and
    // loads back; a name the system cannot take is refused with a message.
    void hostileFileNames() {
        QFETCH(QString, name);
        QFETCH(bool, writable);
        const QString path = dir.filePath(name);
        form->Edit1->setText(QStringLiteral("nom_du_fichier"));
        const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        saveSheet(path);
        if (!writable) {
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY2(prompts.messages()[0].startsWith(QStringLiteral("Impossible d'écrire le fichier")),
                     qPrintable(messagesText()));
            QVERIFY(!form->sheetFile);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
            loadSheet(path);
            QCOMPARE(prompts.messages().size(), 2);
            QVERIFY(!form->sheetFile);
            return;
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).contains(name));
        ScriptedPrompts otherPrompts;
        TForm2 other(otherPrompts);
        otherPrompts.files.enqueue(path);
        click(other.Button5);
        QVERIFY2(otherPrompts.messages().isEmpty(), qPrintable(otherPrompts.messages().join('|').left(400)));
        QCOMPARE(other.Edit1->text(), QStringLiteral("nom_du_fichier"));
        QVERIFY(QFile::remove(path));
    }

    // Hostile texts written in the workbook come back from its cells exactly; the transfer stores
    // them, refuses those too long for their column with a message, and goes on with the others.
    void hostileWorkbookTexts() {
        connectWindow();
        click(form->Button4);
        placeSentinels();
        form->sheetFile = true;
        gradedSheet();
        spreadsheet->files()[QStringLiteral("classe.xls")] = MemoryBook::blank();
        openWorkbook(QStringLiteral("classe.xls"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));

        struct Student {
            QString surname, firstName, grade, refusal;
        };
        QList<Student> students;
        int number = 0;
        for (const auto& [kind, text] : hostileTexts()) {
            ++number;
            const QString tag = QString::number(number);
            const bool longText = text.size() > 20;
            students << Student{tag + text.left(longText ? 10000 : 18), tag, QString(),
                                longText ? QStringLiteral("le nom ne doit pas dépasser 20 caractères")
                                         : QString()};
            students << Student{QStringLiteral("P") + tag, text, QString(),
                                longText ? QStringLiteral("le prénom ne doit pas dépasser 20 caractères")
                                         : QString()};
            students << Student{
                QStringLiteral("G") + tag, tag, text.left(longText ? 10000 : 6),
                longText ? QStringLiteral("la note de la question 3 ne doit pas dépasser 6 caractères")
                         : QString()};
        }
        QVERIFY(students.size() <= studentRowCount);
        for (const Student& s : students) {
            setGrade(3, s.grade);
            recordInWorkbook(s.surname, s.firstName);
        }
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));

        const RowColumns columns = rowcolumns(activeRows());
        for (int i = 0; i < students.size(); ++i) {
            const int row = firstStudentRow + i;
            QCOMPARE(form->sheet->range(celladdress(1, row))->value(), students[i].surname);
            QCOMPARE(form->sheet->range(celladdress(2, row))->value(), students[i].firstName);
            QCOMPARE(form->sheet->range(celladdress(columns.questionColumn(3), row))->value(),
                     students[i].grade.isEmpty() ? QStringLiteral("NA") : students[i].grade);
        }

        sent.clear();
        transfer();
        QStringList refusals;
        QStringList storedNames{sentinelName};
        for (const Student& s : students)
            if (s.refusal.isEmpty())
                storedNames << s.surname;
            else
                refusals << s.refusal;
        QCOMPARE(prompts.messages(), refusals);
        for (const QString& statement : sent)
            for (const Student& s : students)
                if (!s.refusal.isEmpty())
                    QVERIFY(!statement.contains(s.surname.left(30) + QLatin1Char('"')));
        checkSentinels();
        for (int i = 0; i < students.size(); ++i) {
            if (!students[i].refusal.isEmpty())
                continue;
            const QStringList cells = form->sheet->rowValues(firstStudentRow + i, 1, lastReadColumn);
            const Rows stored = query(
                QStringLiteral("SELECT * FROM %1 WHERE Nom=%2").arg(table, literal(students[i].surname)));
            QCOMPARE(stored, Rows{transferredRow(cells)});
        }
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))[0][0],
                 QString::number(storedNames.size()));
    }

    // --- the server stops -----------------------------------------------------------------------
    void serverStopsDuringTransfer_data() {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("first existence test") << 1;
        QTest::newRow("first insert") << 2;
        QTest::newRow("insert of the 20th student") << 40;
        QTest::newRow("existence test of the 37th student") << 73;
    }
    // The server stops just before one statement of a 37-student transfer: the loss is said once, in
    // French, naming the students left; the transfer ends there without a crash and the window is
    // no longer connected; every stored row is exactly a row that was sent whole, and after a
    // restart the window connects and records again.
    void serverStopsDuringTransfer() {
        QFETCH(int, stopAt);
        connectWindow();
        click(form->Button4);
        MemoryBook book = MemoryBook::blank();
        MemorySheet& cells = book.sheets[QStringLiteral("Feuil1")];
        for (int r = firstStudentRow; r <= lastStudentRow; ++r) {
            cells.setText(celladdress(1, r), QStringLiteral("Élève%1").arg(r));
            cells.setText(celladdress(2, r), QStringLiteral("p'%1").arg(r));
            cells.setText(celladdress(3, r), QStringLiteral("12,5"));
            for (int n = 1; n <= questionCount; ++n)
                cells.setText(celladdress(3 + n, r), QString::number((r + n) % 20));
        }
        spreadsheet->files()[QStringLiteral("classe.xls")] = book;
        openWorkbook(QStringLiteral("classe.xls"));
        sent.clear();
        stopBefore = stopAt;
        transfer();
        stopBefore = 0;
        QVERIFY(serverStopped);
        QCOMPARE(sent.size(), stopAt); // nothing is sent once the session is lost
        const int row = firstStudentRow + (stopAt - 1) / 2;
        const QString undone =
            row < lastStudentRow
                ? QStringLiteral("Élève%1 et les élèves suivants n'ont pas été transférés").arg(row)
                : QStringLiteral("Élève%1 n'a pas été transféré").arg(row);
        QCOMPARE(prompts.messages(),
                 QStringList{
                     QStringLiteral("La connexion à la base de données a été perdue pendant l'opération : ") +
                     undone + QStringLiteral(". Reconnectez-vous avec « Connexion base de donnée ».")});
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->Button_connect->isEnabled());
        QCOMPARE(form->Edit1->text(), table);

        startServer();
        // Students whose insert went out before the stop are stored whole; no other row exists.
        Rows expected;
        for (int i = 0; i < sent.size() - 1; ++i) {
            if (!sent[i].startsWith(QStringLiteral("INSERT INTO")))
                continue;
            const int r = firstStudentRow + i / 2;
            expected << transferredRow(form->sheet->rowValues(r, 1, lastReadColumn));
        }
        std::sort(expected.begin(), expected.end());
        Rows stored = allRows();
        std::sort(stored.begin(), stored.end());
        QCOMPARE(stored, expected);

        // Back in service: connect, record.
        prompts.clear();
        connectWindow();
        gradedSheet();
        record(QStringLiteral("Nouveau"), QStringLiteral("N"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(query(QStringLiteral("SELECT Prenom, note FROM %1 WHERE Nom='Nouveau'").arg(table)),
                 Rows{(QStringList{QStringLiteral("N"), QStringLiteral("12,5")})});
    }

    void serverStopsDuringRecording_data() {
        QTest::addColumn<int>("stopAt");
        QTest::addColumn<bool>("existing");
        QTest::newRow("existence test") << 1 << false;
        QTest::newRow("insert") << 2 << false;
        QTest::newRow("stored first name") << 2 << true;
        QTest::newRow("update") << 3 << true;
    }
    // The server stops just before a statement of a recording: the loss is said in French, the
    // window is no longer connected, no row is half-written, and the recording lands once the
    // window has connected again.
    void serverStopsDuringRecording() {
        QFETCH(int, stopAt);
        QFETCH(bool, existing);
        connectWindow();
        click(form->Button4);
        gradedSheet();
        if (existing)
            query(QStringLiteral("INSERT INTO %1 (Nom, Prenom, note) VALUES ('Martin', 'Léa', '3')")
                      .arg(table));
        const Rows before = allRows();
        sent.clear();
        stopBefore = stopAt;
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        stopBefore = 0;
        QVERIFY(serverStopped);
        QCOMPARE(sent.size(), stopAt);
        QCOMPARE(prompts.messages(),
                 QStringList{
                     QStringLiteral("La connexion à la base de données a été perdue pendant l'opération : "
                                    "Martin n'a pas été enregistré. Reconnectez-vous avec « Connexion base "
                                    "de donnée ».")});
        QVERIFY(!form->iLedDiamond2->isActive());
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(),
                 stopAt == 1 ? 0.0 : 12.5); // computed after the existence test

        // Nothing is sent while the window is not connected: it says so.
        prompts.clear();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QCOMPARE(prompts.messages(), QStringList{noConnection});
        QCOMPARE(sent.size(), stopAt);

        startServer();
        QCOMPARE(allRows(), before);
        prompts.clear();
        connectWindow();
        record(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(query(QStringLiteral("SELECT Prenom, note, Q1 FROM %1").arg(table)),
                 Rows{(QStringList{QStringLiteral("Léa"), QStringLiteral("12,5"), QStringLiteral("12,5")})});
    }

    // --- files that cannot be written -------------------------------------------------------------
    void unwritableFolders_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("onlyUnprivileged");
        QTest::newRow("missing folder") << dir.filePath(QStringLiteral("absent/dossier/fichier")) << false;
        QTest::newRow("parent is a file") << dir.filePath(QStringLiteral("simple-fichier/fichier")) << false;
        QTest::newRow("sysfs refuses new files") << QStringLiteral("/sys/fichier") << false;
        QTest::newRow("procfs refuses new files") << QStringLiteral("/proc/fichier") << false;
        // Root writes in a mode-555 folder all the same: that case is for ordinary accounts only.
        QTest::newRow("read-only folder") << dir.filePath(QStringLiteral("lecture-seule/fichier")) << true;
    }
    // Saving a sheet or a workbook where no file can be written shows a message; the sheet-file flag,
    // the window's texts and the open workbook are as they were.
    void unwritableFolders() {
        QFETCH(QString, path);
        QFETCH(bool, onlyUnprivileged);
        if (onlyUnprivileged && geteuid() == 0)
            QSKIP("root writes in a read-only folder: this case needs an ordinary account");
        {
            QFile regular(dir.filePath(QStringLiteral("simple-fichier")));
            QVERIFY(regular.open(QIODevice::WriteOnly));
        }
        QDir(dir.path()).mkpath(QStringLiteral("lecture-seule"));
        QFile::setPermissions(dir.filePath(QStringLiteral("lecture-seule")),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);

        // The activity sheet, flag unset and then set.
        form->Edit1->setText(QStringLiteral("activite"));
        TForm2::setCellText(form->StringGrid2, 2, labelColumn, QStringLiteral("question 2"));
        TForm2::setCellText(form->StringGrid1, 0, 0, QStringLiteral("compétence 1"));
        for (const bool flag : {false, true}) {
            prompts.clear();
            form->sheetFile = flag;
            saveSheet(path + QStringLiteral(".xml"));
            QCOMPARE(prompts.messages().size(), 1);
            QVERIFY2(prompts.messages()[0].startsWith(
                         QStringLiteral("Impossible d'écrire le fichier « %1.xml »").arg(path)),
                     qPrintable(messagesText()));
            QCOMPARE(form->sheetFile, flag);
            QVERIFY(!QFile::exists(path + QStringLiteral(".xml")));
        }
        QCOMPARE(form->Edit1->text(), QStringLiteral("activite"));
        QCOMPARE(TForm2::cellText(form->StringGrid2, 2, labelColumn), QStringLiteral("question 2"));
        QCOMPARE(TForm2::cellText(form->StringGrid1, 0, 0), QStringLiteral("compétence 1"));

        // Creating a workbook there: the message, and nothing stored under that name.
        const QString xls = path + QStringLiteral(".xls");
        prompts.clear();
        prompts.files.enqueue(xls);
        click(form->Button7);
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(xls), qPrintable(messagesText()));
        QCOMPARE(spreadsheet->files().count(xls), 0u);
        QVERIFY(form->sheetFile);

        // Saving an open workbook whose folder cannot take the file: the message, and the workbook
        // stays open with what was recorded, ready for another try.
        spreadsheet->files()[xls] = MemoryBook::blank();
        openWorkbook(xls);
        prompts.clear();
        gradedSheet();
        recordInWorkbook(QStringLiteral("Martin"), QStringLiteral("Léa"));
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        prompts.clear();
        click(form->Button11);
        // The failed save names the file and asks what to do; unscripted, the teacher cancels.
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY2(prompts.shown[0].startsWith(QStringLiteral("choose: Classeur non enregistré: ")) &&
                     prompts.shown[0].contains(xls),
                 qPrintable(prompts.shown.join(QLatin1Char('|'))));
        QVERIFY(form->openWorkbook);
        QCOMPARE(form->workbookFileName, xls);
        QCOMPARE(form->sheet->range(QStringLiteral("A3"))->value(), QStringLiteral("Martin"));
        QVERIFY(spreadsheet->files()
                    .at(xls)
                    .sheets.at(QStringLiteral("Feuil1"))
                    .text(QStringLiteral("A3"))
                    .isEmpty());
        QFile::setPermissions(dir.filePath(QStringLiteral("lecture-seule")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // --- a long run -----------------------------------------------------------------------------
    // A thousand recordings and loadings: resident memory stays flat (LeakSanitizer, in the
    // sanitizer build, checks that nothing is lost).
    void thousandRecordingsAndLoadings() {
        connectWindow();
        click(form->Button4);
        gradedSheet();
        constexpr int names = 10;
        const auto round = [&](int i) {
            const QString name = QStringLiteral("Élève %1").arg(i % names);
            setGrade(2, QString::number(i % 7));
            record(name, QStringLiteral("p%1").arg(i % names));
            enter(form->ComboBox1);
            const int index = form->ComboBox1->findText(name);
            form->ComboBox1->setCurrentIndex(index);
            emit form->ComboBox1->activated(index);
            return index >= 0 && grade(2) == QString::number(i % 7);
        };
        constexpr int warmUp = 100;
        constexpr int loops = 1000;
        for (int i = 0; i < warmUp; ++i)
            QVERIFY(round(i));
        prompts.clear();
        const long before = residentKb();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < loops; ++i) {
            if (!round(i))
                QFAIL(qPrintable(QStringLiteral("round %1: %2").arg(i).arg(messagesText())));
        }
        const qint64 elapsed = timer.elapsed();
        const long after = residentKb();
        qInfo("%d recordings and loadings: %lld ms; VmRSS %ld kB after warm-up, %ld kB at the end (%+ld kB)",
              loops, elapsed, before, after, after - before);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText()));
        QCOMPARE(query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table))[0][0], QString::number(names));
        QVERIFY(before > 0);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed blocks in its quarantine (256 MB by default) before reusing
        // them, so resident memory grows by up to that much without any leak.
        constexpr long allowanceKb = (20 + 256) * 1024;
#else
        constexpr long allowanceKb = 20 * 1024;
#endif
        QVERIFY2(after - before < allowanceKb, "resident memory grew beyond the allowance");
    }
};

QTEST_MAIN(TestDrills)
#include "tst_drills.moc"
