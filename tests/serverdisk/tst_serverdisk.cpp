// A results server whose disk is full: a server of the test's own keeps its data on a small tmpfs
// that the test fills; the window says in French that the server's disk is full and that nothing
// was written, the server's own text kept at the end.
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"

#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

class TestServerDisk : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString mountPoint;
    bool mounted = false;
    bool started = false;

    bool script(const QStringList& args) {
        QProcess p;
        p.start(QString::fromLocal8Bit(qgetenv("GRILLE_DBSERVER_SCRIPT")), args);
        return p.waitForFinished(120000) && p.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        mountPoint = folder.filePath(QStringLiteral("disque"));
        QVERIFY(QDir().mkpath(mountPoint));
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=200m") != 0)
            QSKIP("a tmpfs cannot be mounted here (the test needs root): the full disk cannot be made");
        mounted = true;
        QVERIFY(script({QStringLiteral("start"), mountPoint + QStringLiteral("/serveur"), QStringLiteral("0"),
                        QStringLiteral("--fresh")}));
        started = true;
        QFile port(mountPoint + QStringLiteral("/serveur/port"));
        QVERIFY(port.open(QIODevice::ReadOnly));
        qputenv("MYSQL_TCP_PORT", port.readAll().trimmed());
    }
    void cleanupTestCase() {
        if (started)
            script({QStringLiteral("stop"), mountPoint + QStringLiteral("/serveur")});
        if (mounted)
            ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    }

    void fullDiskSaidInFrench() {
        ScriptedPrompts prompts;
        TForm2 form(prompts);
        connectWindow(form, prompts);
        form.Edit1->setText(QStringLiteral("tpn1"));
        click(form.Button4);
        QVERIFY2(prompts.messages().isEmpty(), qPrintable(messagesText(prompts)));
        // The rest of the disk filled by a file of zeros.
        QFile fill(mountPoint + QStringLiteral("/remplissage"));
        QVERIFY(fill.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, '\0');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
        fill.close();
        form.Edit1->setText(QStringLiteral("tpn2"));
        click(form.Button4);
        const QStringList messages = prompts.messages();
        QCOMPARE(messages.size(), 1);
        const QString said =
            QStringLiteral("le disque du serveur de résultats est plein : rien n'a été écrit. Libérez "
                           "de la place sur ce disque (ou demandez-le à l'administrateur du "
                           "serveur), puis recommencez. (");
        QVERIFY2(messages[0].startsWith(said), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(QStringLiteral("tpn2")), qPrintable(messages[0]));
    }
};

QTEST_MAIN(TestServerDisk)
#include "tst_serverdisk.moc"
