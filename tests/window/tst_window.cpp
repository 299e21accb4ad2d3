// The main window on a teacher's desk: its content scrolls on a screen smaller than its layout, and
// the connection and the folders used last time are offered at the next start. The settings live in
// a folder of the test's own (XDG_CONFIG_HOME), never in the user's; the connection is made to the
// MariaDB server started for the test run.
#include "app/clientscroll.h"
#include "app/instruments.h"
#include "app/remembered.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The layout's window: the 1261 x 707 client between its menu bar and its status bar.
const QSize layoutWindow(1261, 742);

// The settings file of the application, in the test's configuration folder.
QString settingsFile() {
    return QSettings().fileName();
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

    TestServer server;
    ScriptedPrompts prompts;
    QTemporaryDir folder;

    // Where a control is, in the window's coordinates.
    static QRect placeInWindow(const TForm2& form, const QWidget* w) {
        return QRect(w->mapTo(&form, QPoint(0, 0)), w->size());
    }
    // What the window system adds around the window.
    static QSize frameOf(const TForm2& form) { return form.frameGeometry().size() - form.size(); }

private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        QVERIFY2(settingsFile().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")),
                 qPrintable(settingsFile()));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    }
    void init() {
        prompts = ScriptedPrompts();
        QFile::remove(settingsFile());
        QSettings().clear();
    }
    void cleanupTestCase() {
        if (server.admin) {
            server.query(QStringLiteral("DROP USER IF EXISTS 'prof'@'127.0.0.1'"));
            server.query(QStringLiteral("DROP USER IF EXISTS 'prof'@'localhost'"));
        }
        server.disconnect();
        mysql_library_end();
    }

    // --- the window on a small screen ---------------------------------------------------------

    // At the layout's size or larger nothing changes: same window size, no scroll bar, every control
    // where it is in a window without the scroll area.
    void largeScreenChangesNothing_data() {
        QTest::addColumn<QSize>("available"); // without the window's frame
        QTest::newRow("exactly the layout") << layoutWindow;
        QTest::newRow("full HD") << QSize(1920, 1080);
        QTest::newRow("wide but exactly as high") << QSize(2560, layoutWindow.height());
    }
    void largeScreenChangesNothing() {
        QFETCH(QSize, available);
        TForm2 plain(prompts);
        plain.show();
        TForm2 form(prompts);
        ClientScroll* scroll = ClientScroll::around(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain) && QTest::qWaitForWindowExposed(&form));
        // The test's own screen may be smaller: the area given stands for the screen's, and holds
        // the window's frame too.
        scroll->fit(QRect(QPoint(0, 0), available + frameOf(form)));
        QTRY_COMPARE(form.size(), layoutWindow);
        QCOMPARE(form.size(), plain.size());
        QCOMPARE(scroll->size(), QSize(1261, 707));
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisibleTo(&form));
        QVERIFY(!scroll->verticalScrollBar()->isVisibleTo(&form));
        for (const QWidget* w : plain.centralWidget()->findChildren<QWidget*>()) {
            // Controls by their names, where a name is the control's alone.
            if (w->objectName().isEmpty() || !w->isVisibleTo(&plain) ||
                plain.findChildren<QWidget*>(w->objectName()).size() != 1)
                continue;
            const QWidget* same = form.centralWidget()->findChild<QWidget*>(w->objectName());
            QVERIFY2(same, qPrintable(w->objectName()));
            QVERIFY2(placeInWindow(form, same) == placeInWindow(plain, w), qPrintable(w->objectName()));
        }
    }

    // Smaller screens: the window takes what is available and scrolls where it must; "Reset note",
    // in the bottom right corner, can be scrolled into view.
    void smallScreenScrolls_data() {
        QTest::addColumn<QSize>("available"); // without the window's frame
        QTest::addColumn<bool>("across");
        QTest::addColumn<bool>("down");
        // 1366 x 768 less a 30-pixel title bar and a 40-pixel panel.
        QTest::newRow("school laptop") << QSize(1366, 698) << false << true;
        QTest::newRow("netbook") << QSize(1024, 600) << true << true;
        QTest::newRow("narrow only") << QSize(1000, 900) << true << false;
        // Just too narrow for the client and a vertical bar: both bars come.
        QTest::newRow("bar pushes across") << QSize(1270, 700) << true << true;
    }
    void smallScreenScrolls() {
        QFETCH(QSize, available);
        QFETCH(bool, across);
        QFETCH(bool, down);
        TForm2 form(prompts);
        ClientScroll* scroll = ClientScroll::around(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        scroll->fit(QRect(QPoint(0, 0), available + frameOf(form)));
        QTRY_VERIFY2(form.width() <= available.width() && form.height() <= available.height(),
                     qPrintable(QStringLiteral("%1 x %2").arg(form.width()).arg(form.height())));
        // Nothing is given up for nothing: a direction that fits keeps the client's whole size.
        if (!across)
            QVERIFY(form.width() >= 1261);
        if (!down)
            QVERIFY(form.height() >= layoutWindow.height());
        QTRY_COMPARE(scroll->horizontalScrollBar()->isVisible(), across);
        QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), down);
        // The client keeps its layout; the viewport shows part of it.
        QCOMPARE(scroll->widget()->size(), QSize(1261, 707));

        const auto seen = [&](const QWidget* w) {
            const QRect place(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
            return scroll->viewport()->rect().contains(place);
        };
        // The bars reach every pixel the viewport hides, and no further.
        const QSize shown = scroll->viewport()->size();
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), std::max(0, 1261 - shown.width()));
        QCOMPARE(scroll->verticalScrollBar()->maximum(), std::max(0, 707 - shown.height()));
        scroll->ensureWidgetVisible(form.Button15);
        QVERIFY(seen(form.Button15));
        QTest::mouseClick(form.Button15, Qt::LeftButton); // reachable and working: no failure shown
        QCOMPARE(prompts.messages(), QStringList());

        // "imprimer feuille" prints the whole client, not the part the viewport shows: the picture
        // in the PDF has the client's proportions.
        QTemporaryDir folder;
        prompts.printFile = folder.filePath(QStringLiteral("feuille.pdf"));
        prompts.printAnswers.enqueue(true);
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QCOMPARE(prompts.messages(), QStringList());
        QProcess list;
        list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), prompts.printFile});
        QVERIFY(list.waitForFinished(60000) && list.exitCode() == 0);
        const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 3, qPrintable(lines.join(QLatin1Char('\n'))));
        const QStringList image = lines[2].split(QLatin1Char(' '), Qt::SkipEmptyParts); // page num type w h
        QVERIFY(image.size() >= 5);
        const double ratio = image[3].toDouble() / image[4].toDouble();
        QVERIFY2(std::abs(ratio - 1261.0 / 707.0) < 0.01, qPrintable(lines[2]));
    }

    // Shown on the test's own screen (the offscreen platform's, 800 x 800): the window fits the
    // screen's available area by itself, and returns to its layout when the room comes back.
    void fitsItsScreenWhenShown() {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect available = screen->availableGeometry();
        if (available.width() >= 1261 && available.height() >= 725)
            QSKIP("this screen holds the whole window");
        TForm2 form(prompts);
        ClientScroll* scroll = ClientScroll::around(form);
        form.move(available.topLeft() + QPoint(200, 150));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY2(available.contains(form.frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3 x %4")
                                    .arg(form.frameGeometry().x())
                                    .arg(form.frameGeometry().y())
                                    .arg(form.frameGeometry().width())
                                    .arg(form.frameGeometry().height())));
        // 800 pixels are too narrow for the client; high enough for it and a horizontal bar.
        QVERIFY(scroll->horizontalScrollBar()->isVisible());
        QCOMPARE(scroll->verticalScrollBar()->isVisible(),
                 available.height() <
                     form.height() - scroll->height() + 707 + scroll->horizontalScrollBar()->height());

        scroll->fit(QRect(0, 0, 1920, 1080));
        QTRY_COMPARE(form.size(), layoutWindow);
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
    }

    // --- remembered between runs ----------------------------------------------------------------

    void freshAccountGetsTheDefaults() {
        const Remembered remembered = recall();
        QCOMPARE(remembered.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(remembered.user, QStringLiteral("root"));
        QCOMPARE(remembered.database, QStringLiteral("note"));
        QCOMPARE(remembered.sheetFolder, QString());
        QCOMPARE(remembered.workbookFolder, QString());
        TForm2 form(prompts);
        offerremembered(form);
        QCOMPARE(form.Edit_host->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(form.Edit_user->text(), QStringLiteral("root"));
        QCOMPARE(form.Edit_password->text(), QString());
        QCOMPARE(form.Edit_database->text(), QStringLiteral("note"));
    }

    // A connection that worked is offered at the next start, without its password, which is
    // written nowhere; one that failed is not remembered.
    void connectionRemembered() {
        QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString password = QStringLiteral("Mdp-secret-4711");
        for (const char* host : {"127.0.0.1", "localhost"}) {
            server.query(QStringLiteral("DROP USER IF EXISTS 'prof'@'%1'").arg(QLatin1String(host)));
            server.query(QStringLiteral("CREATE USER 'prof'@'%1' IDENTIFIED BY '%2'")
                             .arg(QLatin1String(host), password));
            server.query(QStringLiteral("GRANT ALL ON note.* TO 'prof'@'%1'").arg(QLatin1String(host)));
        }
        {
            TForm2 form(prompts);
            offerremembered(form);
            // A wrong password: nothing is remembered.
            form.Edit_user->setText(QStringLiteral("prof"));
            form.Edit_password->setText(QStringLiteral("faux"));
            click(form.Button_connect);
            QVERIFY(!form.iLedDiamond2->isActive());
            QCOMPARE(recall().user, QStringLiteral("root"));
            form.Edit_password->setText(password);
            prompts.clear();
            connectWindow(form, prompts);
        }
        const Remembered remembered = recall();
        QCOMPARE(remembered.user, QStringLiteral("prof"));
        QCOMPARE(remembered.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(remembered.database, QStringLiteral("note"));

        TForm2 next(prompts);
        offerremembered(next);
        QCOMPARE(next.Edit_user->text(), QStringLiteral("prof"));
        QCOMPARE(next.Edit_password->text(), QString());

        // Not in the settings file, nor anywhere in the configuration folder.
        QSettings().sync();
        QVERIFY(QFile::exists(settingsFile()));
        QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        int read = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            QVERIFY2(!bytes.contains(password.toUtf8()), qPrintable(file.fileName()));
            QVERIFY2(!bytes.contains(password.toUtf8().toBase64()), qPrintable(file.fileName()));
            ++read;
        }
        QVERIFY(read > 0);
        QVERIFY(QFile(settingsFile()).open(QIODevice::ReadOnly));
    }

    // Each dialog opens in the folder of the last file of its kind; a cancelled dialog changes
    // nothing, and other dialogs are left as the window shows them.
    void foldersRemembered() {
        const QString sheets = folder.filePath(QStringLiteral("fiches"));
        const QString workbooks = folder.filePath(QStringLiteral("classeurs"));
        QVERIFY(QDir().mkpath(sheets) && QDir().mkpath(workbooks));
        RememberingPrompts remembering(prompts);
        const FileDialog openSheet{QStringLiteral("OpenDialog1"), QString(), QStringLiteral("(*.xml)"),
                                   QString()};
        const FileDialog saveSheet{QStringLiteral("SaveDialog1"), QString(), QStringLiteral("(*.xml)"),
                                   QString()};
        const FileDialog openBook{QStringLiteral("OpenDialog2"), QString(), QString(), QString()};
        const FileDialog saveBook{QStringLiteral("SaveDialog2"), QString(), QString(), QString()};
        const FileDialog pdf{QStringLiteral("OpenDialog3"), QString(), QString(), QString()};

        prompts.files << sheets + QStringLiteral("/tp1.xml") << QString()
                      << workbooks + QStringLiteral("/classe.xls") << QString() << QString() << QString();
        QCOMPARE(remembering.openFile(openSheet), sheets + QStringLiteral("/tp1.xml"));
        QCOMPARE(remembering.saveFile(saveBook), QString()); // cancelled: nothing remembered
        QCOMPARE(remembering.saveFile(saveBook), workbooks + QStringLiteral("/classe.xls"));
        remembering.saveFile(saveSheet);
        remembering.openFile(openBook);
        remembering.openFile(pdf);
        QStringList directories;
        for (const FileDialog& d : prompts.dialogs)
            directories << d.directory;
        QCOMPARE(directories, (QStringList{QString(), QString(), QString(), sheets, workbooks, QString()}));

        // The next start offers them; a folder since removed is not offered.
        QCOMPARE(recall().sheetFolder, sheets);
        QCOMPARE(recall().workbookFolder, workbooks);
        QVERIFY(QDir(workbooks).removeRecursively());
        QCOMPARE(recall().workbookFolder, QString());
        prompts.dialogs.clear();
        prompts.files << QString();
        remembering.openFile(openBook);
        QCOMPARE(prompts.dialogs.constFirst().directory, QString());

        // Through the window: loading a sheet opens in the sheets' folder.
        prompts = ScriptedPrompts();
        TForm2 form(remembering);
        prompts.files << QString();
        click(form.Button5);
        QCOMPARE(prompts.dialogs.size(), 1);
        QCOMPARE(prompts.dialogs.constFirst().name, QStringLiteral("OpenDialog1"));
        QCOMPARE(prompts.dialogs.constFirst().directory, sheets);
    }
};

int main(int argc, char* argv[]) {
    // The settings of this run go to a folder of its own before anything reads them (Qt's test mode
    // would put them under the real home).
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Grille"));
    QApplication::setApplicationName(QStringLiteral("Grille"));
    TestWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
