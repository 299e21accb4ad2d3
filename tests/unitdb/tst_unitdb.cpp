// The results database's rules without a server: the statement texts, the activity names that are
// table names, and the marks read back from a table.
#include "common/failure.h"
#include "db/statements.h"
#include "expectedtexts.h"

#include <QLocale>
#include <QScopeGuard>
#include <QtTest>

// Statements, table names and stored marks are checked as plain functions, with no database
// connection.
class TestUnitDb : public QObject {
    Q_OBJECT

private slots:
    // Starts every test in French; storedMarks changes the default locale per row and puts French
    // back.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    void statementShapes() {
        // Each field holds its own column name in lower case, so any misplaced value shows in the
        // text.
        StudentValues v;
        v.nom = QStringLiteral("Martin");
        v.prenom = QStringLiteral("Léa");
        for (int k = 0; k < 17; ++k)
            v.c[k] = QStringLiteral("c%1").arg(k + 1);
        v.note = QStringLiteral("12,5");
        for (int k = 0; k < 46; ++k)
            v.q[k] = QStringLiteral("q%1").arg(k + 1);
        // With escaping that returns its input, the values appear in the statements unchanged.
        const Escape same = [](const QString& s) { return s; };
        const QString update = updatestatement(QStringLiteral("tpn1"), v, same);
        QVERIFY(update.startsWith(QStringLiteral("UPDATE tpn1 SET C1=\"c1\", C2=\"c2\", ")));
        QVERIFY(update.contains(QStringLiteral("C17=\"c17\", note=\"12,5\", Q1=\"q1\", ")));
        QVERIFY(update.endsWith(QStringLiteral("Q46=\"q46\" WHERE Nom=\"Martin\" ;")));
        // An update leaves the first name alone and finds the student by name only.
        QVERIFY(!update.contains(QStringLiteral("Prenom")));
        // Sixty-four assignments (17 skills, the grade and 46 questions) plus the WHERE comparison
        // give 65 occurrences of ="; a missing or doubled column would change the count.
        QCOMPARE(update.count(QStringLiteral("=\"")), 65);
        const QString insert = insertstatement(QStringLiteral("tpn1"), v, same);
        QVERIFY(insert.startsWith(QStringLiteral(
            "INSERT INTO tpn1 "
            "(Nom,Prenom,C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11,C12,C13,C14,C15,C16,C17,note,Q1,Q2,")));
        QVERIFY(insert.contains(QStringLiteral("Q44,Q45,Q46) VALUES (\"Martin\",\"Léa\",\"c1\",\"c2\",")));
        QVERIFY(insert.contains(QStringLiteral("\"c17\",\"12,5\",\"q1\",")));
        QVERIFY(insert.endsWith(QStringLiteral(",\"q46\");")));
        // Only the 66 values are quoted, never the column names, so there are 132 quote marks.
        QCOMPARE(insert.count(QLatin1Char('"')), 2 * 66);
        QCOMPARE(existencestatement(QStringLiteral("tpn1")), QStringLiteral("SELECT Nom FROM tpn1;"));
        // The table creation text must match the reference text exactly.
        QCOMPARE(creationstatement(QStringLiteral("tpn1")), creationText());
        QCOMPARE(
            skillsstatement(QStringLiteral("tpn1"), QStringLiteral("Martin"), same),
            QStringLiteral("SELECT Prenom, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15, "
                           "C16, C17, note FROM tpn1 WHERE NOM=\"Martin\""));
        QCOMPARE(
            gradesstatement(QStringLiteral("tpn1"), QStringLiteral("Martin"), same),
            QStringLiteral("SELECT Prenom, Q1, Q2, Q3, Q4, Q5, Q6, Q7, Q8, Q9, Q10, Q11, Q12, Q13, Q14, Q15, "
                           "Q16, Q17, Q18, Q19, Q20, Q21, Q22, Q23, Q24, Q25, Q26, Q27, Q28, Q29, Q30, Q31, "
                           "Q32, Q33, Q34, Q35, Q36, Q37, Q38, Q39, Q40, Q41, Q42, Q43, Q44, Q45, Q46,note "
                           "FROM tpn1 WHERE NOM=\"Martin\""));
        QCOMPARE(deletestatement(QStringLiteral("tpn1"), QStringLiteral("Martin"), same),
                 QStringLiteral("DELETE FROM tpn1 WHERE Nom=\"Martin\""));
    }

    // The rule accepts up to 64 characters, including accented letters and '$', and refuses a name
    // made only of digits as well as empty names, spaces, semicolons, backquotes and dots.
    void activityNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("default") << "tpn1" << true;
        QTest::newRow("accents") << "tp_électricité$2" << true;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
        QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
        QTest::newRow("only digits") << "2026" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << "tp 1" << false;
        QTest::newRow("injection") << "tpn1; DROP TABLE autre" << false;
        QTest::newRow("backquote") << "tp`1" << false;
        QTest::newRow("dot") << "note.tpn1" << false;
    }
    void activityNames() {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(plainidentifier(name), plain);
    }

    // --- marks read back from a table --------------------------------------------------------------
    void storedMarks_data() {
        // Stored marks are read with more tolerance than typed ones: in French both a comma and a
        // point are decimal separators, but only one separator may appear, and grouped thousands,
        // levels and infinity are refused.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        // A mark written as "0.00" must read back as zero even under a French locale.
        QTest::newRow("fr, the transfer's zero") << "fr_FR"
                                                 << "0.00" << true << 0.0;
        QTest::newRow("fr, decimal comma") << "fr_FR"
                                           << "9,89" << true << 9.89;
        QTest::newRow("fr, decimal point") << "fr_FR"
                                           << "9.89" << true << 9.89;
        QTest::newRow("fr, whole number") << "fr_FR"
                                          << "10" << true << 10.0;
        QTest::newRow("fr, point between blanks") << "fr_FR"
                                                  << " 12.5 " << true << 12.5;
        QTest::newRow("fr, negative with a point") << "fr_FR"
                                                   << "-0.2" << true << -0.2;
        QTest::newRow("fr, point and comma") << "fr_FR"
                                             << "1.000,5" << false << 0.0;
        QTest::newRow("fr, comma and point") << "fr_FR"
                                             << "1,000.5" << false << 0.0;
        QTest::newRow("fr, two points") << "fr_FR"
                                        << "1.2.3" << false << 0.0;
        QTest::newRow("fr, grouped thousands") << "fr_FR"
                                               << "1\u202F000" << false << 0.0;
        QTest::newRow("fr, empty") << "fr_FR"
                                   << "" << false << 0.0;
        QTest::newRow("fr, a level") << "fr_FR"
                                     << "NA" << false << 0.0;
        QTest::newRow("fr, infinity") << "fr_FR"
                                      << "inf" << false << 0.0;
        QTest::newRow("en, point") << "en_US"
                                   << "0.00" << true << 0.0;
        // In English only the point is accepted, so "0,5" is refused.
        QTest::newRow("en, comma") << "en_US"
                                   << "0,5" << false << 0.0;
        // Marks are written without group separators: a point is the decimal one.
        QTest::newRow("de, point") << "de_DE"
                                   << "1.000" << true << 1.0;
        QTest::newRow("de, comma") << "de_DE"
                                   << "1,25" << true << 1.25;
    }
    // The default locale is set per row; the scope guard restores French even when a failed
    // QCOMPARE returns early from the function.
    void storedMarks() {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        QLocale::setDefault(QLocale(locale));
        const auto french =
            qScopeGuard([] { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); });
        // On failure read stays 0 and failure holds the message; on success failure stays empty,
        // which is what the valid rows compare against.
        QString failure;
        double read = 0;
        try {
            read = parsestoredmark(text);
        } catch (const Failure& error) {
            failure = error.message();
        }
        if (valid) {
            QCOMPARE(failure, QString());
            QCOMPARE(read, value);
        } else {
            // Only the English refusal names the point and gives "7.5" as its example; the other
            // locales get the default wording.
            QCOMPARE(failure, locale == QLatin1String("en_US") ? notANumber(text, "un point", "7.5")
                                                               : notANumber(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestUnitDb)
#include "tst_unitdb.moc"
