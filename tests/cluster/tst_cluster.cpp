// Grille against a three-node MariaDB Galera cluster (scripts/cluster.sh, started by the test run):
// what one teacher records through one node is what another teacher loads, lists and counts through
// another; a node that leaves and comes back during a run of recordings loses none of them; when the
// node Grille talks to goes down, the teacher connects to another node and goes on.
//
// Node N listens at 127.0.0.N on one port shared by the three; the test reaches each node's data
// directly through its socket as root. The window uses a teacher's account made as the server
// guide makes it, so that it may connect from any address.
#include "app/instruments.h"
#include "app/tform2.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "views/tform1.h"
#include "views/tform3.h"

#include <QBarSet>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <mysql.h>

using Rows = QList<QStringList>;

namespace {

const QString account = QStringLiteral("prof_cluster");
const QString secret = QStringLiteral("mot-de-passe-du-cluster");
const QString table = QStringLiteral("tp_cluster");

QString nodeHost(int node) {
    return QStringLiteral("127.0.0.%1").arg(node);
}

} // namespace

class TestCluster : public QObject {
    Q_OBJECT

    QString dir;
    QString script;

    // Runs the cluster script with `arguments` and the cluster's folder; fails the test when it fails.
    void cluster(const QStringList& arguments) {
        QProcess process;
        process.start(script, arguments + QStringList{dir});
        QVERIFY(process.waitForFinished(240000));
        QVERIFY2(process.exitCode() == 0, qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
    }
    void startScript(QProcess& process, const QStringList& arguments) {
        process.start(script, arguments + QStringList{dir});
        QVERIFY(process.waitForStarted());
    }

    // A statement run as root on node N's socket: the rows as texts; a failure fails the test.
    Rows onNode(int node, const QString& statement) {
        Rows rows;
        MYSQL* admin = mysql_init(nullptr);
        const QByteArray socket = QFile::encodeName(dir + QStringLiteral("/node%1/mysqld.sock").arg(node));
        const QByteArray text = statement.toUtf8();
        if (!mysql_real_connect(admin, "localhost", "root", "", "note", 0, socket.constData(), 0) ||
            mysql_real_query(admin, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
            qWarning() << "node" << node << statement << mysql_error(admin);
            mysql_close(admin);
            return {{QStringLiteral("(failed)")}};
        }
        if (MYSQL_RES* res = mysql_store_result(admin)) {
            const unsigned fields = mysql_num_fields(res);
            while (MYSQL_ROW row = mysql_fetch_row(res)) {
                QStringList cells;
                for (unsigned c = 0; c < fields; ++c)
                    cells << (row[c] ? QString::fromUtf8(row[c]) : QString());
                rows << cells;
            }
            mysql_free_result(res);
        }
        mysql_close(admin);
        return rows;
    }

    struct Window {
        ScriptedPrompts prompts;
        TForm2 form{prompts};
        TForm1 form1{prompts};
        TForm3 form3{prompts};
        Window() {
            form.Form1 = &form1;
            form.Form3 = &form3;
            form.Edit1->setText(table);
        }
        void connectTo(int node) {
            form.Edit_host->setText(nodeHost(node));
            form.Edit_user->setText(account);
            form.Edit_password->setText(secret);
            form.Edit_database->setText(QStringLiteral("note"));
            connectWindow(form, prompts);
        }
        // Records `name` with `grade`; true when the teacher was given no message and the window
        // says the student is recorded: the recording the teacher takes as done.
        bool record(const QString& name, const QString& grade) {
            gradedSheet(form, grade);
            prompts.clear();
            form.statusLine->clear();
            recordInTable(form, prompts, name, QStringLiteral("P"));
            return prompts.messages().isEmpty() &&
                   form.statusLine->text() ==
                       QStringLiteral("%1 enregistré dans %2").arg(name, form.Edit1->text());
        }
        QStringList items(QComboBox* box) const {
            QStringList list;
            for (int i = 0; i < box->count(); ++i)
                list << box->itemText(i);
            list.sort();
            return list;
        }
    };

private slots:
    void initTestCase() {
        dir = QString::fromLocal8Bit(qgetenv("GRILLE_CLUSTER_DIR"));
        script = QString::fromLocal8Bit(qgetenv("GRILLE_CLUSTER_SCRIPT"));
        QVERIFY2(!dir.isEmpty() && !script.isEmpty(),
                 "run through ctest: the cluster fixture starts the nodes");
        QFile ports(dir + QStringLiteral("/ports"));
        QVERIFY2(ports.open(QIODevice::ReadOnly), "the cluster is not running");
        // The window passes port 0: the client library takes this one, the same on every node.
        qputenv("MYSQL_TCP_PORT", ports.readAll().trimmed());
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QApplication::setQuitOnLastWindowClosed(false);
        for (int node = 1; node <= 3; ++node)
            QCOMPARE(onNode(node, QStringLiteral("SHOW STATUS LIKE 'wsrep_cluster_size'")),
                     Rows{(QStringList{"wsrep_cluster_size", "3"})});
        // The teacher's account, as the server guide makes it, on node 1: the others receive it.
        QCOMPARE(onNode(1, QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(account)), Rows());
        QCOMPARE(onNode(1, QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY '%2'").arg(account, secret)),
                 Rows());
        QCOMPARE(onNode(1, QStringLiteral(
                               "GRANT CREATE, SELECT, INSERT, UPDATE, DELETE, DROP ON note.* TO '%1'@'%'")
                               .arg(account)),
                 Rows());
    }
    void init() { onNode(1, QStringLiteral("DROP TABLE IF EXISTS ") + table); }
    void cleanupTestCase() { mysql_library_end(); }

    // One teacher records through node 1; another, on node 3, finds the activity, lists and loads
    // the students, and sees the contents, the statistics and the class average.
    void recordOnOneNodeReadOnAnother() {
        Window writer;
        writer.connectTo(1);
        click(writer.form.Button4);
        QVERIFY(writer.record(QStringLiteral("Martin"), QStringLiteral("12,5")));
        QVERIFY(writer.record(QStringLiteral("Durand"), QStringLiteral("15")));
        QVERIFY(writer.record(QStringLiteral("Petit"), QStringLiteral("8")));

        Window reader;
        reader.connectTo(3);
        reader.form.Edit1->clear();
        enter(reader.form.ComboBox2);
        QVERIFY(reader.items(reader.form.ComboBox2).contains(table));
        choose(reader.form.ComboBox2, table);
        enter(reader.form.ComboBox1);
        QCOMPARE(reader.items(reader.form.ComboBox1), (QStringList{"Durand", "Martin", "Petit"}));
        choose(reader.form.ComboBox1, QStringLiteral("Durand"));
        QCOMPARE(reader.form.Edit4->text(), QStringLiteral("P"));
        QCOMPARE(grade(reader.form, 1), QStringLiteral("15"));

        reader.form.Donne1->trigger();
        QVERIFY(reader.form1.isVisible());
        QStringList shown;
        for (int row = 1; row <= 3; ++row)
            shown << TForm2::cellText(reader.form1.StringGrid1, row, 0) + QLatin1Char(' ') +
                         TForm2::cellText(reader.form1.StringGrid1, row, 19);
        shown.sort();
        QCOMPARE(shown, (QStringList{"Durand 15", "Martin 12,5", "Petit 8"}));

        // The statistics read the stored grades through the sheet shown: the same sheet as the writer's.
        gradedSheet(reader.form);
        reader.form.statistique->trigger();
        QVERIFY(reader.form3.isVisible());
        QVERIFY(qAbs(reader.form3.Series1->at(0) - 35.5 / 3) < 1e-4);
        QCOMPARE(reader.form3.Series2->at(0), 8.0);
        QCOMPARE(reader.form3.Series3->at(0), 15.0);

        click(reader.form.Button10);
        QVERIFY(qAbs(reader.form.iSevenSegmentAnalog2->realValue() - 35.5 / 3) < 1e-4);
        QVERIFY2(reader.prompts.messages().isEmpty(), qPrintable(messagesText(reader.prompts)));
    }

    // Node 2 stops while a teacher records through node 1, and comes back while the recordings go
    // on: every recording the teacher took as done is on all three nodes afterwards, exactly once.
    void nodeLeavesAndReturnsDuringRecordings() {
        Window teacher;
        teacher.connectTo(1);
        click(teacher.form.Button4);
        QMap<QString, QString> done; // name -> grade
        int n = 0;
        const auto recordOne = [&] {
            ++n;
            const QString name = QStringLiteral("Eleve%1").arg(n, 3, 10, QLatin1Char('0'));
            const QString grade = QString::number(n % 20 + 1);
            if (teacher.record(name, grade))
                done[name] = grade;
        };
        for (int i = 0; i < 5; ++i)
            recordOne();
        // Recording goes on while the node leaves, then while it rejoins and catches up; bounded
        // in count and time.
        for (const char* step : {"stop-node", "start-node"}) {
            QProcess process;
            startScript(process, {QLatin1String(step), QStringLiteral("2")});
            QElapsedTimer timer;
            timer.start();
            while (process.state() != QProcess::NotRunning && n < 400 && timer.elapsed() < 120000) {
                recordOne();
                process.waitForFinished(50);
            }
            if (process.state() != QProcess::NotRunning)
                QVERIFY(process.waitForFinished(180000));
            QVERIFY2(process.exitCode() == 0,
                     qPrintable(QString::fromLocal8Bit(process.readAllStandardError())));
            for (int i = 0; i < 5; ++i)
                recordOne();
        }
        qInfo("%d recordings, %d of them done, node 2 stopped and restarted meanwhile", n, int(done.size()));
        QVERIFY(!done.isEmpty());
        // A recording that was refused may or may not have landed; one that was done is everywhere.
        const Rows stored = onNode(1, QStringLiteral("SELECT Nom, note FROM %1 ORDER BY Nom").arg(table));
        for (auto it = done.cbegin(); it != done.cend(); ++it)
            QVERIFY2(stored.contains(QStringList{it.key(), it.value()}), qPrintable(it.key()));
        QVERIFY(stored.size() <= n);
        for (int node = 1; node <= 3; ++node) {
            QCOMPARE(onNode(node, QStringLiteral("SHOW STATUS LIKE 'wsrep_local_state_comment'")),
                     Rows{(QStringList{"wsrep_local_state_comment", "Synced"})});
            QCOMPARE(onNode(node, QStringLiteral("SELECT Nom, note FROM %1 ORDER BY Nom").arg(table)),
                     stored);
        }
    }

    // The node Grille talks to goes down: the next listing says the connection is lost; the
    // teacher closes, connects to another node and records there; the node comes back with it.
    void ownNodeGoesDown() {
        Window teacher;
        teacher.connectTo(3);
        click(teacher.form.Button4);
        QVERIFY(teacher.record(QStringLiteral("Avant"), QStringLiteral("10")));
        cluster({QStringLiteral("stop-node"), QStringLiteral("3")});

        teacher.prompts.clear();
        enter(teacher.form.ComboBox1);
        QCOMPARE(teacher.prompts.messages().size(), 1);
        qInfo() << "shown when the node is down:" << teacher.prompts.messages()[0];
        QVERIFY(!teacher.prompts.messages()[0].isEmpty());

        click(teacher.form.Button_close);
        teacher.connectTo(1);
        QVERIFY(teacher.record(QStringLiteral("Apres"), QStringLiteral("11")));
        cluster({QStringLiteral("start-node"), QStringLiteral("3")});
        const Rows expected{{"Apres", "11"}, {"Avant", "10"}};
        for (int node = 1; node <= 3; ++node)
            QCOMPARE(onNode(node, QStringLiteral("SELECT Nom, note FROM %1 ORDER BY Nom").arg(table)),
                     expected);
    }
};

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
