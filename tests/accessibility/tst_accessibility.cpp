// What a screen reader finds in the windows: every control a user can reach has a French name of its
// own, found through Qt's accessibility tree as an assistive technology walks it; the displays and
// the lamp say what they show as it changes. The connection is made to the MariaDB server started
// for the test run.
#include "app/clientscroll.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// Roles a user acts on, focusable or not.
bool interactive(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Dial:
        return true;
    default:
        return false;
    }
}

// One control as a screen reader finds it.
struct Heard {
    QString name;
    QString description; // the layout name, for a control that has one
    QAccessible::Role role;
    QString where;      // the path of object names down to it, for a failure's message
    QString parentName; // a part of a control (an editable list's text field) is heard as it
};

// Walks the accessibility tree of `window` as an assistive technology does, from the window's
// interface down through the children of each, and lists the controls a user can reach: shown,
// enabled, and focusable or of a role one acts on. A table's cells are its own: the walk stops at
// the table.
QList<Heard> reachable(QWidget* window) {
    QList<Heard> found;
    const std::function<void(QAccessibleInterface*, const QString&, const QString&)> walk =
        [&](QAccessibleInterface* node, const QString& path, const QString& parentName) {
            if (!node || !node->isValid())
                return;
            const QAccessible::State state = node->state();
            if (state.invisible || state.offscreen)
                return;
            const QString here = path + QLatin1Char('/') +
                                 (node->object() && !node->object()->objectName().isEmpty()
                                      ? node->object()->objectName()
                                      : QString::number(node->role(), 16));
            const bool reached = !state.disabled && (state.focusable || interactive(node->role()));
            if (reached && node->object() != window)
                found << Heard{node->text(QAccessible::Name), node->text(QAccessible::Description),
                               node->role(), here, parentName};
            if (node->role() == QAccessible::Table || node->role() == QAccessible::List)
                return;
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), here, node->text(QAccessible::Name));
        };
    walk(QAccessible::queryAccessibleInterface(window), QString(), QString());
    return found;
}

// Every control reached has a name, and its layout name is not what it is called; `names` gets the
// names heard, once for a control heard through its parts.
void verifyAllNamed(QWidget* window, QStringList& names) {
    const QList<Heard> heard = reachable(window);
    for (const Heard& control : heard) {
        if (control.name != control.parentName)
            names << control.name;
        QVERIFY2(!control.name.trimmed().isEmpty(), qPrintable(control.where));
        QVERIFY2(control.description.isEmpty() || control.name != control.description,
                 qPrintable(control.where + QStringLiteral(" : ") + control.name));
    }
}

// The name a screen reader hears for `widget`.
QString nameOf(QObject* widget) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    return node ? node->text(QAccessible::Name) : QStringLiteral("(none)");
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }
    void init() { prompts = ScriptedPrompts(); }
    void cleanupTestCase() {
        server.disconnect();
        mysql_library_end();
    }

    // Each page of grades in front in turn: no control reached without a name, and no two with the
    // same one (the 45 level choices included).
    void mainWindowNamesEveryControl_data() {
        QTest::addColumn<int>("page");
        QTest::newRow("NOTE1") << 0;
        QTest::newRow("NOTE2") << 1;
    }
    void mainWindowNamesEveryControl() {
        QFETCH(int, page);
        TForm2 form(prompts);
        // As the program shows it: in the area that scrolls on a small screen.
        ClientScroll::around(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.TabControl1->setCurrentIndex(page);
        QStringList names;
        verifyAllNamed(&form, names);
        // Both halves of the grades and every skill row's controls are in the walk.
        QVERIFY(names.contains(page == 0 ? QStringLiteral("Compétence de la question 23")
                                         : QStringLiteral("Compétence de la question 46")));
        QVERIFY(names.contains(QStringLiteral("NA, compétence 15")));
        QStringList twice;
        for (const QString& name : names)
            if (names.count(name) > 1 && !twice.contains(name))
                twice << name;
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral(" | "))));
    }

    // The names a user hears, control by control.
    void mainWindowNames_data() {
        QTest::addColumn<QString>("control"); // the layout name
        QTest::addColumn<QString>("name");
        QTest::newRow("surname") << "Edit2"
                                 << "Nom de l'élève";
        QTest::newRow("first name") << "Edit4"
                                    << "Prénom de l'élève";
        QTest::newRow("activity") << "Edit1"
                                  << "Nom de l'activité ou de la table BDD";
        QTest::newRow("host") << "Edit_host"
                              << "Adresse du serveur de base de données";
        QTest::newRow("password") << "Edit_password"
                                  << "Mot de passe de la base de données";
        QTest::newRow("level of row 3") << "R2"
                                        << "Niveau de la compétence 3";
        QTest::newRow("active mark of row 1") << "C0"
                                              << "Compétence 1 active";
        QTest::newRow("code of row 17") << "comp17"
                                        << "Code de la compétence 17";
        QTest::newRow("coefficient of row 5") << "T4"
                                              << "Coefficient de la compétence 5";
        QTest::newRow("link of question 24") << "Q24"
                                             << "Compétence de la question 24";
        QTest::newRow("slider") << "iSlider2"
                                << "Note de la compétence 17";
        QTest::newRow("student list") << "ComboBox1"
                                      << "Liste des élèves";
        QTest::newRow("final grade") << "iSevenSegmentAnalog1"
                                     << "Note finale : 0,00";
        QTest::newRow("row 16 mark") << "iSevenSegmentAnalog3"
                                     << "Note de la compétence 16 : 10,00";
        QTest::newRow("class average") << "iSevenSegmentAnalog2"
                                       << "Moyenne de la classe : 0,00";
        QTest::newRow("lamp") << "iLedDiamond2"
                              << "Connexion fermée";
        QTest::newRow("print") << "Button3"
                               << "imprimer feuille";
    }
    void mainWindowNames() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        TForm2 form(prompts);
        form.show();
        QWidget* widget = form.findChild<QWidget*>(control);
        QVERIFY2(widget, qPrintable(control));
        QCOMPARE(nameOf(widget), name);
        // The layout name stays the control's description, where tests and tools find it.
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description), control);
    }

    // Each level choice names its row; the up/down pair says what it changes; the grade grids'
    // columns read as their headings.
    void rowsAndGrids() {
        TForm2 form(prompts);
        form.show();
        QCOMPARE(nameOf(form.levelGroups[6]->buttons()->button(0)), QStringLiteral("TA, compétence 7"));
        QCOMPARE(nameOf(form.levelGroups[14]->buttons()->button(2)), QStringLiteral("NA, compétence 15"));
        QCOMPARE(nameOf(form.VrUpDown1->upButton()), QStringLiteral("Augmenter la note de la compétence 16"));
        QCOMPARE(nameOf(form.VrUpDown1->downButton()),
                 QStringLiteral("Diminuer la note de la compétence 16"));
        for (QTableWidget* grid : {form.StringGrid2, form.StringGrid3}) {
            QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(grid)->tableInterface();
            QVERIFY(table);
            QCOMPARE(table->columnDescription(0), QStringLiteral("question"));
            QCOMPARE(table->columnDescription(1), QStringLiteral("note"));
            QCOMPARE(table->columnDescription(2), QStringLiteral("bareme"));
        }
    }

    // The displays and the lamp are heard as they change: the final grade once computed, the
    // row-16 mark after a step up, the lamp as the connection opens and closes.
    void namesFollowTheValues() {
        QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        TForm2 form(prompts);
        form.show();
        gradedSheet(form, QStringLiteral("12,5"), QStringLiteral("20"));
        click(form.Button2);
        QCOMPARE(prompts.messages(), QStringList());
        QCOMPARE(nameOf(form.iSevenSegmentAnalog1), QStringLiteral("Note finale : 12,50"));
        click(form.VrUpDown1->upButton());
        QCOMPARE(nameOf(form.iSevenSegmentAnalog3),
                 QStringLiteral("Note de la compétence 16 : %1")
                     .arg(QLocale().toString(form.iSevenSegmentAnalog3->realValue(), 'f', 2)));
        QVERIFY(nameOf(form.iSevenSegmentAnalog3) != QStringLiteral("Note de la compétence 16 : 10,00"));
        form.iSlider2->setFocus();
        QTest::keyClick(form.iSlider2, Qt::Key_PageUp);
        QCOMPARE(nameOf(form.iSevenSegmentInteger3),
                 QStringLiteral("Note de la compétence 17 : %1").arg(form.iSevenSegmentInteger3->intValue()));

        connectWindow(form, prompts);
        QCOMPARE(nameOf(form.iLedDiamond2), QStringLiteral("Connexion ouverte"));
        click(form.Button_close);
        QCOMPARE(nameOf(form.iLedDiamond2), QStringLiteral("Connexion fermée"));
    }

    // The contents and statistics windows: every control named; the statistics window's two print
    // buttons, which show the same caption, say which chart they print.
    void otherWindows() {
        TForm1 contents(prompts);
        contents.show();
        QVERIFY(QTest::qWaitForWindowExposed(&contents));
        QStringList names;
        verifyAllNamed(&contents, names);
        QVERIFY2(names.contains(QStringLiteral("Notes des élèves enregistrées")) &&
                     names.contains(QStringLiteral("Imprimez feuille")),
                 qPrintable(names.join(QStringLiteral(" | "))));
        QAccessibleTableInterface* table =
            QAccessible::queryAccessibleInterface(contents.StringGrid1)->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->columnDescription(0), QStringLiteral("Nom"));
        QCOMPARE(table->columnDescription(19), QStringLiteral("Note"));

        TForm3 statistics(prompts);
        statistics.show();
        QVERIFY(QTest::qWaitForWindowExposed(&statistics));
        names.clear();
        verifyAllNamed(&statistics, names);
        QVERIFY2(names.contains(QStringLiteral("Histogramme : Statistiques sur les compétences")),
                 qPrintable(names.join(QStringLiteral(" | "))));
        QCOMPARE(nameOf(statistics.Button1), QStringLiteral("Imprimer l'histogramme des questions"));
        QCOMPARE(nameOf(statistics.Button2), QStringLiteral("Imprimer l'histogramme des compétences"));
        QCOMPARE(statistics.Button1->text(), QStringLiteral("Imprimer Histogramme"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
