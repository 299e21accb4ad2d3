// Grading by keyboard: key events on the real grids of a shown, active main window.
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheet/sheet.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <memory>

class TestKeyboard : public QObject {
    Q_OBJECT

    ScriptedPrompts prompts;
    std::unique_ptr<TForm2> form;

    // What the keys reach: the open cell editor, or the control holding the focus.
    static QWidget* focused() { return QApplication::focusWidget(); }
    // Key by key to whatever holds the focus then: the first key typed may open a cell's editor.
    static void type(const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(focused(), c.toLatin1());
    }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QVERIFY(focused());
        QTest::keyClick(focused(), key, modifiers);
    }
    // Clicks into a cell, as the mouse does: the cell becomes current and its editor opens.
    void enterCell(QTableWidget* grid, int row, int column) {
        grid->setFocus(Qt::MouseFocusReason);
        grid->setCurrentCell(row, column);
        QVERIFY(QTest::qWaitFor([&] { return focused() == grid || grid->isAncestorOf(focused()); }));
    }
    QString scale(int n) const {
        return TForm2::cellText(form->questionGrid(n), questionplace(n).row, scaleColumn);
    }

private slots:
    void init() {
        prompts = ScriptedPrompts();
        form = std::make_unique<TForm2>(prompts);
        form->show();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    void cleanup() { form.reset(); }

    // A grade typed, then Enter or the down arrow: the next question's grade is ready for typing.
    void enterGoesToTheNextGrade_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
        QTest::newRow("down arrow") << int(Qt::Key_Down);
    }
    void enterGoesToTheNextGrade() {
        QFETCH(int, key);
        TForm2::setCellText(form->StringGrid2, 1, scaleColumn, QStringLiteral("20"));
        enterCell(form->StringGrid2, 1, gradeColumn);
        type(QStringLiteral("4"));
        press(Qt::Key(key));
        type(QStringLiteral("12"));
        press(Qt::Key(key));
        type(QStringLiteral("7,5"));
        press(Qt::Key(key));
        QCOMPARE(grade(*form, 1), QStringLiteral("4"));
        QCOMPARE(grade(*form, 2), QStringLiteral("12"));
        QCOMPARE(grade(*form, 3), QStringLiteral("7,5"));
        QCOMPARE(scale(1), QStringLiteral("20")); // the scales are untouched
        QCOMPARE(form->StringGrid2->currentRow(), 4);
        QCOMPARE(form->StringGrid2->currentColumn(), gradeColumn);
    }

    // From question 23, the last of NOTE1, Enter goes on to question 24, the first of NOTE2.
    void lastOfNote1GoesToNote2() {
        enterCell(form->StringGrid2, questionsPerGrid, gradeColumn);
        type(QStringLiteral("5"));
        press(Qt::Key_Return);
        QCOMPARE(form->TabControl1->currentIndex(), 1);
        QCOMPARE(form->StringGrid3->currentRow(), 1);
        QCOMPARE(form->StringGrid3->currentColumn(), gradeColumn);
        QVERIFY(form->StringGrid3->isAncestorOf(focused()));
        type(QStringLiteral("6"));
        press(Qt::Key_Return);
        QCOMPARE(grade(*form, 23), QStringLiteral("5"));
        QCOMPARE(grade(*form, 24), QStringLiteral("6"));
        QCOMPARE(grade(*form, 25), QString());
    }

    // Entering a cell that holds a grade selects it: what is typed replaces it ("4" does not
    // become "42"), whether the cell is entered with the mouse, by Enter or by Tab.
    void typingReplacesTheCellsText() {
        setGrade(*form, 1, QStringLiteral("4"));
        setGrade(*form, 2, QStringLiteral("9"));
        TForm2::setCellText(form->StringGrid2, 2, scaleColumn, QStringLiteral("20"));
        enterCell(form->StringGrid2, 1, gradeColumn);
        type(QStringLiteral("2"));
        press(Qt::Key_Return);
        type(QStringLiteral("8"));
        press(Qt::Key_Tab); // Tab keeps moving cell to cell: on to question 2's scale
        QCOMPARE(form->StringGrid2->currentColumn(), scaleColumn);
        type(QStringLiteral("10"));
        press(Qt::Key_Return);
        QCOMPARE(grade(*form, 1), QStringLiteral("2"));
        QCOMPARE(grade(*form, 2), QStringLiteral("8"));
        QCOMPARE(scale(2), QStringLiteral("10"));
    }

    // Tab from the last cell of a grid leaves it for the next control, Shift+Tab from the first
    // for the previous one; inside, Tab goes cell to cell.
    void tabLeavesTheGridAtItsEnds_data() {
        QTest::addColumn<QString>("gridName");
        QTest::addColumn<int>("firstRow");
        QTest::newRow("descriptions") << QStringLiteral("StringGrid1") << 0;
        QTest::newRow("grades of NOTE1") << QStringLiteral("StringGrid2") << 1;
    }
    void tabLeavesTheGridAtItsEnds() {
        QFETCH(QString, gridName);
        QFETCH(int, firstRow);
        auto* grid = form->findChild<QTableWidget*>(gridName);
        QVERIFY(grid);
        const int lastRow = grid->rowCount() - 1;
        const int lastColumn = grid->columnCount() - 1;

        // The cell before the last one.
        enterCell(grid, lastColumn > 0 ? lastRow : lastRow - 1, lastColumn > 0 ? lastColumn - 1 : 0);
        press(Qt::Key_Tab);
        QCOMPARE(grid->currentRow(), lastRow);
        QCOMPARE(grid->currentColumn(), lastColumn);
        QVERIFY(grid->isAncestorOf(focused()));
        type(QStringLiteral("fin"));
        press(Qt::Key_Tab);
        QVERIFY(focused());
        QVERIFY2(focused() != grid && !grid->isAncestorOf(focused()), focused()->metaObject()->className());
        QCOMPARE(TForm2::cellText(grid, lastRow, lastColumn), QStringLiteral("fin")); // kept on leaving

        enterCell(grid, firstRow, 0);
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(focused());
        QVERIFY2(focused() != grid && !grid->isAncestorOf(focused()), focused()->metaObject()->className());
    }

    // Grades typed and never recorded: choosing another student, "exit" or the close box ask first;
    // No changes nothing. Nothing typed (or "Reset note" since): nothing is asked.
    void unrecordedGradesAskFirst_data() {
        QTest::addColumn<QString>("leaving");
        QTest::newRow("another student") << QStringLiteral("choose");
        QTest::newRow("exit") << QStringLiteral("exit");
        QTest::newRow("close box") << QStringLiteral("close");
    }
    void unrecordedGradesAskFirst() {
        QFETCH(QString, leaving);
        const QString question = QStringLiteral(
            "confirm: Notes non enregistrées: Les notes de Martin ne sont pas enregistrées. Continuer ?");
        form->Edit2->setText(QStringLiteral("Martin"));
        form->ComboBox1->addItems({QStringLiteral("Martin"), QStringLiteral("Durand")});
        const auto leave = [&] {
            prompts.clear();
            if (leaving == QLatin1String("choose"))
                choose(form->ComboBox1, QStringLiteral("Durand"));
            else if (leaving == QLatin1String("exit"))
                form->exit1->trigger();
            else
                form->close();
        };
        const auto left = [&] {
            return leaving == QLatin1String("choose") ? form->Edit2->text() == QStringLiteral("Durand")
                                                      : !form->isVisible();
        };

        enterCell(form->StringGrid2, 1, gradeColumn);
        type(QStringLiteral("14"));
        press(Qt::Key_Return);
        prompts.confirmations.enqueue(false);
        leave();
        QCOMPARE(prompts.shown, QStringList{question});
        QVERIFY(!left());
        QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
        QCOMPARE(grade(*form, 1), QStringLiteral("14"));

        // "Reset note" clears the grades: nothing is left to lose, nothing is asked.
        form->Button15->click();
        leave();
        QVERIFY(!prompts.shown.contains(question));
        QVERIFY(left());
    }

    void unrecordedGradesYes() {
        form->Edit2->setText(QStringLiteral("Martin"));
        enterCell(form->StringGrid2, 2, gradeColumn);
        type(QStringLiteral("7"));
        press(Qt::Key_Return);
        prompts.confirmations.enqueue(true);
        form->close();
        QCOMPARE(prompts.shown.size(), 1);
        QVERIFY(!form->isVisible());
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
