// Start-up and the main window as the user first sees it.
#include "app/application.h"
#include "app/busy.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "common/guard.h"
#include "scriptedprompts.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <signal.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>

// Each private slot below runs as one test; QtTest calls init before it and cleanup after it, so
// every test gets a window built fresh against freshly reset prompts.
class TestApp : public QObject {
    Q_OBJECT

    ScriptedPrompts prompts;
    // Declared after prompts, so when the test object is destroyed the window goes before the
    // prompts it was built with.
    std::unique_ptr<TForm2> form;

    // Every place checked in these tests is measured in this central widget's coordinates, through
    // placeOf.
    QWidget* client() const { return form->centralWidget(); }

    // The environment the real program is started in: ours, with a home of its own.
    static QProcessEnvironment programEnvironment(const QString& home) {
        // Starts from the test's own environment, so search paths and display settings carry over;
        // only the home and the per-user directories are redirected.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        // The per-user directories are set explicitly inside the temporary home, so anything the
        // program writes there stays under it, which lets startUpWithoutDisplay check that the
        // home stays empty.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        return environment;
    }
    // Starts the program built beside the tests, without a core file if it aborts.
    static void startProgram(QProcess& grille, const QProcessEnvironment& environment) {
        grille.setProcessEnvironment(environment);
        // The modifier runs in the child after the fork and before the program replaces it, so
        // only the started program loses core files, not the test.
        grille.setChildProcessModifier([] {
            // Soft and hard limits both 0: an abort, such as the CrashExit accepted in
            // startUpWithoutDisplay, leaves no core file behind.
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
        });
        // The path comes from a preprocessor macro, so the test runs the program binary named at
        // build time, with no arguments.
        grille.start(QStringLiteral(GRILLE_EXECUTABLE), QStringList());
        // Waits up to 30 s for the start; on failure the process's own error text is the message.
        QVERIFY2(grille.waitForStarted(30000), qPrintable(grille.errorString()));
    }
    // True once the process has a handler of its own for SIGTERM.
    static bool catchesSigterm(qint64 pid) {
        // Linux-specific: reads the kernel's status text for the process.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        // A process that is gone, or no such file, counts as not catching yet, so the polling
        // caller simply keeps trying until its timeout.
        if (!status.open(QIODevice::ReadOnly))
            return false;
        // SigCgt is a hex mask of caught signals with signal n at bit n-1; SIGTERM is 15, so bit
        // 14 is tested: a line "SigCgt: 0000000000004000" gives 0x4000 >> 14 = 1.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }
    // True while the process's main thread waits in poll(), as its event loop does between events.
    static bool waitsForEvents(qint64 pid) {
        // The first space-separated field of this file is the number of the system call the main
        // thread is blocked in.
        QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
        if (!syscall.open(QIODevice::ReadOnly))
            return false;
        // value(0) yields an empty array when the file is empty, and toLong then gives 0.
        const long number = syscall.readAll().split(' ').value(0).toLong();
#ifdef SYS_poll
        if (number == SYS_poll)
            return true;
#endif
        return number == SYS_ppoll;
    }
    // Shows the main window on the offscreen screen, so that clicks reach its controls.
    bool showForm() {
        // Showing is needed for tests that click or depend on the final layout; the caller wraps
        // the result in QVERIFY.
        form->show();
        // Returns false if the window is not exposed within the default timeout.
        return QTest::qWaitForWindowExposed(form.get());
    }
    QProgressDialog* progressDialog() const {
        // findChild searches all descendants, so the dialog Busy opens under the window is found;
        // null before it appears and after it is removed.
        return form->findChild<QProgressDialog*>();
    }
    QRect placeOf(const QWidget* w) const {
        // Only the origin is mapped into the central widget; the size is the widget's own.
        return QRect(w->mapTo(client(), QPoint(0, 0)), w->size());
    }

private slots:
    void init() {
        // Assigning a default-constructed value drops any answers queued and prompts recorded by
        // the previous test before the new window is built.
        prompts = ScriptedPrompts();
        form = std::make_unique<TForm2>(prompts);
    }
    void cleanup() {
        // Destroys the window after every test, so no state leaks into the next; in startUp it is
        // already empty and reset does nothing.
        form.reset();
    }

    void windowFrame() {
        QCOMPARE(form->windowTitle(), QStringLiteral("Grille d'évaluation et gestion des notes "));
        // The client size is checked both before and after showing, so showing the window must not
        // change it.
        QCOMPARE(client()->size(), QSize(1261, 707));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(client()->size(), QSize(1261, 707));

        QList<QAction*> entries = form->menuBar()->actions();
        // Exactly three top-level entries; any extra or missing entry fails here before the
        // indexing below.
        QCOMPARE(entries.size(), 3);
        // The titles show their texts with the first letter underlined (Alt and that letter).
        QCOMPARE(entries[0]->text(), QStringLiteral("&fichier"));
        QVERIFY(entries[0]->menu());
        // The file menu's actions must appear in exactly this order, with no separators or other
        // items between them.
        QCOMPARE(entries[0]->menu()->actions(),
                 (QList<QAction*>{form->enregistrementeleve, form->elevesuivant, form->sauvegardenotes,
                                  form->restaurationnotes, form->exportactivite, form->exportfiches,
                                  form->imprimefiche, form->bilan, form->rouvrirclasseur, form->exit1}));
        // « Rouvrir <classeur> » shows only once a workbook is remembered.
        QVERIFY(!form->rouvrirclasseur->isVisible());
        QCOMPARE(form->sauvegardenotes->text(), QStringLiteral("Sauvegarder les notes…"));
        QCOMPARE(form->restaurationnotes->text(), QStringLiteral("Restaurer les notes…"));
        QCOMPARE(form->exportfiches->text(), QStringLiteral("Exporter les fiches élèves (PDF)…"));
        QCOMPARE(form->exit1->text(), QStringLiteral("exit"));
        // The second and third top-level entries are the form's own actions; the second has no
        // submenu, so choosing its title triggers it directly.
        QCOMPARE(entries[1], form->Donne1);
        QCOMPARE(entries[1]->text(), QStringLiteral("&Donnée"));
        QVERIFY(!entries[1]->menu());
        QCOMPARE(entries[2], form->statistique);
        QCOMPARE(entries[2]->text(), QStringLiteral("&statistiques"));
    }

    void placesAndCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("place"); // an empty size means only the top-left corner is fixed
        QTest::addColumn<QString>("caption");
        // The caption defaults to empty, which means no caption is checked for that control.
        auto row = [](const char* name, QRect place, const char* caption = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << place << QString::fromUtf8(caption);
        };
        row("StringGrid1", {29, 40, 396, 602});
        row("VrUpDown1", {552, 555, 20, 30});
        // A zero width or height, as here, means only the top-left corner is compared.
        row("iSevenSegmentAnalog3", {578, 556, 0, 0});
        row("iSlider2", {539, 590, 78, 34});
        row("iSevenSegmentInteger3", {610, 590, 0, 0});
        row("Button2", {440, 648, 0, 0}, "calcul note finale");
        row("iSevenSegmentAnalog1", {560, 640, 0, 0});
        row("Button12", {161, 648, 0, 0}, "Ouvrir référentiel");
        row("TabControl1", {664, 8, 217, 689});
        row("DateTimePicker1", {1057, 8, 0, 0});
        row("ComboBox1", {1083, 181, 0, 0});
        row("Button14", {1055, 581, 0, 0}, "transfert vers BDD");
        row("Button15", {903, 631, 0, 0}, "Reset note");
        row("Button10", {903, 662, 0, 0}, "calcul moyenne classe");
        row("iSevenSegmentAnalog2", {1035, 659, 0, 0});
        row("Button3", {1143, 646, 81, 41}, "imprimer feuille");
        // The negative size stands for a panel: this row means the button must lie wholly inside
        // the rectangle at 887,35 of 353x187, the same panel as the information rectangle in
        // headings_data.
        row("Button1", {887, 35, -353, -187}, "enregistrement élève BDD");
        row("buton", {887, 35, -353, -187}, "effacez activité de la BDD");
        row("Button13", {887, 35, -353, -187}, "effacez élève de la BDD");
        row("Button5", {887, 247, -353, -44}, "chargement fiche activité");
        row("Button6", {887, 247, -353, -44}, "sauvegarde fiche activité");
        row("Button_connect", {887, 315, -353, -177}, "Connexion base de donnée");
        row("Button_close", {887, 315, -353, -177}, "Fermeture connexion");
        row("Button4", {887, 315, -353, -177}, "creation activité");
        row("ComboBox2", {887, 315, -353, -177});
        row("iLedDiamond2", {887, 315, -353, -177});
        row("Edit_host", {887, 315, -353, -177});
        row("Edit_database", {887, 315, -353, -177});
        row("Button7", {887, 518, -356, -103}, "Création fichier excel");
        row("Button8", {887, 518, -356, -103}, "ouverture fichier excel");
        row("Button11", {887, 518, -356, -103}, "enregistrement fichier");
        row("Button9", {887, 518, -356, -103}, "enregistrement élève");
        row("Edit1", {887, 35, -353, -187});
        row("Edit2", {887, 35, -353, -187});
        row("Edit4", {887, 35, -353, -187});
    }
    // Places given in pixels are exact; a control the layout only places inside a panel (negative
    // size: the panel's size) lies wholly inside that panel.
    void placesAndCaptions() {
        QFETCH(QString, name);
        QFETCH(QRect, place);
        QFETCH(QString, caption);
        auto* w = client()->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        const QRect actual = placeOf(w);
        // The case is chosen by the row's size: Button3 {1143,646,81,41} must match exactly,
        // Button2 {440,648,0,0} only at 440,648, and Button1 {887,35,-353,-187} only inside its
        // panel.
        if (place.width() < 0) {
            // Negating the width and height rebuilds the panel's positive rectangle.
            const QRect panelRect(place.x(), place.y(), -place.width(), -place.height());
            QVERIFY2(panelRect.contains(actual), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                                .arg(name)
                                                                .arg(actual.x())
                                                                .arg(actual.y())
                                                                .arg(actual.width())
                                                                .arg(actual.height())));
        } else if (place.width() == 0 || place.height() == 0) {
            QCOMPARE(actual.topLeft(), place.topLeft());
        } else {
            QCOMPARE(actual, place);
        }
        if (!caption.isEmpty()) {
            // A caption in the row implies the control is a push button; qobject_cast yields null
            // otherwise and the test fails.
            auto* b = qobject_cast<QPushButton*>(w);
            QVERIFY(b);
            QCOMPARE(b->text(), caption);
        }
        // Each control carries its object name as its accessible description, whatever its kind.
        QCOMPARE(w->accessibleDescription(), name);
    }

    void headings_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("where"); // 0 top-left corner at `place`, 1 inside it, 2 just above it
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("bold");
        // These are the same four panel rectangles encoded with negative sizes in
        // placesAndCaptions_data.
        const QRect information(887, 35, 353, 187), files(887, 247, 353, 44), database(887, 315, 353, 177),
            workbook(887, 518, 356, 103);
        auto row = [](const char* text, int where, QRect place, bool bold) {
            QTest::newRow(text) << QString::fromUtf8(text) << where << place << bold;
        };
        // Texts are matched exactly, so the double and trailing spaces in this heading are part of
        // what must be found.
        row("Les  savoirs faires ", 0, {104, 20, 0, 0}, true);
        row("compétence", 0, {439, 32, 0, 0}, false);
        row("coeff", 0, {503, 32, 0, 0}, false);
        row("Renseignements", 2, information, true);
        row("Nom de l'activité ou de la table BDD", 1, information, false);
        row("Elève", 1, information, false);
        row("Nom", 1, information, false);
        row("prenom", 1, information, false);
        row("BDD: base de donnée", 1, information, true);
        row("Création fiche d'activitées", 2, files, true);
        row("Base de données", 2, database, true);
        row("host", 1, database, true);
        row("user", 1, database, true);
        row("password", 1, database, true);
        row("database", 1, database, true);
        row("Fichier Excel", 2, workbook, true);
    }
    // Every heading and label stands where the layout puts it, bold only where the layout says so.
    void headings() {
        QFETCH(QString, text);
        QFETCH(int, where);
        QFETCH(QRect, place);
        QFETCH(bool, bold);
        QList<QLabel*> found;
        // The headings of the skill-link columns, on the grade pages, are not the layout's labels.
        for (QLabel* l : client()->findChildren<QLabel*>())
            if (l->text() == text && !form->TabControl1->isAncestorOf(l))
                found << l;
        // Exactly one label with this text outside the tab control; a duplicate or a missing label
        // both fail.
        QCOMPARE(found.size(), 1);
        const QRect actual = placeOf(found[0]);
        const QString seen = QStringLiteral("at %1,%2 %3x%4")
                                 .arg(actual.x())
                                 .arg(actual.y())
                                 .arg(actual.width())
                                 .arg(actual.height());
        // where 0 compares corners, 1 requires containment, and 2 requires the label to end above
        // the panel by at most 24 px while staying within its left and right edges: for
        // Renseignements, with the panel's top at 35, the label's bottom must lie between 11 and
        // 34.
        if (where == 0)
            QCOMPARE(actual.topLeft(), place.topLeft());
        else if (where == 1)
            QVERIFY2(place.contains(actual), qPrintable(seen));
        else
            QVERIFY2(actual.bottom() < place.top() && actual.bottom() >= place.top() - 24 &&
                         actual.left() >= place.left() && actual.right() <= place.right(),
                     qPrintable(seen));
        QCOMPARE(found[0]->font().bold(), bold);
        // isVisibleTo checks visibility relative to the window, so it holds even though this test
        // never shows the window.
        QVERIFY(found[0]->isVisibleTo(form.get()));
    }

    // The password box shows a "*" for every character typed; the other boxes show their text.
    void passwordShowsStars() {
        // QTest::keyClicks takes ASCII only: the accented letter is sent as the text of a key event.
        QTest::keyClicks(form->Edit_password, QStringLiteral("s"));
        // Key_unknown carries no key code, so the line edit inserts the event's text.
        QTest::sendKeyEvent(QTest::Click, form->Edit_password, Qt::Key_unknown, QStringLiteral("é"),
                            Qt::NoModifier);
        QTest::keyClicks(form->Edit_password, QStringLiteral("cret"));
        // The text keeps the real characters, while the display has one star per character, six in
        // all including the accented one.
        QCOMPARE(form->Edit_password->text(), QStringLiteral("sécret"));
        QCOMPARE(form->Edit_password->displayText(), QStringLiteral("******"));
        // The style hint gives the character code the style uses for password echo, compared with
        // that of '*'.
        QCOMPARE(form->Edit_password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                         form->Edit_password),
                 int(QLatin1Char('*').unicode()));
        QTest::keyClicks(form->Edit_user, QStringLiteral("x"));
        // Edit_user starts as "root" (see startValues), so the typed letter is appended.
        QCOMPARE(form->Edit_user->displayText(), QStringLiteral("rootx"));
        // The box keeps the look of the others.
        QCOMPARE(form->Edit_password->font(), form->Edit_user->font());
        QCOMPARE(form->Edit_password->sizeHint(), form->Edit_user->sizeHint());
    }

    void rowControlsBesideTheirRows() {
        // The window is shown so the layout has placed the row controls before positions are read.
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int i = 0; i < skillRows; ++i) {
            // Rows are 33 px tall from y 40: row 2 spans 106 to 139.
            const int top = 40 + i * 33, bottom = top + 33;
            const QString n = QString::number(i);
            auto within = [&](QWidget* w, int x, int width) {
                const QRect r = placeOf(w);
                // QRect::bottom is top plus height minus one, and one more pixel is tolerated
                // below the row's end.
                QVERIFY2(r.top() >= top && r.bottom() <= bottom + 1, qPrintable(w->objectName()));
                QCOMPARE(r.x(), x);
                // A width of 0 skips the width check, used for the check boxes.
                if (width)
                    QCOMPARE(r.width(), width);
            };
            within(form->rowChecks[i], 8, 0);
            within(form->compBoxes[i], 448, 41);
            within(form->coeffBoxes[i], 495, 38);
            // Only the first levelRows rows have a level group.
            if (i < levelRows) {
                within(form->levelGroups[i], 539, 105);
                QCOMPARE(form->levelGroups[i]->height(), 32);
            }
            // Row labels are named and numbered from 1 while the row index starts at 0.
            auto* number = client()->findChild<QLabel*>(QStringLiteral("rowNumber%1").arg(i + 1));
            QVERIFY(number);
            QCOMPARE(number->text(), QString::number(i + 1));
            QCOMPARE(placeOf(number).x(), 431);
        }
        // A skill-link box sits beside its question's grid row, at x 168 of its tab.
        for (int n = 1; n <= questionCount; ++n) {
            QComboBox* box = form->linkBoxes[n - 1];
            // questionGrid and questionplace tell which of the two grids holds question n and at
            // which row.
            QTableWidget* grid = form->questionGrid(n);
            QCOMPARE(box->parentWidget(), grid->parentWidget());
            QCOMPARE(box->x(), 168);
            const int row = questionplace(n).row;
            // The row's top in the grid's parent: the viewport's origin mapped into the parent
            // plus the row's position inside the viewport; the box's y must be within 4 px of it.
            const int rowTop = grid->mapTo(grid->parentWidget(), grid->viewport()->pos()).y() +
                               grid->rowViewportPosition(row);
            QVERIFY2(qAbs(box->y() - rowTop) <= 4,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(box->objectName()).arg(box->y()).arg(rowTop)));
        }
    }

    // Within the layout's sizes every competence code, coefficient and skill link, and every
    // heading of the grade grids, reads whole, its full text also in a tooltip; the skill-link
    // column has its heading "compétence".
    void readableCodesAndHeadings() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The label of a closed list is drawn one pixel in from each side of its edit field.
        const auto tooWide = [](QComboBox* box) {
            // Builds the option as the box itself would, so the style returns the same edit field
            // rectangle used when painting; editable boxes get a different field.
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = box->isEditable();
            option.subControls = QStyle::SC_All;
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            const QFontMetricsF metrics(box->font());
            QStringList cut;
            // Each item's text width is compared with the field width less the two one-pixel
            // insets; texts that would be cut are collected and an empty list means all fit.
            for (int i = 0; i < box->count(); ++i)
                if (metrics.horizontalAdvance(box->itemText(i)) > field.width() - 2)
                    cut << box->itemText(i);
            return cut;
        };
        // The window's font is the reference every box and grid heading is compared with.
        const QFont face = form->font();
        QList<QComboBox*> boxes;
        for (int i = 0; i < skillRows; ++i)
            boxes << form->compBoxes[i] << form->coeffBoxes[i];
        for (QComboBox* box : form->linkBoxes)
            boxes << box;
        for (QComboBox* box : boxes) {
            QCOMPARE(tooWide(box), QStringList());
            // Narrowed a little at most, never smaller.
            QCOMPARE(QFontInfo(box->font()).pixelSize(), QFontInfo(face).pixelSize());
            // A stretch of 0 is QFont::AnyStretch, no stretch set; otherwise the text may be
            // narrowed only down to 70 percent of normal width.
            QVERIFY(box->font().stretch() == 0 || box->font().stretch() >= 70);
        }
        // One row's code box is used as a sample; its width is the 41 px checked per row above.
        QComboBox* codes = form->compBoxes[2];
        QCOMPARE(codes->width(), 41);
        for (const QString& code : {QStringLiteral("C310"), QStringLiteral("C99"), QStringLiteral("NC")}) {
            // findText returns -1 for a missing code, which clears the selection, so a missing
            // code fails the comparison below.
            codes->setCurrentIndex(codes->findText(code));
            QCOMPARE(codes->currentText(), code);
            // The tooltip follows the selected code.
            QCOMPARE(codes->toolTip(), code);
        }
        // The coefficients are typed in their box: the box's line holds the longest.
        QLineEdit* coefficient = form->coeffBoxes[0]->lineEdit();
        // The 4 px allowed are for the line edit's frame.
        QVERIFY(QFontMetricsF(coefficient->font()).horizontalAdvance(QStringLiteral("20")) <=
                coefficient->width() - 4);

        // The focus frame margin plus one, on both sides: if the style's margin were 2, this gives
        // 6, and a 44-px column leaves 37 px for a heading.
        const int margin = 2 * (form->StringGrid2->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        for (QTableWidget* grid : {form->StringGrid2, form->StringGrid3}) {
            QCOMPARE(grid->columnWidth(0), 44);
            for (int c = 0; c < 3; ++c) {
                // Row 0 holds the headings "question", "note" and "bareme" (see startValues).
                const QTableWidgetItem* item = grid->item(0, c);
                QVERIFY2(QFontMetricsF(item->font()).horizontalAdvance(item->text()) <=
                             grid->columnWidth(c) - 1 - margin,
                         qPrintable(item->text()));
                QCOMPARE(item->toolTip(), item->text());
                QCOMPARE(QFontInfo(item->font()).pixelSize(), QFontInfo(face).pixelSize());
            }
            // The skill-link column's heading: over its boxes, beside the grid, whole on the page.
            QWidget* page = grid->parentWidget();
            QList<QLabel*> headings;
            for (QLabel* l : page->findChildren<QLabel*>())
                if (l->text() == QStringLiteral("compétence"))
                    headings << l;
            QCOMPARE(headings.size(), 1);
            const QRect heading = headings[0]->geometry();
            // linkBoxes lists the first grid's questions first, so the first box beside
            // StringGrid3 is at index questionsPerGrid.
            const QRect firstBox =
                form->linkBoxes[grid == form->StringGrid2 ? 0 : questionsPerGrid]->geometry();
            // The heading must lie right of the grid, end within the first box's span, stay inside
            // the page and sit above the box.
            QVERIFY(heading.left() > grid->geometry().right());
            QVERIFY(heading.right() <= firstBox.right() && heading.right() >= firstBox.left());
            QVERIFY(heading.right() < page->width());
            QVERIFY(heading.bottom() < firstBox.top());
            QVERIFY(QFontMetrics(headings[0]->font()).horizontalAdvance(headings[0]->text()) <=
                    heading.width());
            QVERIFY(headings[0]->isVisibleTo(page));
        }
    }

    void orderedRowLists() {
        // Works on any list of widget pointers and keeps its order, so the comparisons below check
        // order as well as names.
        auto names = [](const auto& list) {
            QStringList out;
            for (auto* w : list)
                out << w->objectName();
            return out;
        };
        QStringList r, c, t, comp, q;
        // One loop to 46 builds five lists of different lengths: R0 to R14, C0 to C16 and T0 to
        // T16 from zero, comp1 to comp17 and Q1 to Q46 from one; at i 16, C16, T16 and comp17 are
        // added but no R.
        for (int i = 0; i < 46; ++i) {
            if (i < 15)
                r << QStringLiteral("R%1").arg(i);
            if (i < 17) {
                c << QStringLiteral("C%1").arg(i);
                t << QStringLiteral("T%1").arg(i);
                comp << QStringLiteral("comp%1").arg(i + 1);
            }
            q << QStringLiteral("Q%1").arg(i + 1);
        }
        QCOMPARE(names(form->levelGroups), r);
        QCOMPARE(names(form->rowChecks), c);
        QCOMPARE(names(form->coeffBoxes), t);
        QCOMPARE(names(form->compBoxes), comp);
        QCOMPARE(names(form->linkBoxes), q);
    }

    void startValues() {
        // Both grade grids share the same shape: 24 rows, 3 columns of 44 px, headings in row 0.
        for (QTableWidget* grid : {form->StringGrid2, form->StringGrid3}) {
            QCOMPARE(grid->rowCount(), 24);
            QCOMPARE(grid->columnCount(), 3);
            QCOMPARE(TForm2::cellText(grid, 0, 0), QStringLiteral("question"));
            QCOMPARE(TForm2::cellText(grid, 0, 1), QStringLiteral("note"));
            QCOMPARE(TForm2::cellText(grid, 0, 2), QStringLiteral("bareme"));
            // The note heading cannot be edited.
            QVERIFY(!(grid->item(0, 1)->flags() & Qt::ItemIsEditable));
            for (int c = 0; c < 3; ++c)
                QCOMPARE(grid->columnWidth(c), 44);
            // Row 5 is a sample of the row height.
            QCOMPARE(grid->rowHeight(5), 26);
        }
        // Every question's row shows its number, an empty note and a scale of "0"; its link box
        // shows "0" and holds 18 entries.
        for (int n = 1; n <= questionCount; ++n) {
            QTableWidget* grid = form->questionGrid(n);
            const int row = questionplace(n).row;
            QCOMPARE(TForm2::cellText(grid, row, 0), QString::number(n));
            QCOMPARE(TForm2::cellText(grid, row, 1), QString());
            QCOMPARE(TForm2::cellText(grid, row, 2), QStringLiteral("0"));
            QCOMPARE(form->linkBoxes[n - 1]->currentText(), QStringLiteral("0"));
            QCOMPARE(form->linkBoxes[n - 1]->count(), 18);
        }
        // StringGrid1 has one row per skill row, 17, in a single 500-px column.
        QCOMPARE(form->StringGrid1->rowCount(), 17);
        QCOMPARE(form->StringGrid1->columnCount(), 1);
        QCOMPARE(form->StringGrid1->columnWidth(0), 500);
        for (int i = 0; i < skillRows; ++i) {
            QVERIFY(!form->rowChecks[i]->isChecked());
            // Coefficient index 0 is "1", and each box holds 20 entries.
            QCOMPARE(form->coeffBoxes[i]->currentIndex(), 0);
            QCOMPARE(form->coeffBoxes[i]->currentText(), QStringLiteral("1"));
            QCOMPARE(form->coeffBoxes[i]->count(), 20);
            QCOMPARE(form->compBoxes[i]->currentText(), QStringLiteral("NC"));
            QCOMPARE(TForm2::cellText(form->StringGrid1, i, 0), QString());
        }
        // Every level group starts on item 1.
        for (LevelGroup* group : form->levelGroups)
            QCOMPARE(group->itemIndex(), 1);
        QCOMPARE(form->TabControl1->currentIndex(), 0);
        QCOMPARE(form->TabControl1->tabText(0), QStringLiteral("NOTE1"));
        QCOMPARE(form->TabControl1->tabText(1), QStringLiteral("NOTE2"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("tpn1"));
        QCOMPARE(form->Edit2->text(), QString());
        QCOMPARE(form->Edit4->text(), QString());
        QCOMPARE(form->Edit_host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(form->Edit_user->text(), QStringLiteral("root"));
        QCOMPARE(form->Edit_password->text(), QString());
        QCOMPARE(form->Edit_password->echoMode(), QLineEdit::Password);
        QCOMPARE(form->Edit_database->text(), QStringLiteral("note"));
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("Nom des élèves"));
        QCOMPARE(form->ComboBox2->currentText(), QStringLiteral("Liste des activités"));
        QCOMPARE(form->DateTimePicker1->date(), QDate::currentDate());
        // Both accessors of the display read 10 at start.
        QCOMPARE(form->iSevenSegmentAnalog3->realValue(), 10.0);
        QCOMPARE(form->iSevenSegmentAnalog3->value(), 10.0);
        QCOMPARE(form->iSevenSegmentInteger3->intValue(), 0);
        QCOMPARE(form->iSlider2->position(), 0.0);
        // These two stored values start at 10, the same as the display above.
        QCOMPARE(form->row16mark, 10.0f);
        QCOMPARE(form->sliderRestore, 10.0f);
        QVERIFY(!form->sheetFile);
        QVERIFY(!form->iLedDiamond2->isActive());
        QVERIFY(form->printDIB);
        // The template document's root starts with 65 child nodes.
        QCOMPARE(form->templateDocument.documentElement().childNodes().count(), 65);

        // "Fermeture connexion" is the only disabled button.
        QStringList disabled;
        // findChildren searches all descendants, so buttons inside the tab pages are checked too.
        for (QPushButton* b : client()->findChildren<QPushButton*>())
            if (!b->isEnabled())
                disabled << b->objectName();
        QCOMPARE(disabled, QStringList{QStringLiteral("Button_close")});
        // Building the window asks nothing of the user.
        QVERIFY(prompts.shown.isEmpty());
    }

    void everyControlNamed() {
        // Widgets lacking either a name or a description, such as inner parts of composite
        // controls, are skipped; any widget with both must have them equal.
        for (QWidget* w : client()->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->accessibleDescription().isEmpty())
                continue;
            QCOMPARE(w->accessibleDescription(), w->objectName());
        }
        // A sample that includes the last member of each row list: C16, T16, comp17, R14 and Q46.
        const QStringList expected{"Edit1",
                                   "Edit2",
                                   "Edit4",
                                   "Edit_host",
                                   "Edit_user",
                                   "Edit_password",
                                   "Edit_database",
                                   "StringGrid1",
                                   "StringGrid2",
                                   "StringGrid3",
                                   "ComboBox1",
                                   "ComboBox2",
                                   "DateTimePicker1",
                                   "iSevenSegmentAnalog1",
                                   "iSevenSegmentAnalog2",
                                   "iSevenSegmentAnalog3",
                                   "iSevenSegmentInteger3",
                                   "iSlider2",
                                   "VrUpDown1",
                                   "iLedDiamond2",
                                   "C16",
                                   "T16",
                                   "comp17",
                                   "R14",
                                   "Q46"};
        for (const QString& name : expected) {
            auto* w = client()->findChild<QWidget*>(name);
            QVERIFY2(w, qPrintable(name));
            QCOMPARE(w->accessibleDescription(), name);
        }
        // Actions are not widgets, so their description is a dynamic property.
        for (QAction* a : {form->exit1, form->Donne1, form->statistique})
            QCOMPARE(a->property("accessibleDescription").toString(), a->objectName());
    }

    void dialogs() {
        // Titles and filters are read as UTF-8 since they hold accented letters.
        auto check = [](const FileDialog& d, const char* name, const char* title, const char* filter,
                        const char* suffix) {
            QCOMPARE(d.name, QString::fromLatin1(name));
            QCOMPARE(d.title, QString::fromUtf8(title));
            QCOMPARE(d.filter, QString::fromUtf8(filter));
            QCOMPARE(d.defaultSuffix, QString::fromLatin1(suffix));
        };
        check(form->OpenDialog1, "OpenDialog1", "ouvrir une fiche activité", "(*.xml);;Tous les fichiers (*)",
              "xml");
        check(form->SaveDialog1, "SaveDialog1", "", "(*.xml);;Tous les fichiers (*)", "");
        check(form->SaveDialog2, "SaveDialog2", "",
              "fichier excel (*.xls);;classeur OpenDocument (*.ods);;classeur Excel 2007-365 (*.xlsx)", "");
        check(form->OpenDialog2, "OpenDialog2", "",
              "fichier excel (*.xls);;classeur OpenDocument (*.ods);;classeur Excel 2007-365 (*.xlsx)", "");
        check(form->OpenDialog3, "OpenDialog3", "", "fichier pdf (*.pdf)", "");
    }

    void referenceDocument_data() {
        QTest::addColumn<QString>("path");
        // An empty answer stands for a cancelled file prompt.
        QTest::newRow("cancelled") << QString();
        QTest::newRow("short") << QStringLiteral("/tmp/ref.pdf");
        // Longer than anything a small fixed buffer would hold: it reaches the desktop whole.
        QTest::newRow("long path with accents")
            << QStringLiteral("/home/professeur/Documents/Référentiels/Baccalauréat professionnel/"
                              "Systèmes numériques/référentiel complet 2026.pdf");
    }
    void referenceDocument() {
        QFETCH(QString, path);
        // Queued as the answer to the next file prompt the window asks.
        prompts.files.enqueue(path);
        QTest::mouseClick(form->Button12, Qt::LeftButton);
        // One click asks exactly one file prompt, the PDF dialog.
        QCOMPARE(prompts.dialogs.size(), 1);
        QCOMPARE(prompts.dialogs[0].name, QStringLiteral("OpenDialog3"));
        // A cancel opens nothing; otherwise the chosen path is handed on unchanged.
        QCOMPARE(prompts.openedDocuments, path.isEmpty() ? QStringList() : QStringList{path});
        // No message is shown in any case.
        QVERIFY(prompts.messages().isEmpty());
    }

    // A failure that escapes a handler is shown and the window goes on.
    void handlerGuard() {
        // A standard exception is shown with its own text.
        form->guarded([] { throw std::runtime_error("boom"); });
        // A throw of a non-standard type is shown with an empty text; the handler that throws
        // nothing adds no message, so exactly two messages are expected in this order.
        form->guarded([] { throw 42; });
        form->guarded([] {});
        QCOMPARE(prompts.messages(), (QStringList{QStringLiteral("boom"), QString()}));
    }

    void startUp() {
        // The test's window is removed first, so only the windows built by createWindows exist.
        form.reset();
        Windows windows = createWindows(prompts);
        QVERIFY(windows.Form2 && windows.Form1 && windows.Form3);
        QVERIFY(!windows.Form1->isVisible());
        QVERIFY(!windows.Form3->isVisible());
        QCOMPARE(windows.Form1->windowTitle(), QStringLiteral("Contenu de la base de donnée"));
        QCOMPARE(windows.Form1->size(), QSize(780, 500));
        QCOMPARE(windows.Form3->windowTitle(), QStringLiteral("Statistiques"));
        QCOMPARE(windows.Form3->size(), QSize(1143, 741));
        // Only the main window ends the application when closed; closing either of the other two
        // leaves it running.
        QVERIFY(windows.Form2->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(!windows.Form1->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(!windows.Form3->testAttribute(Qt::WA_QuitOnClose));
    }

    // The real program, started where no display can be opened: it ends by itself at once, says
    // why on its error output, shows nothing on its standard output and starts no office.
    void startUpWithoutDisplay() {
        // The temporary home is removed when the test ends.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = programEnvironment(home.path());
        // With both display variables gone and xcb forced, the platform plugin cannot connect and
        // start-up fails.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess grille;
        startProgram(grille, environment);
        QVERIFY2(grille.waitForFinished(60000), "the program did not end");
        // Either an abort or a nonzero exit code is accepted.
        QVERIFY(grille.exitStatus() == QProcess::CrashExit || grille.exitCode() != 0);
        const QString errors = QString::fromLocal8Bit(grille.readAllStandardError());
        // Both texts must appear on the error output; the whole output is the failure message.
        QVERIFY2(errors.contains(QStringLiteral("could not connect to display")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("no Qt platform plugin could be initialized")),
                 qPrintable(errors));
        QCOMPARE(grille.readAllStandardOutput(), QByteArray());
        // An empty home shows the program wrote no settings, data or cache there; the entries
        // found are listed on failure.
        QVERIFY2(
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
            qPrintable(QDir(home.path())
                           .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                           .join(QLatin1Char(' '))));
    }

    // The real program, started on a screen and asked to end by the session (SIGTERM): its
    // window goes and the entry point returns 0.
    void startUpAndEnd() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment environment = programEnvironment(home.path());
        // The offscreen platform needs no display, so the program can show its window.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess grille;
        startProgram(grille, environment);
        // The end is asked for once the program listens for it and its event loop, the window
        // shown, waits for events: the end comes through that loop.
        QTRY_VERIFY2_WITH_TIMEOUT(catchesSigterm(grille.processId()),
                                  qPrintable(grille.readAllStandardError()), 60000);
        // The signal is sent only while the program is idle in its event loop, so the test checks
        // the path through that loop and not an early exit.
        QTRY_VERIFY_WITH_TIMEOUT(waitsForEvents(grille.processId()), 60000);
        ::kill(static_cast<pid_t>(grille.processId()), SIGTERM);
        QVERIFY2(grille.waitForFinished(60000), "the program did not end");
        // A normal exit with code 0 means the program's own handler ended it; SIGTERM's default
        // action would show as CrashExit.
        QCOMPARE(grille.exitStatus(), QProcess::NormalExit);
        QCOMPARE(grille.exitCode(), 0);
        QCOMPARE(grille.readAllStandardOutput(), QByteArray());
    }

    // --- the instrument widgets ------------------------------------------------------------------

    // The slider's position is a real number from 0 to 100; arrow keys step 1, page keys 10.
    void realSlider() {
        RealSlider slider;
        // setPosition emits positionChanged once per change.
        QSignalSpy moved(&slider, &RealSlider::positionChanged);
        slider.setPosition(37.9);
        QCOMPARE(slider.position(), 37.9);
        QCOMPARE(moved.size(), 1);
        slider.setFocus();
        QTest::keyClick(&slider, Qt::Key_Right);
        // QCOMPARE on doubles is fuzzy, so 37.9 plus 1 matches 38.9 despite rounding.
        QCOMPARE(slider.position(), 38.9);
        QTest::keyClick(&slider, Qt::Key_PageUp);
        QCOMPARE(slider.position(), 48.9);
        slider.setPosition(150);
        // 150 is clamped to the maximum of 100.
        QCOMPARE(slider.position(), 100.0);
    }

    // Each arrow of the pair has its own click signal.
    void upDownPair() {
        UpDownPair pair;
        // The pair is given a size so both arrows have area to click.
        pair.resize(20, 30);
        QSignalSpy ups(&pair, &UpDownPair::upClick), downs(&pair, &UpDownPair::downClick);
        QTest::mouseClick(pair.upButton(), Qt::LeftButton);
        QTest::mouseClick(pair.downButton(), Qt::LeftButton);
        QTest::mouseClick(pair.downButton(), Qt::LeftButton);
        QCOMPARE(ups.size(), 1);
        QCOMPARE(downs.size(), 2);
    }

    // A real value is shown with two decimals.
    void sevenSegmentAnalog() {
        SevenSegmentAnalog display;
        display.setValue(15.454545);
        // 15.454545 is rounded to two decimals, 15.45.
        QCOMPARE(display.value(), 15.45);
        display.setValue(-0.3);
        QCOMPARE(display.value(), -0.3);
    }

    // The lamp on and off are two different pictures.
    void diamondLamp() {
        DiamondLamp lamp;
        // A fixed size makes both grabs the same size, so only the drawing can differ.
        lamp.resize(25, 25);
        lamp.setActive(true);
        const QImage on = lamp.grab().toImage();
        lamp.setActive(false);
        QVERIFY(lamp.grab().toImage() != on);
    }

    // --- long work (Busy) ----------------------------------------------------------------------

    // The wait cursor shows at once; the progress dialog waits.
    void busyCursorAtOnce() {
        QVERIFY(showForm());
        // Busy acts for its lifetime: here it lasts until the end of the test.
        Busy busy(form.get(), QStringLiteral("Travail…"));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The progress dialog is delayed and does not exist yet.
        QVERIFY(!progressDialog());
    }

    // Past half a second of work in short steps, the progress dialog says which step of how many.
    void progressDialogPastHalfASecond() {
        QVERIFY(showForm());
        Busy busy(form.get(), QStringLiteral("Travail…"));
        QElapsedTimer elapsed;
        elapsed.start();
        int step = 0;
        // Steps every 20 ms until the dialog appears, 10 s at most; the ticks give Busy the chance
        // to open it.
        while (!progressDialog() && elapsed.elapsed() < 10000) {
            ++step;
            busy.tick(QStringLiteral("élève %1 sur 40").arg(step), step, 40);
            QTest::qSleep(20); // one step of the work
        }
        QVERIFY(progressDialog());
        // The dialog must not come before Busy::dialogDelayMs have passed.
        QVERIFY2(elapsed.elapsed() >= Busy::dialogDelayMs, qPrintable(QString::number(elapsed.elapsed())));
        // Once shown, each tick sets the dialog's label, value and maximum.
        busy.tick(QStringLiteral("élève 12 sur 40"), 12, 40);
        const QProgressDialog* dialog = progressDialog();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->labelText(), QStringLiteral("élève 12 sur 40"));
        QCOMPARE(dialog->value(), 12);
        QCOMPARE(dialog->maximum(), 40);
    }

    // The window takes no click and no close while the work lasts.
    void busyWindowTakesNoInput() {
        QVERIFY(showForm());
        Busy busy(form.get(), QStringLiteral("Travail…"));
        // While busy, the click must not reach the button: no prompt is recorded.
        // everythingGivenBack checks that the same click asks the save prompt once Busy is gone.
        QTest::mouseClick(form->Button7, Qt::LeftButton);
        QVERIFY(prompts.shown.isEmpty());
        // close() returns false when the close is refused.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
    }

    // A window opened during the work (a message box, say) takes clicks.
    void windowOpenedMeanwhileTakesInput() {
        QVERIFY(showForm());
        Busy busy(form.get(), QStringLiteral("Travail…"));
        // A top-level window created after Busy started; its click must still count.
        QPushButton later(QStringLiteral("OK"));
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        QSignalSpy pressed(&later, &QPushButton::clicked);
        QTest::mouseClick(&later, Qt::LeftButton);
        QCOMPARE(pressed.size(), 1);
    }

    // Work run aside returns its result, the event loop turning meanwhile: timers fire and the
    // progress dialog comes, with the work's text.
    void workRunAside() {
        QVERIFY(showForm());
        Busy busy(form.get(), QStringLiteral("Travail…"));
        int ticks = 0;
        QTimer timer;
        // Counts timer ticks every 10 ms to show the event loop keeps running during run().
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // Shared by the work and the watch timer, hence atomic.
        std::atomic<bool> dialogShown{false};
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            if (const QProgressDialog* dialog = progressDialog(); dialog && dialog->isVisible())
                dialogShown = true;
        });
        watch.start(10);
        // The work only returns early if the dialog became visible, which needs the event loop
        // turning meanwhile; otherwise the 10 s deadline ends it and the check on dialogShown
        // fails.
        const int result = busy.run(QStringLiteral("Calcul…"), [&] {
            // The work lasts until the window has shown the dialog (10 s at most).
            QDeadlineTimer deadline(10000);
            while (!dialogShown && !deadline.hasExpired())
                QThread::msleep(5);
            return 42;
        });
        QCOMPARE(result, 42);
        QVERIFY(dialogShown);
        // At least 10 ticks of a 10-ms timer show the loop ran for real while the work lasted.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        // The dialog shows run()'s text, not the one given to Busy's constructor.
        QCOMPARE(progressDialog()->labelText(), QStringLiteral("Calcul…"));
    }

    // A failure of work run aside comes out of run(), with its message.
    void failureOfWorkRunAside() {
        QVERIFY(showForm());
        Busy busy(form.get(), QStringLiteral("Travail…"));
        QString message;
        try {
            // If run() did not rethrow the work's Failure, message would stay empty and the
            // comparison would fail.
            busy.run(QStringLiteral("Échec…"), [] { throw Failure(QStringLiteral("raté")); });
        } catch (const Failure& failure) {
            message = failure.message();
        }
        QCOMPARE(message, QStringLiteral("raté"));
    }

    // At the end, the cursor, the window and its buttons are given back and the dialog goes.
    void everythingGivenBack() {
        QVERIFY(showForm());
        {
            // Inner scope: the dialog is awaited, with QTRY_VERIFY's default timeout, then Busy
            // ends at the closing brace.
            Busy busy(form.get(), QStringLiteral("Travail…"));
            QTRY_VERIFY(progressDialog());
        }
        // No override cursor remains once Busy ends.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(!progressDialog());
        QVERIFY(prompts.shown.isEmpty());
        // A cancelled answer, so the click below asks its save prompt and stops without a file.
        prompts.files.enqueue(QString());
        QTest::mouseClick(form->Button7, Qt::LeftButton);
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("save: SaveDialog2")});
    }
};

// QTEST_MAIN builds the application and runs the test slots; the moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestApp)
#include "tst_app.moc"
