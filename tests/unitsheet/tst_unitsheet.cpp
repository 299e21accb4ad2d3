// The activity sheet's rules without a window: its item lists and conversions, numbers as text,
// and the final grade as a plain computation on a snapshot of the sheet.
#include "common/failure.h"
#include "expectedtexts.h"
#include "sheet/finalgrade.h"
#include "sheet/floattext.h"
#include "sheet/sheet.h"

#include <QLocale>
#include <QtTest>

#include <functional>

using SheetEdit = std::function<void(SheetSnapshot&)>;
// Declared as a metatype so that a sheet edit can travel in a test data column.
Q_DECLARE_METATYPE(SheetEdit)

namespace {

QLocale french() {
    return QLocale(QLocale::French, QLocale::France);
}
QLocale english() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// What a freshly created window holds: nothing active, no coefficient chosen, every level "PA",
// every question unlinked with an empty grade and the scale "0", mark 10, slider at 0.
SheetSnapshot freshSheet() {
    SheetSnapshot sheet;
    sheet.active.fill(false);
    sheet.coefficientIndex.fill(-1);
    // Index 1 is "PA", worth 0.5 as levelConversions shows, so an active row with no level set
    // counts for half.
    sheet.levelIndex.fill(1);
    sheet.skillLink.fill(0);
    sheet.grade.fill(QString());
    sheet.scale.fill(QStringLiteral("0"));
    return sheet;
}

// Marks row k active with a coefficient chosen from its box (0: nothing chosen).
void activate(SheetSnapshot& sheet, int k, int coefficient) {
    // Rows are numbered from 1. A coefficient of 0 stores index -1, which reads as "nothing
    // chosen" and gives a coefficient of 0.
    sheet.active[k - 1] = true;
    sheet.coefficientIndex[k - 1] = coefficient - 1;
}

// Question n, from 1, is linked to row k; k of 0 or -1 leaves it unlinked, as on a fresh sheet.
void link(SheetSnapshot& sheet, int n, int k, const QString& grade, const QString& scale) {
    sheet.skillLink[n - 1] = k;
    sheet.grade[n - 1] = grade;
    sheet.scale[n - 1] = scale;
}

} // namespace

class TestUnitSheet : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, because floattext and parsefloat set other locales and do
    // not restore French.
    void init() { QLocale::setDefault(french()); }

    // --- item lists and conversions --------------------------------------------------------------

    void competenceItems_data() {
        // The list is "NC", then C10 to C39 at indices 1 to 30, then C310 at 31, then C40 to C99
        // at 32 to 91: 1 + 30 + 1 + 60 = 92 items.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("item");
        QTest::newRow("first") << 0 << "NC";
        QTest::newRow("C10") << 1 << "C10";
        QTest::newRow("C39") << 30 << "C39";
        QTest::newRow("C310 after C39") << 31 << "C310";
        QTest::newRow("C40 after C310") << 32 << "C40";
        QTest::newRow("last") << 91 << "C99";
    }
    void competenceItems() {
        QFETCH(int, index);
        QFETCH(QString, item);
        QCOMPARE(::competenceItems().size(), 92);
        QCOMPARE(::competenceItems().at(index), item);
    }

    // No selection (-1) gives 0, and index i gives i + 1, which is also the text of that item.
    void coefficient_data() {
        QTest::addColumn<int>("selectedIndex");
        QTest::addColumn<int>("coefficient");
        QTest::newRow("no selection") << -1 << 0;
        QTest::newRow("item 1") << 0 << 1;
        QTest::newRow("item 20") << 19 << 20;
    }
    void coefficient() {
        QFETCH(int, selectedIndex);
        QFETCH(int, coefficient);
        QCOMPARE(coefficientItems().size(), 20);
        QCOMPARE(::coefficient(selectedIndex), coefficient);
        if (selectedIndex >= 0)
            QCOMPARE(coefficientItems().at(selectedIndex), QString::number(coefficient));
    }

    void levelConversions_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("TA") << 0 << 1.0f << "TA";
        QTest::newRow("PA") << 1 << 0.5f << "PA";
        QTest::newRow("NA") << 2 << 0.0f << "NA";
    }
    void levelConversions() {
        QFETCH(int, index);
        QFETCH(float, value);
        QFETCH(QString, code);
        QCOMPARE(levelvalue(index), value);
        QCOMPARE(levelcode(index), code);
        QCOMPARE(levelindex(code), index);
    }

    // Out-of-range indices give "NA", and any code that is not exactly "TA" or "PA" (wrong case,
    // inner space, empty) maps to index 2.
    void unexpectedLevels() {
        QCOMPARE(levelcode(3), QStringLiteral("NA"));
        QCOMPARE(levelcode(-1), QStringLiteral("NA"));
        for (const QString& code :
             {QStringLiteral("ta"), QStringLiteral("pa"), QStringLiteral("T A"), QString()})
            QCOMPARE(levelindex(code), 2);
    }

    // Questions 1 to 23 sit in grid 2 and questions 24 to 46 in grid 3, at row n - 23; for
    // example, 24 gives grid 3, row 1.
    void questionplace_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("grid");
        QTest::addColumn<int>("row");
        QTest::newRow("first") << 1 << 2 << 1;
        QTest::newRow("last of NOTE1") << 23 << 2 << 23;
        QTest::newRow("first of NOTE2") << 24 << 3 << 1;
        QTest::newRow("last") << 46 << 3 << 23;
    }
    void questionplace() {
        QFETCH(int, n);
        QFETCH(int, grid);
        QFETCH(int, row);
        const QuestionPlace place = ::questionplace(n);
        QCOMPARE(place.grid, grid);
        QCOMPARE(place.row, row);
    }

    // --- numbers as text ---------------------------------------------------------------------------

    void floattext_data() {
        // double(10.1f) shows that a float widens to 10.1000003814697: the text keeps 15
        // significant digits, uses the locale's decimal separator and has no group separator.
        // Reading it back is compared with QCOMPARE's fuzzy double comparison.
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("fr one step up") << french() << double(10.1f) << "10,1000003814697";
        QTest::newRow("en one step up") << english() << double(10.1f) << "10.1000003814697";
        QTest::newRow("fr one step down") << french() << double(9.9f) << "9,89999961853027";
        QTest::newRow("fr half") << french() << 0.5 << "0,5";
        QTest::newRow("en half") << english() << 0.5 << "0.5";
        QTest::newRow("fr whole") << french() << 20.0 << "20";
        QTest::newRow("fr no group separator") << french() << 1234567.25 << "1234567,25";
        QTest::newRow("en no group separator") << english() << 1234567.25 << "1234567.25";
        QTest::newRow("fr negative") << french() << -0.25 << "-0,25";
    }
    void floattext() {
        QFETCH(QLocale, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QLocale::setDefault(locale);
        QCOMPARE(::floattext(value), text);
        QCOMPARE(::parsefloat(text), value);
    }

    // Typed numbers are stricter than stored marks: French refuses "0.5". Empty and blank text,
    // NaN, infinities and overflow are all refused, and English messages name the point with
    // "7.5".
    void parsefloat_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("fr comma") << french() << "0,5" << 0.5 << QString();
        QTest::newRow("fr whole") << french() << "10" << 10.0 << QString();
        QTest::newRow("fr blanks around") << french() << " 7,5 " << 7.5 << QString();
        QTest::newRow("fr rejects a dot") << french() << "0.5" << 0.0 << notANumber("0.5");
        QTest::newRow("en dot") << english() << "0.5" << 0.5 << QString();
        QTest::newRow("en rejects a comma")
            << english() << "0,5" << 0.0 << notANumber("0,5", "un point", "7.5");
        QTest::newRow("fr letters") << french() << "abc" << 0.0 << notANumber("abc");
        // A separator that is neither a comma nor a point is shown as it is, with the locale's digits.
        QTest::newRow("ar rejects a point")
            << QLocale(QLocale::Arabic, QLocale::Egypt) << "0.5" << 0.0
            << notANumber("0.5", "le séparateur « \u066B »", "\u0667\u066B\u0665");
        QTest::newRow("en letters") << english() << "abc" << 0.0 << notANumber("abc", "un point", "7.5");
        QTest::newRow("blank") << french() << " " << 0.0 << notANumber(" ");
        QTest::newRow("empty") << french() << "" << 0.0 << notANumber("");
        // Not a number a grade or a scale can be: the final grade would come out as NaN.
        QTest::newRow("nan") << french() << "nan" << 0.0 << notANumber("nan");
        QTest::newRow("inf") << english() << "inf" << 0.0 << notANumber("inf", "un point", "7.5");
        QTest::newRow("-inf") << french() << "-inf" << 0.0 << notANumber("-inf");
        QTest::newRow("overflow") << english() << "1e999" << 0.0 << notANumber("1e999", "un point", "7.5");
    }
    // An accepted text that should have been refused fails the check; a refusal where none is
    // expected fails the message comparison against the empty string.
    void parsefloat() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(QString, error);
        QLocale::setDefault(locale);
        try {
            const double parsed = ::parsefloat(text);
            QVERIFY2(error.isEmpty(), "the text was accepted");
            QCOMPARE(parsed, value);
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    void parseint_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("positive") << "12" << 12 << QString();
        QTest::newRow("negative") << "-3" << -3 << QString();
        // A decimal is refused even in the locale's own notation.
        QTest::newRow("decimal") << "1,5" << 0 << notAnInteger("1,5");
        QTest::newRow("letters") << "abc" << 0 << notAnInteger("abc");
    }
    void parseint() {
        QFETCH(QString, text);
        QFETCH(int, value);
        QFETCH(QString, error);
        try {
            const int parsed = ::parseint(text);
            QVERIFY2(error.isEmpty(), "the text was accepted");
            QCOMPARE(parsed, value);
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    // --- the final grade, computed from a plain sheet -----------------------------------------------

    void finalgrade_data() {
        // Each row edits a fresh sheet and gives the expected grade or the failure message.
        // Weighted sums: N over D, times 20.
        QTest::addColumn<SheetEdit>("edit");
        QTest::addColumn<double>("grade");
        QTest::addColumn<QString>("error");

        // Weighted sums: N over D, times 20.
        QTest::newRow("worked example") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 2);
            link(s, 1, 1, "8", "10");
            activate(s, 2, 1);
            activate(s, 16, 1);
        }) << (16 + 0.5 + 0.5) * 20 / (20 + 1 + 1)
                                        << QString();
        QTest::newRow("nothing active or linked") << SheetEdit([](SheetSnapshot&) {}) << 0.0 << QString();
        // With no weight at all, D is 0 and the grade is 0 rather than a division by zero.
        QTest::newRow("active row without a chosen coefficient") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 0);
            s.levelIndex[0] = 0;
        }) << 0.0 << QString();
        // A row without a coefficient adds nothing; the NA row gives 0 out of 1, so the grade is
        // 0.
        QTest::newRow("weightless row beside a weighted one") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 0);
            s.levelIndex[0] = 0;
            activate(s, 2, 1);
            s.levelIndex[1] = 2;
        }) << 0.0 << QString();
        // TA × 1 + PA × 1 + NA × 2 = 1.5 out of 4, so the grade is 7.5.
        QTest::newRow("level values") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            s.levelIndex[0] = 0;
            activate(s, 2, 1);
            activate(s, 3, 2);
            s.levelIndex[2] = 2;
        }) << (1 + 0.5 + 0.0) * 20 / 4 << QString();
        QTest::newRow("coefficient 20") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 15, 20);
            s.levelIndex[14] = 0;
            activate(s, 14, 5);
            s.levelIndex[13] = 2;
        }) << 20.0 * 20 / 25 << QString();
        // A coefficient and a level on an inactive row are ignored; only row 2's PA counts, giving
        // 10.
        QTest::newRow("inactive level row") << SheetEdit([](SheetSnapshot& s) {
            s.coefficientIndex[0] = 2;
            s.levelIndex[0] = 0;
            activate(s, 2, 1);
        }) << 10.0 << QString();
        // Both questions of row 4 take its coefficient: 8 × 2 + 3 × 2 = 22 out of 10 × 2 + 5 × 2 =
        // 30.
        QTest::newRow("questions of one row add up") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 4, 2);
            link(s, 1, 4, "8", "10");
            link(s, 46, 4, "3", "5");
        }) << (16.0 + 6) * 20 / (20 + 10) << QString();
        QTest::newRow("decimal comma") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 24, 1, "7,5", "10");
        }) << 15.0 << QString();
        QTest::newRow("grade equal to scale") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "10", "10");
        }) << 20.0 << QString();
        // Row 3 is covered by a question graded 0/10, so its TA is not counted; row 4's TA adds 1
        // out of 1, so the grade is 20/11.
        QTest::newRow("covered level row") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 3, 1);
            s.levelIndex[2] = 0;
            link(s, 2, 3, "0", "10");
            activate(s, 4, 1);
            s.levelIndex[3] = 0;
        }) << 1.0 * 20 / 11 << QString();
        // Questions with a link of 0 or -1 are skipped before their text is read, so letters and a
        // grade above its scale do no harm.
        QTest::newRow("unlinked questions ignored") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            s.levelIndex[0] = 0;
            link(s, 2, 0, "abc", "x");
            link(s, 3, 0, "", "0");
            link(s, 4, -1, "", "0");
            link(s, 5, -1, "12", "10");
        }) << 20.0 << QString();
        // Unlike a level row, row 16 keeps its own mark beside its question: 5 out of 10 plus
        // 10/20 out of 1.
        QTest::newRow("row 16 with a question") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 16, 1);
            link(s, 5, 16, "5", "10");
        }) << (5 + 0.5) * 20 / 11 << QString();
        // Row 17 counts its slider position out of 100: 50/100 × 2 = 1 out of 2, beside the
        // question's 8 out of 8.
        QTest::newRow("row 17 with a question") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 17, 2);
            s.sliderPosition = 50;
            link(s, 30, 17, "4", "4");
        }) << (8 + 1.0) * 20 / (8 + 2) << QString();
        // 37.9/100 × 20 = 7.58; the position is not rounded.
        QTest::newRow("row 17 fractional position") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 17, 1);
            s.sliderPosition = 37.9;
        }) << 7.58 << QString();
        // The float mark comes through as its widened double, 10.1000003814697, with coefficient 3
        // on both sides.
        QTest::newRow("row 16 stepped mark") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 16, 3);
            s.row16mark = 10.1f;
        }) << 10.1000003814697 << QString();
        // The mark is not clamped to 0 to 20: -1 and 25 come out unchanged.
        QTest::newRow("row 16 below 0") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 16, 1);
            s.row16mark = -1.0f;
        }) << -1.0 << QString();
        QTest::newRow("row 16 above 20") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 16, 1);
            s.row16mark = 25.0f;
        }) << 25.0 << QString();
        QTest::newRow("inactive rows 16 and 17") << SheetEdit([](SheetSnapshot& s) {
            s.coefficientIndex[15] = 0;
            s.coefficientIndex[16] = 0;
            s.sliderPosition = 100;
            activate(s, 1, 1);
        }) << 10.0 << QString();
        // Weights sit on questions scaled 0 only: there is nothing to divide by.
        QTest::newRow("scales all 0") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "0", "0");
        }) << 0.0 << QString();
        QTest::newRow("scales all 0, grade below") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "-1", "0");
        }) << 0.0 << QString();

        // Failures: the first question that cannot be counted ends the computation.
        QTest::newRow("inactive row")
            << SheetEdit([](SheetSnapshot& s) { link(s, 1, 1, "5", "10"); }) << 0.0 << notActive;
        QTest::newRow("inactive row before missing grade")
            << SheetEdit([](SheetSnapshot& s) { link(s, 1, 1, "", "10"); }) << 0.0 << notActive;
        QTest::newRow("missing grade") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 46, 1, "", "10");
        }) << 0.0 << notEntered;
        // Only an empty grade counts as not entered; a blank is read and refused as not a number.
        QTest::newRow("blank grade") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, " ", "10");
        }) << 0.0 << notANumber(" ");
        QTest::newRow("grade not a number") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "abc", "10");
        }) << 0.0 << notANumber("abc");
        QTest::newRow("grade read before scale") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "abc", "xyz");
        }) << 0.0 << notANumber("abc");
        // In French "10.0" is not a number, so the scale fails after the grade is read.
        QTest::newRow("scale not a number") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "5", "10.0");
        }) << 0.0 << notANumber("10.0");
        QTest::newRow("grade above scale") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "10,5", "10");
        }) << 0.0 << aboveScale;
        // Question 2, empty, fails before question 3, whose row is inactive, is reached.
        QTest::newRow("questions in order") << SheetEdit([](SheetSnapshot& s) {
            activate(s, 1, 1);
            link(s, 1, 1, "5", "10");
            link(s, 2, 1, "", "10");
            link(s, 3, 2, "5", "10");
        }) << 0.0 << notEntered;
    }
    // Each row starts from a fresh sheet and applies its edit. Any failure must be one of the
    // expected messages, and a sheet that should fail must not be accepted.
    void finalgrade() {
        QFETCH(SheetEdit, edit);
        QFETCH(double, grade);
        QFETCH(QString, error);
        SheetSnapshot sheet = freshSheet();
        edit(sheet);
        try {
            const double computed = ::finalgrade(sheet);
            QVERIFY2(error.isEmpty(), "the sheet was accepted");
            QCOMPARE(computed, grade);
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), error);
        }
    }
};

QTEST_GUILESS_MAIN(TestUnitSheet)
#include "tst_unitsheet.moc"
