// Grading by keyboard: key events on the real grids of a shown, active main window.
#include "app/instruments.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "sheet/sheet.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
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
    void cleanup() {
        form.reset();
        QLocale::setDefault(QLocale::c());
    }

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

    // --- one student without the mouse ---------------------------------------------------------

    // From the surname, Tab goes to the first name, then to the chosen level of each ticked row
    // (one stop a row), the row-16 mark, the row-17 slider, and the grade of the first question
    // with a scale, on its tab; Shift+Tab goes back the same way.
    void tabFollowsTheGradingPath_data() {
        QTest::addColumn<QList<int>>("ticked");
        QTest::addColumn<int>("firstScaled"); // question
        QTest::newRow("levels, marks, question 3") << QList<int>{2, 5, 16, 17} << 3;
        QTest::newRow("levels only, question 1") << QList<int>{1, 15} << 1;
        QTest::newRow("nothing ticked, question 30 on NOTE2") << QList<int>{} << 30;
    }
    void tabFollowsTheGradingPath() {
        QFETCH(QList<int>, ticked);
        QFETCH(int, firstScaled);
        for (int k : ticked)
            form->rowChecks[k - 1]->setChecked(true);
        form->levelGroups[4]->setItemIndex(2); // row 5 on "NA": its stop is "NA"
        TForm2::setCellText(form->questionGrid(firstScaled), questionplace(firstScaled).row, scaleColumn,
                            QStringLiteral("4"));
        // Only the first question with a scale other than 0 counts: question 40 comes later.
        TForm2::setCellText(form->StringGrid3, questionplace(40).row, scaleColumn, QStringLiteral("2"));

        QList<QWidget*> stops{form->Edit2, form->Edit4};
        for (int k : ticked) {
            if (k <= levelRows)
                stops << form->levelGroups[k - 1]->buttons()->checkedButton();
            else if (k == 16)
                stops << form->VrUpDown1->upButton();
            else
                stops << form->iSlider2;
        }
        form->Edit2->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit2);
        for (int i = 1; i < stops.size(); ++i) {
            press(Qt::Key_Tab);
            QCOMPARE(focused(), stops[i]);
        }
        press(Qt::Key_Tab);
        QTableWidget* grid = form->questionGrid(firstScaled);
        QCOMPARE(form->TabControl1->currentWidget(), grid->parentWidget());
        QVERIFY(grid->isAncestorOf(focused()));
        QCOMPARE(grid->currentRow(), questionplace(firstScaled).row);
        QCOMPARE(grid->currentColumn(), gradeColumn);
        type(QStringLiteral("3"));
        press(Qt::Key_Return);
        QCOMPARE(grade(*form, firstScaled), QStringLiteral("3"));

        // Back from the last stop before the grades to the surname.
        stops.last()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = stops.size() - 2; i >= 0; --i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focused(), stops[i]);
        }
    }

    // In a level row, the arrows move the choice and the focus stays on the chosen level until Tab
    // leaves the row; T, P and N choose their level and move on to the next row at once.
    void levelRowKeys_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("level"); // 0 TA, 1 PA, 2 NA
        QTest::addColumn<bool>("movesOn");
        QTest::newRow("T") << QList<int>{Qt::Key_T} << 0 << true;
        QTest::newRow("N") << QList<int>{Qt::Key_N} << 2 << true;
        QTest::newRow("P") << QList<int>{Qt::Key_P} << 1 << true;
        QTest::newRow("right, then T") << QList<int>{Qt::Key_Right, Qt::Key_T} << 0 << true;
        QTest::newRow("left") << QList<int>{Qt::Key_Left} << 0 << false;
        QTest::newRow("right, right, right")
            << QList<int>{Qt::Key_Right, Qt::Key_Right, Qt::Key_Right} << 2 << false;
        QTest::newRow("down, up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << 1 << false;
    }
    void levelRowKeys() {
        QFETCH(QList<int>, keys);
        QFETCH(int, level);
        QFETCH(bool, movesOn);
        form->rowChecks[2]->setChecked(true);
        form->rowChecks[3]->setChecked(true);
        form->Edit4->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit4);
        press(Qt::Key_Tab);
        LevelGroup* row3 = form->levelGroups[2];
        QCOMPARE(focused(), row3->buttons()->button(1)); // "PA", chosen at start
        for (int key : keys)
            press(Qt::Key(key));
        QCOMPARE(row3->itemIndex(), level);
        QCOMPARE(form->levelGroups[3]->itemIndex(), 1); // the next row is untouched
        if (!movesOn) {
            QCOMPARE(focused(), row3->buttons()->button(level));
            press(Qt::Key_Tab);
        }
        QCOMPARE(focused(), form->levelGroups[3]->buttons()->button(1));
    }

    // Tab entering a level row by the window's own order lands on its chosen level, not on "TA".
    void tabIntoALevelRowLandsOnItsChoice() {
        form->levelGroups[0]->setItemIndex(2);
        form->rowChecks[0]->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->rowChecks[0]);
        QWidget* next = form->rowChecks[0];
        while (!form->levelGroups[0]->isAncestorOf(next))
            next = next->nextInFocusChain();
        next->setFocus(Qt::TabFocusReason); // the first level control the window's order reaches
        QTRY_COMPARE(focused(), form->levelGroups[0]->buttons()->button(2));
    }

    // The row-16 mark: an arrow moves it one step, as a click of the pair does, a page key one
    // point; the display shows it.
    void row16MarkKeys_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("upClicks"); // the clicks that give the same mark, down ones negative
        QTest::newRow("up") << QList<int>{Qt::Key_Up} << 1;
        QTest::newRow("down, down") << QList<int>{Qt::Key_Down, Qt::Key_Down} << -2;
        QTest::newRow("page up") << QList<int>{Qt::Key_PageUp} << 10;
        QTest::newRow("page down, up") << QList<int>{Qt::Key_PageDown, Qt::Key_Up} << -9;
    }
    void row16MarkKeys() {
        QFETCH(QList<int>, keys);
        QFETCH(int, upClicks);
        form->rowChecks[15]->setChecked(true);
        form->Edit4->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit4);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), form->VrUpDown1->upButton());
        for (int key : keys)
            press(Qt::Key(key));
        // The same mark by the mouse, on a window of its own.
        TForm2 clicked(prompts);
        for (int i = 0; i < std::abs(upClicks); ++i)
            click(upClicks > 0 ? clicked.VrUpDown1->upButton() : clicked.VrUpDown1->downButton());
        QCOMPARE(form->row16mark, clicked.row16mark);
        QVERIFY(form->row16mark != 10.0f);
        QCOMPARE(form->iSevenSegmentAnalog3->text(), clicked.iSevenSegmentAnalog3->text());
    }

    // The row-17 slider moves one position an arrow key.
    void row17SliderKeys() {
        form->rowChecks[16]->setChecked(true);
        form->Edit4->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit4);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), form->iSlider2);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Left);
        QCOMPARE(form->iSlider2->position(), 2.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 2);
    }

    // Ctrl+N: after the question about the typed grades (one still in its editor counts), empty
    // names and grades, levels back to "PA", the marks to their start values, the focus in the
    // surname. No to the question changes nothing.
    void nextStudentEmptiesTheSheet_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void nextStudentEmptiesTheSheet() {
        QFETCH(bool, answer);
        form->Edit2->setText(QStringLiteral("Martin"));
        form->Edit4->setText(QStringLiteral("Léa"));
        form->levelGroups[0]->setItemIndex(0);
        form->levelGroups[14]->setItemIndex(2);
        click(form->VrUpDown1->upButton());
        form->iSlider2->setPosition(40);
        setGrade(*form, 30, QStringLiteral("6"));
        TForm2::setCellText(form->StringGrid2, 1, scaleColumn, QStringLiteral("20"));
        enterCell(form->StringGrid2, 1, gradeColumn);
        type(QStringLiteral("14")); // still in its editor
        prompts.confirmations.enqueue(answer);
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("confirm: Notes non enregistrées: Les notes de "
                                                           "Martin ne sont pas enregistrées. Continuer ?")});
        if (!answer) {
            QCOMPARE(form->Edit2->text(), QStringLiteral("Martin"));
            QCOMPARE(grade(*form, 1), QStringLiteral("14"));
            QCOMPARE(form->levelGroups[0]->itemIndex(), 0);
            return;
        }
        QCOMPARE(form->Edit2->text(), QString());
        QCOMPARE(form->Edit4->text(), QString());
        for (int n = 1; n <= questionCount; ++n)
            QCOMPARE(grade(*form, n), QString());
        QCOMPARE(scale(1), QStringLiteral("20")); // the sheet stays
        for (LevelGroup* group : form->levelGroups)
            QCOMPARE(group->itemIndex(), 1);
        QCOMPARE(form->row16mark, 10.0f);
        QCOMPARE(form->iSevenSegmentAnalog3->text(), QStringLiteral("10.00"));
        QCOMPARE(form->iSlider2->position(), 0.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 0);
        QCOMPARE(focused(), form->Edit2);
        QVERIFY(!form->statusLine->text().isEmpty());
        // Nothing typed since: the next Ctrl+N asks nothing.
        prompts.clear();
        press(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(prompts.shown, QStringList());
    }

    // Ctrl+Entrée reaches « Enregistrer l'élève » wherever the focus is, in a grade's editor too
    // (Return there goes on to the next grade): here, without a name, it says so.
    void ctrlReturnRecordsFromEveryField_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::newRow("surname") << QStringLiteral("surname") << int(Qt::Key_Return);
        QTest::newRow("grade editor") << QStringLiteral("grade") << int(Qt::Key_Return);
        QTest::newRow("grade editor, keypad Enter") << QStringLiteral("grade") << int(Qt::Key_Enter);
        QTest::newRow("level row") << QStringLiteral("level") << int(Qt::Key_Return);
    }
    void ctrlReturnRecordsFromEveryField() {
        QFETCH(QString, where);
        QFETCH(int, key);
        gradedSheet(*form);
        if (where == QLatin1String("surname")) {
            form->Edit2->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(focused(), form->Edit2);
        } else if (where == QLatin1String("grade")) {
            enterCell(form->StringGrid2, 1, gradeColumn);
            type(QStringLiteral("15"));
        } else {
            form->levelGroups[0]->buttons()->button(1)->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(focused(), form->levelGroups[0]->buttons()->button(1));
        }
        press(Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(prompts.messages(), QStringList{QStringLiteral("le nom n'a pas été entré")});
        if (where == QLatin1String("grade")) {
            QCOMPARE(grade(*form, 1), QStringLiteral("15")); // kept, and no move to question 2
            QCOMPARE(form->StringGrid2->currentRow(), 1);
        }
    }

    // The menu titles underline their first letter: Alt with it opens the menu. The shortcuts show
    // in the menu's entries and in their tooltips.
    void altOpensTheFileMenu() {
        auto* menu = form->findChild<QMenu*>(QStringLiteral("f1"));
        QVERIFY(menu);
        QCOMPARE(form->enregistrementeleve->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Return),
                                      QKeySequence(Qt::CTRL | Qt::Key_Enter)}));
        QCOMPARE(form->elevesuivant->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
        QVERIFY(form->enregistrementeleve->toolTip().contains(QStringLiteral("Ctrl+Entrée")));
        QVERIFY(form->elevesuivant->toolTip().contains(QStringLiteral("Ctrl+N")));
        form->Edit2->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit2);
        QTest::keyClick(focused(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->activeAction(), form->enregistrementeleve);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }

    // --- numbers in the grade grids -------------------------------------------------------------

    // The keypad's decimal key types the locale's separator in a grade or a scale cell, whichever
    // of its keys the keyboard sends; a grade typed with a point is kept in the locale's form.
    void keypadDecimalKey_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed"); // before the decimal key, then "5" after it
        QTest::addColumn<QString>("kept");
        QTest::newRow("French, point key, grade") << "fr_FR" << int(Qt::Key_Period) << gradeColumn << "1"
                                                  << "1,5";
        QTest::newRow("French, comma key, scale") << "fr_FR" << int(Qt::Key_Comma) << scaleColumn << "2"
                                                  << "2,5";
        QTest::newRow("French, cell just entered") << "fr_FR" << int(Qt::Key_Period) << gradeColumn << ""
                                                   << ",5";
        QTest::newRow("C, comma key") << "C" << int(Qt::Key_Comma) << gradeColumn << "1"
                                      << "1.5";
    }
    void keypadDecimalKey() {
        QFETCH(QString, locale);
        QFETCH(int, key);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QLocale::setDefault(QLocale(locale));
        TForm2::setCellText(form->StringGrid2, 2, column, QStringLiteral("9"));
        enterCell(form->StringGrid2, 2, column);
        type(typed);
        press(Qt::Key(key), Qt::KeypadModifier);
        type(QStringLiteral("5"));
        auto* editor = qobject_cast<QLineEdit*>(focused());
        QVERIFY(editor);
        QCOMPARE(editor->text(), kept); // as typed, before anything reads it
        press(Qt::Key_Return);
        QCOMPARE(TForm2::cellText(form->StringGrid2, 2, column), kept);
    }

    // "1.5" typed in French is kept as "1,5", which the final grade reads; in the C locale it stays
    // as typed. A text that is no number stays as typed.
    void pointTypedIsTheLocalesSeparator_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("French") << "fr_FR"
                                << "1.5"
                                << "1,5";
        QTest::newRow("French, no number") << "fr_FR"
                                           << "1.5.2"
                                           << "1.5.2";
        QTest::newRow("C") << "C"
                           << "1.5"
                           << "1.5";
    }
    void pointTypedIsTheLocalesSeparator() {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QLocale::setDefault(QLocale(locale));
        gradedSheet(*form, QString(), QStringLiteral("2"));
        enterCell(form->StringGrid2, 1, gradeColumn);
        type(typed);
        press(Qt::Key_Return);
        QCOMPARE(grade(*form, 1), kept);
        if (kept != typed || locale == QLatin1String("C")) {
            click(form->Button2);
            QCOMPARE(prompts.messages(), QStringList());
            QCOMPARE(form->iSevenSegmentAnalog1->realValue(), 15.0);
        }
    }

    // When the final grade refuses a grade, its cell takes the focus, on its tab.
    void refusedGradeTakesTheFocus_data() {
        QTest::addColumn<int>("question");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("not typed, NOTE2") << 30 << ""
                                          << "la note n'a pas été saisie";
        QTest::newRow("above its scale") << 4 << "12"
                                         << "la note est supérieur au barème";
        QTest::newRow("not a number, NOTE2") << 41 << "abc"
                                             << "";
    }
    void refusedGradeTakesTheFocus() {
        QFETCH(int, question);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        gradedSheet(*form, QStringLiteral("5"), QStringLiteral("10"));
        form->linkBoxes[question - 1]->setCurrentIndex(1);
        setGrade(*form, question, text);
        TForm2::setCellText(form->questionGrid(question), questionplace(question).row, scaleColumn,
                            QStringLiteral("10"));
        form->Edit2->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(focused(), form->Edit2);
        form->Button2->click();
        QCOMPARE(prompts.messages().size(), 1);
        if (!message.isEmpty())
            QCOMPARE(prompts.messages().first(), message);
        QTableWidget* grid = form->questionGrid(question);
        QCOMPARE(form->TabControl1->currentWidget(), grid->parentWidget());
        QVERIFY(grid->isAncestorOf(focused()));
        QCOMPARE(grid->currentRow(), questionplace(question).row);
        QCOMPARE(grid->currentColumn(), gradeColumn);
        // Typing puts the grade right: the sheet is graded.
        type(QStringLiteral("7"));
        press(Qt::Key_Return);
        prompts.clear();
        form->Button2->click();
        QCOMPARE(prompts.messages(), QStringList());
        QCOMPARE(form->iSevenSegmentAnalog1->realValue(), 12.0); // (5 + 7) / (10 + 10) × 20
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
