// French everywhere: Qt's own buttons and dialogs read in French when the locale is French.
#include "app/application.h"
#include "app/widgetprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

class TestFrench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY2(installTranslations(), "qtbase_fr.qm not found (package qt6-translations-l10n)");
    }

    // The confirmation a teacher answers: its buttons, read off the box the production seam shows.
    void confirmationButtonsInFrench() {
        WidgetPrompts prompts;
        QStringList seen;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton* button : box->buttons())
                seen << button->text().remove(QLatin1Char('&'));
            box->button(QMessageBox::No)->click();
        });
        QVERIFY(!prompts.confirm(QStringLiteral("effacement de l'activité de la base de données"),
                                 QStringLiteral("Information danger")));
        seen.sort();
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("Annuler"), QStringLiteral("Non"), QStringLiteral("Oui")}));
    }

    // The file and print dialogs take their texts from the same catalogue.
    void dialogTextsInFrench_data() {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("french");
        QTest::newRow("save as") << "QFileDialog"
                                 << "Save As"
                                 << "Enregistrer sous";
        QTest::newRow("open") << "QFileDialog"
                              << "&Open"
                              << "&Ouvrir";
        QTest::newRow("print") << "QPrintDialog"
                               << "Print"
                               << "Imprimer";
        QTest::newRow("ok") << "QPlatformTheme"
                            << "OK"
                            << "OK";
        QTest::newRow("cancel") << "QPlatformTheme"
                                << "Cancel"
                                << "Annuler";
    }
    void dialogTextsInFrench() {
        QFETCH(QString, context);
        QFETCH(QString, source);
        QFETCH(QString, french);
        QCOMPARE(QCoreApplication::translate(context.toLatin1().constData(), source.toLatin1().constData()),
                 french);
    }
};

QTEST_MAIN(TestFrench)
#include "tst_french.moc"
