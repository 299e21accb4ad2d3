// The activity sheet as the teacher drives it in the main window: the final grade, the row-16 mark,
// the row-17 slider and "Reset note". The rules without a window are in tests/unitsheet.

#include "app/instruments.h"
#include "app/tform2.h"
#include "expectedtexts.h"
#include "scriptedprompts.h"
#include "sheet/floattext.h"
#include "sheet/sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The French locale, set as the default before each test, decides how the sheet reads decimals:
// under it "10,5" is a number and "5.5" is not, as computeFailures expects.
QLocale french() {
    return QLocale(QLocale::French, QLocale::France);
}

// The main window as the teacher sees it, with every prompt scripted and recorded.
struct Window {
    // Declared before form, which is constructed with a reference to it; members are built in
    // declaration order, so the prompts exist first.
    ScriptedPrompts prompts;
    TForm2 form{prompts};

    // Rows are numbered from 1 as the teacher sees them, so row k uses index k - 1; coefficient c
    // selects item c - 1 of a box whose first item is "1".
    void activate(int k, int coefficient) {
        form.rowChecks[k - 1]->setChecked(true);
        form.coeffBoxes[k - 1]->setCurrentIndex(coefficient - 1);
    }
    void setLevel(int k, const QString& code) { form.levelGroups[k - 1]->setItemIndex(levelindex(code)); }
    // Points question n at row k (0 leaves it unlinked) and types its grade and scale into the
    // grid that holds question n, at the row questionplace gives for it.
    void link(int n, int k, const QString& grade, const QString& scale) {
        form.linkBoxes[n - 1]->setCurrentIndex(k);
        TForm2::setCellText(form.questionGrid(n), questionplace(n).row, gradeColumn, grade);
        TForm2::setCellText(form.questionGrid(n), questionplace(n).row, scaleColumn, scale);
    }
    QString grade(int n) const {
        return TForm2::cellText(form.questionGrid(n), questionplace(n).row, gradeColumn);
    }
    QString scale(int n) const {
        return TForm2::cellText(form.questionGrid(n), questionplace(n).row, scaleColumn);
    }
    QString label(int n) const {
        return TForm2::cellText(form.questionGrid(n), questionplace(n).row, labelColumn);
    }

    // Button2 starts the computation; its result lands in the red display, and any problem goes
    // through the scripted prompts.
    void compute() { QTest::mouseClick(form.Button2, Qt::LeftButton); }
    // Each click on the up arrow steps the row-16 mark by 0.1, as stepMarks shows from its start
    // value of 10.
    void clickUp(int times) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(form.VrUpDown1->upButton(), Qt::LeftButton);
    }
    void clickDown(int times) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(form.VrUpDown1->downButton(), Qt::LeftButton);
    }
    // The final grade as the red display shows it (two decimals).
    double shownGrade() const { return form.iSevenSegmentAnalog1->value(); }
};

} // namespace

using WindowEdit = std::function<void(Window&)>;
// Lets a window edit travel in a QTest data column and come back out with QFETCH.
Q_DECLARE_METATYPE(WindowEdit)

class TestSheet : public QObject {
    Q_OBJECT

private:
    // Shows a fresh window on the offscreen screen, so that clicks reach its controls.
    std::unique_ptr<Window> openWindow() {
        // Without a shown, exposed window, mouse clicks would not reach the buttons; a null result
        // makes each caller stop at its QVERIFY.
        auto window = std::make_unique<Window>();
        window->form.show();
        if (!QTest::qWaitForWindowExposed(&window->form))
            return nullptr;
        return window;
    }

private slots:
    // Runs before every test function, so each one starts from the French default whatever an
    // earlier one changed.
    void init() { QLocale::setDefault(french()); }

    // --- the final grade in the main window ----------------------------------------------------------

    // The grade the red display shows for a sheet set up through the controls, and what the
    // computation returns: `exact` is the grade itself, `shown` its two decimals.
    void gradeInTheWindow_data() {
        // exact is compared with realValue and notefinale, shown with the rounded value; in the
        // first row 17 × 20 / 22 = 15.4545… is shown as 15.45.
        QTest::addColumn<WindowEdit>("edit");
        QTest::addColumn<double>("exact");
        QTest::addColumn<double>("shown");
        QTest::newRow("worked example") << WindowEdit([](Window& w) {
            w.activate(1, 2);
            w.link(1, 1, "8", "10");
            w.activate(2, 1);
            w.activate(16, 1);
            // Unlinked questions count for nothing, whatever they hold.
            w.link(2, 0, "abc", "0");
            // Question 40 holds a grade above its scale and question 2 a text that is no number,
            // yet neither raises a prompt while unlinked.
            w.link(40, 0, "12", "10");
            // Index -1 on question 7's box, no selection at all, is treated as unlinked too.
            w.form.linkBoxes[6]->setCurrentIndex(-1);
        }) << 17.0 * 20 / 22 << 15.45;
        // Questions 5 + 8 out of 10 + 8, row 16 10/20 with weight 1, row 17 10/20 with weight 2.
        QTest::newRow("instrument rows beside questions") << WindowEdit([](Window& w) {
            w.activate(16, 1);
            w.activate(17, 2);
            // Worked: (5 + 8 + 0.5 + 1) × 20 / 21 = 14.5 × 20 / 21 = 13.809…, shown as 13.81.
            w.link(5, 16, "5", "10");
            w.link(30, 17, "4", "4");
            w.form.iSlider2->setPosition(50);
        }) << (5 + 8 + 0.5 + 1) * 20 / (10 + 8 + 1 + 2) << 13.81;
        // Row 3 counts through question 2 only; row 4 through its level.
        QTest::newRow("covered level row") << WindowEdit([](Window& w) {
            w.activate(3, 1);
            w.setLevel(3, "TA");
            w.activate(4, 1);
            w.setLevel(4, "TA");
            // Question 2 scores 0 of 10 for row 3; 1 × 20 / 11 = 1.818… is shown as 1.82.
            w.link(2, 3, "0", "10");
        }) << 1.0 * 20 / 11 << 1.82;
    }
    void gradeInTheWindow() {
        QFETCH(WindowEdit, edit);
        QFETCH(double, exact);
        QFETCH(double, shown);
        auto window = openWindow();
        QVERIFY(window);
        edit(*window);
        window->compute();
        // A valid sheet computes without any prompt.
        QVERIFY(window->prompts.shown.isEmpty());
        QCOMPARE(window->shownGrade(), shown);
        QCOMPARE(window->form.iSevenSegmentAnalog1->realValue(), exact);
        QCOMPARE(window->form.notefinale(), exact);
    }

    // A fresh row's coefficient box holds the item "1": what it shows is what the row weighs.
    void freshSheetCountsItsCoefficient() {
        auto window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->form.coeffBoxes[0]->currentText(), QStringLiteral("1"));
        QCOMPARE(window->form.coeffBoxes[0]->currentIndex(), 0);
        window->form.rowChecks[0]->setChecked(true);
        window->setLevel(1, "TA");
        window->compute();
        // A full level on the single active row gives 20, so the untouched box weighs 1 rather
        // than 0.
        QCOMPARE(window->shownGrade(), 20.0);

        // Nothing active and nothing linked: 0 is shown.
        window->form.rowChecks[0]->setChecked(false);
        window->compute();
        QCOMPARE(window->shownGrade(), 0.0);
        QVERIFY(window->prompts.shown.isEmpty());
    }

    void computeFailures_data() {
        QTest::addColumn<bool>("rowActive");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("message");
        // An inactive row reports notActive even when the grade is missing, so the row's state is
        // checked before the grade is read.
        QTest::newRow("inactive row") << false << "5"
                                      << "10" << notActive;
        QTest::newRow("inactive row, grade missing") << false << ""
                                                     << "10" << notActive;
        QTest::newRow("grade missing") << true << ""
                                       << "10" << notEntered;
        QTest::newRow("grade not a number") << true << "5.5"
                                            << "10" << notANumber("5.5");
        QTest::newRow("scale not a number") << true << "5"
                                            << "dix" << notANumber("dix");
        QTest::newRow("grade above scale") << true << "10,5"
                                           << "10" << aboveScale;
    }
    void computeFailures() {
        QFETCH(bool, rowActive);
        QFETCH(QString, grade);
        QFETCH(QString, scale);
        QFETCH(QString, message);
        auto window = openWindow();
        QVERIFY(window);
        // A valid sheet first puts 20 on the display, so that the failing computation below can be
        // seen to leave it alone.
        window->activate(2, 1);
        window->setLevel(2, "TA");
        window->compute();
        QCOMPARE(window->shownGrade(), 20.0);

        window->form.rowChecks[0]->setChecked(rowActive);
        window->form.coeffBoxes[0]->setCurrentIndex(0);
        // Question 46 is linked to row 1, whose state and coefficient were set just above; the
        // failure comes from this question alone.
        window->link(46, 1, grade, scale);
        window->compute();
        // The scripted prompts record each shown message with its kind as a prefix.
        QCOMPARE(window->prompts.shown, QStringList{QStringLiteral("message: ") + message});
        QCOMPARE(window->shownGrade(), 20.0);

        // Calling notefinale directly returns 0 on the same failure and shows the message a second
        // time, still without touching the display.
        QCOMPARE(window->form.notefinale(), 0.0);
        QCOMPARE(window->prompts.messages(), QStringList({message, message}));
        QCOMPARE(window->shownGrade(), 20.0);
    }

    // --- the row-16 mark ---------------------------------------------------------------------------

    void stepMarks_data() {
        QTest::addColumn<int>("ups");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("grade"); // the final grade of row 16 alone: the stored single
        // The mark is stored as a single: one step from 10 stores 10.1f, written in full with a
        // comma by floattext, while the display rounds it to 10.1.
        QTest::newRow("one up") << 1 << 0 << "10,1000003814697" << 10.1 << double(10.1f);
        // Three steps add up in single precision to 10.30000114440918, which is not double(10.3f);
        // the grade follows the accumulated value.
        QTest::newRow("three ups") << 3 << 0 << "10,3000011444092" << 10.3 << 10.30000114440918;
        QTest::newRow("one down") << 0 << 1 << "9,89999961853027" << 9.9 << double(9.9f);
    }
    void stepMarks() {
        QFETCH(int, ups);
        QFETCH(int, downs);
        QFETCH(QString, mark);
        QFETCH(double, shown);
        QFETCH(double, grade);
        auto window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->form.iSevenSegmentAnalog3->value(), 10.0);
        window->clickUp(ups);
        window->clickDown(downs);
        // floattext is the global function, not a member of the form.
        QCOMPARE(::floattext(window->form.row16mark), mark);
        QCOMPARE(window->form.iSevenSegmentAnalog3->value(), shown);

        // The computation takes the stepped mark as it is stored.
        window->activate(16, 1);
        window->compute();
        // Row 16 alone with coefficient 1 makes the final grade equal to the stored mark, widened
        // to double.
        QCOMPARE(window->form.iSevenSegmentAnalog1->realValue(), grade);
    }

    void unboundedMark() {
        auto window = openWindow();
        QVERIFY(window);
        window->activate(16, 1);
        // 101 steps down from 10 reach -0.1, and 202 up from there reach 20.1: the mark has no
        // bound at 0 or 20, and the final grade follows it without a prompt.
        window->clickDown(101);
        QCOMPARE(window->form.iSevenSegmentAnalog3->value(), -0.1);
        window->compute();
        QCOMPARE(window->shownGrade(), -0.1);

        window->clickUp(202);
        QCOMPARE(window->form.iSevenSegmentAnalog3->value(), 20.1);
        window->compute();
        QCOMPARE(window->shownGrade(), 20.1);
        QVERIFY(window->prompts.shown.isEmpty());
    }

    // --- the row-17 slider ---------------------------------------------------------------------------

    void slider_data() {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("grade");
        // The integer display truncates the position while the grade uses it whole: 37.9 × 20 /
        // 100 = 7.58, and 99.9 gives 19.98.
        QTest::newRow("start") << 0.0 << 0 << 0.0;
        QTest::newRow("fraction truncated") << 37.9 << 37 << 7.58;
        QTest::newRow("just below the end") << 99.9 << 99 << 19.98;
        QTest::newRow("end") << 100.0 << 100 << 20.0;
    }
    void slider() {
        QFETCH(double, position);
        QFETCH(int, shown);
        QFETCH(double, grade);
        auto window = openWindow();
        QVERIFY(window);
        // Setting the display to 50 first shows that setPosition itself updates it, even for a
        // position of 0 that the slider may already hold.
        window->form.iSevenSegmentInteger3->setValue(50);
        window->form.iSlider2->setPosition(position);
        QCOMPARE(window->form.iSevenSegmentInteger3->value(), double(shown));

        window->activate(17, 1);
        window->compute();
        QCOMPARE(window->shownGrade(), grade);
    }

    void sliderKeys() {
        auto window = openWindow();
        QVERIFY(window);
        window->form.iSlider2->setPosition(37.9);
        // The arrow key moves one shown unit, from 37 to 38, and Page Up ten more, to 48.
        QTest::keyClick(window->form.iSlider2, Qt::Key_Right);
        QCOMPARE(window->form.iSevenSegmentInteger3->value(), 38.0);
        QTest::keyClick(window->form.iSlider2, Qt::Key_PageUp);
        QCOMPARE(window->form.iSevenSegmentInteger3->value(), 48.0);
    }

    void sliderWheel_data() {
        QTest::addColumn<QList<int>>("deltas"); // eighths of a degree, one wheel event each
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("shown");
        QTest::addColumn<double>("grade"); // the row-17 mark, alone on the sheet
        // 120 eighths of a degree make one notch: 37 + 1 = 38, and 38 × 20 / 100 = 7.6.
        QTest::newRow("one notch forward") << QList<int>{120} << 37.0 << 38 << 7.6;
        QTest::newRow("one notch back") << QList<int>{-120} << 37.0 << 36 << 7.2;
        QTest::newRow("three notches") << QList<int>{120, 120, 120} << 37.0 << 40 << 8.0;
        // The fraction survives the notch: 38.9 is shown as 38 but grades 38.9 × 20 / 100 = 7.78.
        QTest::newRow("a fraction kept") << QList<int>{120} << 37.9 << 38 << 7.78;
        // Half notches add up: two of them make one step, while one alone moves nothing.
        QTest::newRow("two half notches") << QList<int>{60, 60} << 37.0 << 38 << 7.6;
        QTest::newRow("half a notch") << QList<int>{60} << 37.0 << 37 << 7.4;
        // Two notches from 99.5 stop at 100, and one back from 0 stays at 0.
        QTest::newRow("stops at the end") << QList<int>{120, 120} << 99.5 << 100 << 20.0;
        QTest::newRow("stops at the start") << QList<int>{-120} << 0.0 << 0 << 0.0;
    }
    // One notch of the mouse wheel moves the row-17 slider by one position.
    void sliderWheel() {
        QFETCH(QList<int>, deltas);
        QFETCH(double, start);
        QFETCH(int, shown);
        QFETCH(double, grade);
        auto window = openWindow();
        QVERIFY(window);
        RealSlider* slider = window->form.iSlider2;
        slider->setPosition(start);
        // The event is aimed at the slider's centre with the matching global position, and sent
        // straight to it, so it is handled before the comparison.
        const QPointF inside(slider->width() / 2.0, slider->height() / 2.0);
        for (const int delta : deltas) {
            QWheelEvent notch(inside, slider->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &notch);
        }
        QCOMPARE(window->form.iSevenSegmentInteger3->value(), double(shown));
        window->activate(17, 1);
        window->compute();
        QCOMPARE(window->shownGrade(), grade);
    }

    // --- "Reset note" --------------------------------------------------------------------------------

    void resetClearsGrades() {
        auto window = openWindow();
        QVERIFY(window);
        window->activate(1, 1);
        window->link(46, 1, "12", "20");
        window->link(1, 0, "3", "4");
        window->link(23, 0, "5", "6");
        window->link(24, 0, "7", "8");
        window->compute();
        QCOMPARE(window->shownGrade(), 12.0);

        // Button15 is "Reset note": it must empty every grade cell, keep scales, labels and links,
        // and leave the red display on the last grade.
        QTest::mouseClick(window->form.Button15, Qt::LeftButton);
        for (int n = 1; n <= questionCount; ++n)
            QVERIFY2(window->grade(n).isEmpty(), qPrintable(QStringLiteral("question %1").arg(n)));
        QCOMPARE(window->scale(46), QStringLiteral("20"));
        QCOMPARE(window->scale(24), QStringLiteral("8"));
        QCOMPARE(window->label(46), QStringLiteral("46"));
        QCOMPARE(window->form.linkBoxes[45]->currentIndex(), 1);
        QCOMPARE(window->shownGrade(), 12.0);
        QVERIFY(window->prompts.shown.isEmpty());

        // Question 46 is still linked to active row 1 but now has no grade, so the next
        // computation reports notEntered once and keeps the display.
        window->compute();
        QCOMPARE(window->prompts.messages(), QStringList{notEntered});
        QCOMPARE(window->shownGrade(), 12.0);
    }
};

// Creates the application and runs every private slot; the included moc file holds the meta-object
// code for the Q_OBJECT class defined here.
QTEST_MAIN(TestSheet)
#include "tst_sheet.moc"
