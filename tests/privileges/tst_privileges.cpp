// The rights of a teacher's account as the school's server guide (docs/serveur-etablissement.md)
// grants them: the guide's statements, read from the guide itself, are applied to a database and
// an account of their own on the test server; every database action of the window then runs through
// that account, and the account reaches nothing beyond its database.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testing/memoryspreadsheet.h"
#include "testserver.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QAction>
#include <QBarSet>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QUuid>
#include <QtTest>

namespace {

// The names the guide's example uses, and the ones this test puts in their place.
const QString guideDatabase = QStringLiteral("note");
// The example's account and password are matched with their quotes, so `adapted` replaces only the
// quoted forms and leaves other text that merely contains the name alone.
const QString guideAccount = QStringLiteral("'mdupont'");
const QString guidePassword = QStringLiteral("'mot-de-passe-de-mdupont'");
const QString database = QStringLiteral("note_droits");
const QString account = QStringLiteral("grille_droits");
const QString table = QStringLiteral("tp_droits");

// Only the text between these two markers in the guide is read; anything else in the guide never
// reaches the server.
const QString beginMarker = QStringLiteral("<!-- grille-droits:debut -->");
const QString endMarker = QStringLiteral("<!-- grille-droits:fin -->");

// The SQL statements between the guide's markers, code fences left out.
QStringList guideStatements(QString* failure) {
    // The path comes from the SERVER_GUIDE macro, so the test always reads the guide that sits
    // beside the sources it was built from.
    QFile guide(QStringLiteral(SERVER_GUIDE));
    if (!guide.open(QIODevice::ReadOnly)) {
        *failure = QStringLiteral("cannot read ") + guide.fileName();
        return {};
    }
    const QString text = QString::fromUtf8(guide.readAll());
    // The first occurrence of each marker counts. A missing marker, or an end marker placed before
    // the start marker, fails with a message instead of returning no statements.
    const qsizetype begin = text.indexOf(beginMarker);
    const qsizetype end = text.indexOf(endMarker);
    if (begin < 0 || end < begin) {
        *failure = QStringLiteral("the guide has no block between its rights markers");
        return {};
    }
    QString block;
    // The text starts just after the start marker and ends at the end marker. Any line whose
    // trimmed text begins with ``` is dropped, so fences with a language tag such as ```sql go
    // too.
    for (const QString& line :
         text.mid(begin + beginMarker.size(), end - begin - beginMarker.size()).split('\n'))
        if (!line.trimmed().startsWith(QStringLiteral("```")))
            block += line + QLatin1Char('\n');
    QStringList statements;
    // Statements are cut at each ';' and lose it. Pieces are trimmed, and blank ones are skipped,
    // such as the tail after the last ';'.
    for (const QString& s : block.split(QLatin1Char(';')))
        if (!s.trimmed().isEmpty())
            statements << s.trimmed();
    return statements;
}

// The guide's statement with this test's database, account and password in place of the example's.
// Each example name must be there: a guide that changed them fails here rather than granting
// something else.
QString adapted(QString statement, const QString& password, QString* failure) {
    // The regular expression is built once and matches the example database only as a whole word.
    // "GRANT … ON note.*" becomes "ON note_droits.*", but a name like "note_x" is left as it is,
    // since '_' is a word character.
    static const QRegularExpression databaseName(QStringLiteral("\\b%1\\b").arg(guideDatabase));
    // Names are checked before replacing, because afterwards neither example name is left in the
    // statement.
    const bool names = statement.contains(databaseName) || statement.contains(guideAccount);
    statement.replace(databaseName, database);
    statement.replace(guideAccount, QLatin1Char('\'') + account + QLatin1Char('\''));
    statement.replace(guidePassword, QLatin1Char('\'') + password + QLatin1Char('\''));
    // The adapted statement is still returned when the check fails; the caller must check
    // `failure` after each call. `failure` is never cleared here.
    if (!names)
        *failure = QStringLiteral("a statement of the guide names neither the database nor the account: ") +
                   statement;
    return statement;
}

} // namespace

// Each test function gets new windows and a new spreadsheet from init. The server, the random
// password and the guide's account and database last for the whole run.
class TestPrivileges : public QObject {
    Q_OBJECT

    TestServer server;
    // Set once in initTestCase from a new UUID. Both connectAsAccount and accountConnection log in
    // with it.
    QString password;
    ScriptedPrompts prompts;
    std::unique_ptr<MemorySpreadsheet> spreadsheet;
    // The main window is given raw pointers to form1, form3 and the spreadsheet in init, so those
    // three must live as long as it does.
    std::unique_ptr<TForm2> form;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm3> form3;

    // --- the admin's view of the server ---------------------------------------------------------
    // Runs a statement on the admin connection; the server's error text, empty when it ran.
    QString adminRun(const QString& statement) {
        // The length is passed explicitly, so the statement need not end in a NUL byte.
        const QByteArray text = statement.toUtf8();
        if (mysql_real_query(server.admin, text.constData(), static_cast<unsigned long>(text.size())) != 0)
            return QString::fromUtf8(mysql_error(server.admin));
        // Any result set is fetched and freed, so the admin connection is ready for the next
        // statement; statements without results give null here.
        if (MYSQL_RES* res = mysql_store_result(server.admin))
            mysql_free_result(res);
        return QString();
    }
    // Rows are ordered by Nom, so comparisons do not depend on the order in which students were
    // written.
    Rows stored(const QString& columns) {
        return server.query(
            QStringLiteral("SELECT %1 FROM %2.%3 ORDER BY Nom").arg(columns, database, table));
    }
    QStringList tables() {
        QStringList names;
        // The first column of each SHOW TABLES row is the table name.
        for (const QStringList& row : server.query(QStringLiteral("SHOW TABLES FROM ") + database))
            names << row[0];
        return names;
    }

    // --- the window, connected as the guide's account ------------------------------------------
    void connectAsAccount(const QString& databaseName = database) {
        form->Edit_host->setText(QStringLiteral("127.0.0.1"));
        form->Edit_user->setText(account);
        form->Edit_password->setText(password);
        form->Edit_database->setText(databaseName);
        click(form->Button_connect);
    }
    void record(const QString& surname, const QString& firstName, const QString& grade1) {
        ::gradedSheet(*form, grade1);
        recordInTable(*form, prompts, surname, firstName);
    }
    QStringList items(const QComboBox* box) const {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        // Sorted, so comparisons ignore the order in which the window filled the box.
        list.sort();
        return list;
    }
    void expectNoMessage() { QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts))); }

    // A connection of the test's own as the account, to try what the window never sends.
    MYSQL* accountConnection() {
        // Returns null after logging the server's error and closing the handle. On success the
        // caller owns the connection and must close it.
        MYSQL* connection = mysql_init(nullptr);
        const QByteArray user = account.toUtf8(), secret = password.toUtf8(), db = database.toUtf8();
        if (!mysql_real_connect(connection, "127.0.0.1", user.constData(), secret.constData(), db.constData(),
                                server.port.toUInt(), nullptr, 0)) {
            qWarning() << "account connection failed:" << mysql_error(connection);
            mysql_close(connection);
            return nullptr;
        }
        return connection;
    }

private slots:
    void initTestCase() {
        // The server must be open before any statement runs; the French locale makes decimal
        // grades use a comma.
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);

        // A fresh database and account, made by exactly the guide's statements.
        QCOMPARE(adminRun(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(account)), QString());
        // Leftovers from an earlier run are dropped first, so the guide's CREATE statements meet
        // no existing database or account.
        QCOMPARE(adminRun(QStringLiteral("DROP DATABASE IF EXISTS ") + database), QString());
        password = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QString problem;
        const QStringList statements = guideStatements(&problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY(!statements.isEmpty());
        bool passwordSet = false;
        for (const QString& statement : statements) {
            // The unadapted statement is checked, because `adapted` swaps the example password for
            // the random one.
            passwordSet = passwordSet || statement.contains(guidePassword);
            const QString applied = adapted(statement, password, &problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            // Each statement runs on the admin connection in the guide's order. The first error
            // stops the setup, and the failure shows the statement with the error.
            const QString error = adminRun(applied);
            QVERIFY2(error.isEmpty(), qPrintable(applied + QStringLiteral(": ") + error));
        }
        QVERIFY2(passwordSet, "the guide's account has no password of the example");
    }
    void cleanupTestCase() {
        // The windows are destroyed before the account and database go. mysql_library_end comes
        // last, since no MySQL call may follow it.
        form3.reset();
        form1.reset();
        form.reset();
        adminRun(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(account));
        adminRun(QStringLiteral("DROP DATABASE IF EXISTS ") + database);
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        // The activity table is dropped on the admin connection, so every test starts with an
        // empty database.
        adminRun(QStringLiteral("DROP TABLE IF EXISTS %1.%2").arg(database, table));
        // Prompts are reset before the windows are built, so no queued answer or message from the
        // previous test carries over.
        prompts = ScriptedPrompts();
        spreadsheet = std::make_unique<MemorySpreadsheet>();
        form = std::make_unique<TForm2>(prompts, spreadsheet.get());
        form1 = std::make_unique<TForm1>(prompts);
        form3 = std::make_unique<TForm3>(prompts);
        form->Form1 = form1.get();
        form->Form3 = form3.get();
        form->Edit1->setText(table);
    }
    void cleanup() {
        form3.reset();
        form1.reset();
        form.reset();
        // The spreadsheet is released after the window that was given its pointer.
        spreadsheet.reset();
    }

    // The guide's rights, and only them: the six on the database, nothing global, nothing on a
    // table or a column, no grant option.
    void guideGrantsExactlyTheDatabaseRights() {
        // Formatted as information_schema writes grantees, for example 'grille_droits'@'%'.
        const QString grantee = QStringLiteral("'%1'@'%'").arg(account);
        QStringList onDatabase;
        for (const QStringList& row :
             server.query(QStringLiteral("SELECT TABLE_SCHEMA, PRIVILEGE_TYPE, IS_GRANTABLE FROM "
                                         "information_schema.SCHEMA_PRIVILEGES WHERE GRANTEE = \"%1\"")
                              .arg(grantee)))
            onDatabase << row.join(QLatin1Char(' '));
        onDatabase.sort();
        QStringList expected;
        // Built already sorted, because CREATE, DELETE, DROP, INSERT, SELECT and UPDATE are in
        // alphabetical order. Each entry reads like "note_droits SELECT NO", and NO means no grant
        // option.
        for (const char* right : {"CREATE", "DELETE", "DROP", "INSERT", "SELECT", "UPDATE"})
            expected << QStringLiteral("%1 %2 NO").arg(database, QLatin1String(right));
        QCOMPARE(onDatabase, expected);
        // A single USAGE row means the account holds no global right.
        QCOMPARE(server.query(QStringLiteral("SELECT PRIVILEGE_TYPE, IS_GRANTABLE FROM "
                                             "information_schema.USER_PRIVILEGES WHERE GRANTEE = \"%1\"")
                                  .arg(grantee)),
                 Rows{(QStringList{QStringLiteral("USAGE"), QStringLiteral("NO")})});
        // Neither view may list the account at all: zero rows in each.
        for (const char* view : {"TABLE_PRIVILEGES", "COLUMN_PRIVILEGES"})
            QCOMPARE(server.query(
                         QStringLiteral("SELECT COUNT(*) FROM information_schema.%1 WHERE GRANTEE = \"%2\"")
                             .arg(QLatin1String(view), grantee))[0][0],
                     QStringLiteral("0"));
        // The database holds what Grille writes: utf8mb4.
        QCOMPARE(
            server.query(QStringLiteral("SELECT DEFAULT_CHARACTER_SET_NAME FROM information_schema.SCHEMATA "
                                        "WHERE SCHEMA_NAME = '%1'")
                             .arg(database)),
            Rows{QStringList{QStringLiteral("utf8mb4")}});
    }

    // Creating, listing, choosing and dropping an activity.
    void activitiesThroughTheAccount() {
        connectAsAccount();
        // iLedDiamond2 being active is the test's sign of a connection; on failure, the window's
        // messages are printed.
        QVERIFY2(form->iLedDiamond2->isActive(), qPrintable(messagesText(prompts)));
        click(form->Button4); // "creation activité"
        expectNoMessage();
        QCOMPARE(tables(), QStringList{table});
        QCOMPARE(server.query(QStringLiteral("SELECT COUNT(*) FROM information_schema.columns WHERE "
                                             "table_schema='%1' AND table_name='%2'")
                                  .arg(database, table))[0][0],
                 QStringLiteral("66"));

        // Edit1 is cleared first, so its value afterwards can only come from choosing in the list.
        form->Edit1->clear();
        enter(form->ComboBox2); // "Liste des activités"
        QCOMPARE(items(form->ComboBox2), QStringList{table});
        choose(form->ComboBox2, table);
        QCOMPARE(form->Edit1->text(), table);

        // The confirmation is queued before the click, because the drop asks first.
        prompts.confirmations.enqueue(true);
        click(form->buton); // "effacez activité de la BDD"
        expectNoMessage();
        QVERIFY(tables().isEmpty());
    }

    // Recording (insert, then update), listing, loading and deleting students.
    void studentsThroughTheAccount() {
        connectAsAccount();
        click(form->Button4);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("12,5"));
        record(QStringLiteral("Durand"), QStringLiteral("Noé"), QStringLiteral("15"));
        expectNoMessage();
        // With only question 1 graded, note and Q1 hold the same text. "12,5" is stored with its
        // French comma.
        QCOMPARE(stored(QStringLiteral("Nom, Prenom, note, Q1")),
                 (Rows{{"Durand", "Noé", "15", "15"}, {"Martin", "Léa", "12,5", "12,5"}}));
        // The existence test finds Martin: an update.
        record(QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("7"));
        expectNoMessage();
        QCOMPARE(stored(QStringLiteral("Nom, note, Q1")),
                 (Rows{{"Durand", "15", "15"}, {"Martin", "7", "7"}}));

        enter(form->ComboBox1); // "Nom des élèves"
        QCOMPARE(items(form->ComboBox1), (QStringList{QStringLiteral("Durand"), QStringLiteral("Martin")}));
        // The grade and first name are cleared first, so the values checked next can only come
        // from the database row.
        setGrade(*form, 1, QString());
        form->Edit4->clear();
        choose(form->ComboBox1, QStringLiteral("Durand"));
        expectNoMessage();
        QCOMPARE(form->Edit2->text(), QStringLiteral("Durand"));
        QCOMPARE(form->Edit4->text(), QStringLiteral("Noé"));
        QCOMPARE(grade(*form, 1), QStringLiteral("15"));

        prompts.confirmations.enqueue(true); // in case the deletion asks first
        click(form->Button13);               // "effacez élève de la BDD"
        // Cleared afterwards, so an answer the deletion did not use cannot answer a later
        // question.
        prompts.confirmations.clear();
        expectNoMessage();
        QCOMPARE(stored(QStringLiteral("Nom")), Rows{QStringList{QStringLiteral("Martin")}});
    }

    // The transfer from the class workbook (the in-memory spreadsheet): a new student and one
    // already stored.
    void transferThroughTheAccount() {
        connectAsAccount();
        click(form->Button4);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("12,5"));
        // Row 1 ticked: A surname, B first name, C level of row 1, D final grade, E question 1.
        MemoryBook book = MemoryBook::blank();
        MemorySheet& cells = book.sheets[QStringLiteral("Feuil1")];
        const QList<QStringList> rows{{"Martin", "Léa", "TA", "9", "9"},
                                      {"Petit", "Noé", "NA", "4,5", "4,5"}};
        for (int r = 0; r < rows.size(); ++r)
            for (int c = 0; c < rows[r].size(); ++c)
                cells.setText(QStringLiteral("%1%2").arg(QChar(u'A' + c)).arg(3 + r), rows[r][c]);
        // The book is registered under the file name that openWorkbook then selects through the
        // prompts.
        spreadsheet->files()[QStringLiteral("classe.xls")] = book;
        openWorkbook(*form, prompts, QStringLiteral("classe.xls"));
        transfer(*form, prompts);
        expectNoMessage();
        // Martin's stored grade goes from 12,5 to 9 and gains level TA, while Petit is added: one
        // update and one insert.
        QCOMPARE(stored(QStringLiteral("Nom, Prenom, C1, note, Q1")),
                 (Rows{{"Martin", "Léa", "TA", "9", "9"}, {"Petit", "Noé", "NA", "4,5", "4,5"}}));
    }

    // The contents window, the statistics and the class average.
    void viewsThroughTheAccount() {
        connectAsAccount();
        click(form->Button4);
        record(QStringLiteral("Martin"), QStringLiteral("Léa"), QStringLiteral("12,5"));
        record(QStringLiteral("Durand"), QStringLiteral("Noé"), QStringLiteral("15"));
        // Petit has an empty first name.
        record(QStringLiteral("Petit"), QString(), QStringLiteral("8"));

        form->Donne1->trigger(); // "Donnée"
        expectNoMessage();
        QVERIFY(form1->isVisible());
        QCOMPARE(form1->Label1->text(), QStringLiteral("l'intitulé du tp est ") + table);
        QStringList shown;
        // Rows 1 to 3 of the grid, column 0 (name) and column 19 (grade), are sorted, since the
        // grid's row order is not relied on.
        for (int row = 1; row <= 3; ++row)
            shown << TForm2::cellText(form1->StringGrid1, row, 0) + QLatin1Char(' ') +
                         TForm2::cellText(form1->StringGrid1, row, 19);
        shown.sort();
        QCOMPARE(shown, (QStringList{"Durand 15", "Martin 12,5", "Petit 8"}));

        form->statistique->trigger(); // "statistiques"
        expectNoMessage();
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->Series1->count(), 1);
        // The class mean is (12.5 + 15 + 8) / 3 = 35.5 / 3 ≈ 11.8333, compared within 1e-4.
        QVERIFY(qAbs(form3->Series1->at(0) - 35.5 / 3) < 1e-4);
        // 8 and 15 are the lowest and highest of the three grades.
        QCOMPARE(form3->Series2->at(0), 8.0);
        QCOMPARE(form3->Series3->at(0), 15.0);

        // Zeroed first, so the value read afterwards can only come from the button's calculation.
        form->iSevenSegmentAnalog2->setValue(0);
        click(form->Button10); // "calcul moyenne classe"
        expectNoMessage();
        QVERIFY2(qAbs(form->iSevenSegmentAnalog2->realValue() - 35.5 / 3) < 1e-4,
                 qPrintable(QString::number(form->iSevenSegmentAnalog2->realValue())));
    }

    // The window cannot even connect to another database as this account.
    void otherDatabasesRefused_data() {
        QTest::addColumn<QString>("other");
        // "note" is the database name of the guide's example.
        QTest::newRow("the shared database") << "note";
        QTest::newRow("the system schema") << "mysql";
    }
    void otherDatabasesRefused() {
        QFETCH(QString, other);
        connectAsAccount(other);
        QVERIFY(!form->iLedDiamond2->isActive());
        // The refused login must give exactly one message, naming both the account and the
        // database.
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY2(prompts.messages()[0].contains(QStringLiteral("Access denied for user '%1'").arg(account)) &&
                     prompts.messages()[0].contains(QStringLiteral("to database '%1'").arg(other)),
                 qPrintable(prompts.messages()[0]));
    }

    // What the account is refused beyond its database, on a connection of its own.
    void beyondItsDatabaseRefused_data() {
        QTest::addColumn<QString>("statement");
        // The expected server error number; 0 means the statement must succeed.
        QTest::addColumn<unsigned>("error");
        QTest::newRow("read the accounts") << "SELECT * FROM mysql.user" << 1142u;
        QTest::newRow("read the password hashes") << "SELECT * FROM mysql.global_priv" << 1142u;
        QTest::newRow("read another database") << "SELECT * FROM note.tpn1" << 1142u;
        QTest::newRow("create in another database") << "CREATE TABLE note.intrus (x INT)" << 1142u;
        QTest::newRow("create a database") << "CREATE DATABASE intrus" << 1044u;
        QTest::newRow("create an account") << "CREATE USER 'intrus'@'%'" << 1227u;
        // Even its own database's rights cannot be passed on, since the account has no grant
        // option.
        QTest::newRow("grant its rights on")
            << "GRANT SELECT ON note_droits.* TO 'root'@'127.0.0.1'" << 1044u;
        QTest::newRow("change the server") << "SET GLOBAL sql_mode = ''" << 1227u;
        QTest::newRow("write a file") << "SELECT 1 INTO OUTFILE '/tmp/grille-droits.txt'" << 1227u;
        QTest::newRow("see the others' statements") << "SHOW FULL PROCESSLIST" << 0u;
    }
    void beyondItsDatabaseRefused() {
        QFETCH(QString, statement);
        QFETCH(unsigned, error);
        MYSQL* connection = accountConnection();
        QVERIFY(connection);
        const QByteArray text = statement.toUtf8();
        const int status =
            mysql_real_query(connection, text.constData(), static_cast<unsigned long>(text.size()));
        // The error number and text are read before mysql_close frees the handle.
        const unsigned got = mysql_errno(connection);
        const QString message = QString::fromUtf8(mysql_error(connection));
        QStringList users;
        // A result is read only when the statement ran. Column 1 of each process-list row is the
        // user.
        if (status == 0)
            if (MYSQL_RES* res = mysql_store_result(connection)) {
                while (MYSQL_ROW row = mysql_fetch_row(res))
                    users << QString::fromUtf8(row[1]);
                mysql_free_result(res);
            }
        mysql_close(connection);
        // Checks come after mysql_close, so a failing QCOMPARE, which returns at once, leaves no
        // connection open.
        QCOMPARE(got, error);
        if (error != 0)
            QVERIFY2(status != 0 && message.contains(QStringLiteral("denied")), qPrintable(message));
        else // the process list shows its own connections only
            QCOMPARE(users, QStringList{account});
    }

    // The databases the account sees: its own alone.
    void seesItsDatabaseOnly() {
        MYSQL* connection = accountConnection();
        QVERIFY(connection);
        QStringList names;
        // On a failed query, or one with no result, `names` stays empty and the comparison fails.
        if (mysql_query(connection, "SHOW DATABASES") == 0)
            if (MYSQL_RES* res = mysql_store_result(connection)) {
                while (MYSQL_ROW row = mysql_fetch_row(res))
                    names << QString::fromUtf8(row[0]);
                mysql_free_result(res);
            }
        // Closed before comparing, for the same reason as in beyondItsDatabaseRefused.
        mysql_close(connection);
        names.sort();
        // Sorted, information_schema comes before note_droits.
        QCOMPARE(names, (QStringList{QStringLiteral("information_schema"), database}));
    }
};

// QTEST_MAIN makes the application and runs initTestCase once, then each test function between
// init and cleanup, and finally cleanupTestCase.
QTEST_MAIN(TestPrivileges)
#include "tst_privileges.moc"
