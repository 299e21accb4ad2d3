// Timings of « Bilan de l'élève… » for a year of 20 activities of 40 students, each with its kept
// sheet: the real handler of the real main window (offscreen) against the throw-away MariaDB the
// bench script starts, beside a bare "SELECT 1" round trip on a connection of its own, and the
// number of statements one summary sends. Prints its figures; not a test. Argument: the number of
// runs (30 by default).
#include "app/tform2.h"
#include "benchsupport.h"
#include "db/statements.h"
#include "sheetfile/sheetdocument.h"
#include "sheetfile/sheetmemory.h"
#include "views/yearsummary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int activities = 20;
constexpr int students = 40;

QString tablename(int a) {
    return QStringLiteral("bilan%1").arg(a, 2, 10, QLatin1Char('0'));
}

// The results database as the window reaches it: 127.0.0.1, root, no password, database "note",
// port 0 (MYSQL_TCP_PORT when set).
MYSQL* connectadmin(QString& error) {
    MYSQL* connection = mysql_init(nullptr);
    if (connection && mysql_real_connect(connection, "127.0.0.1", "root", "", "note", 0, nullptr, 0))
        return connection;
    error = connection ? QString::fromUtf8(mysql_error(connection)) : QStringLiteral("mysql_init failed");
    if (connection)
        mysql_close(connection);
    return nullptr;
}

bool sendstatement(MYSQL* connection, const QString& statement, QString& error) {
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(connection, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        error = statement.left(60) + QStringLiteral(": ") + QString::fromUtf8(mysql_error(connection));
        return false;
    }
    if (MYSQL_RES* result = mysql_store_result(connection))
        mysql_free_result(result);
    return true;
}

QString pupil(int i) {
    return QStringLiteral("Eleve%1").arg(i, 4, 10, QLatin1Char('0'));
}

// The processor time of this process, in milliseconds: the figure to compare on a machine shared
// with other work, where the wall clock also counts the waits for a processor.
double processorms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The year: every activity with its 40 students, their 17 rows assessed, and a kept sheet whose 17
// rows are active with codes that overlap from one activity to the next.
bool fillyear(MYSQL* admin, TForm2& form, QString& error) {
    static const QStringList levels{QStringLiteral("TA"), QStringLiteral("PA"), QStringLiteral("NA")};
    const Escape plain = [](const QString& value) { return value; };
    for (int a = 1; a <= activities; ++a) {
        const QString table = tablename(a);
        if (!sendstatement(admin, QStringLiteral("DROP TABLE IF EXISTS ") + table, error) ||
            !sendstatement(admin, creationstatement(table), error))
            return false;
        for (int i = 0; i < students; ++i) {
            StudentValues values;
            values.nom = pupil(i);
            values.prenom = QStringLiteral("Prénom%1").arg(i);
            for (int k = 1; k <= skillRows; ++k)
                values.c[k - 1] = k <= levelRows ? levels[(a + i + k) % 3] : QString::number((a + k) % 21);
            values.note = QString::number((a + i) % 20) + QStringLiteral(",5");
            if (!sendstatement(admin, insertstatement(table, values, plain), error))
                return false;
        }
        QDomDocument sheet = sheettemplatedocument();
        const QDomElement root = sheetroot(sheet);
        for (int p = 0; p < skillRows; ++p) {
            setsheettext(sheetchild(sheetchild(root, p), 2), QStringLiteral("true"));
            setsheettext(sheetchild(sheetchild(root, p), 3), QString::number(1 + (a + p) % 40));
        }
        rememberSheet(ActivityPlace{form.Edit_host->text(), form.Edit_database->text(), table},
                      sheet.toByteArray());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    // The kept sheets go to a folder of the bench's own, never to the teacher's.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));

    QString error;
    MYSQL* admin = connectadmin(error);
    if (!admin) {
        std::fprintf(stderr, "bench_summary: %s\n", qPrintable(error));
        return 1;
    }
    SilentPrompts prompts;
    TForm2 form(prompts);
    form.Button_connect->click();
    if (!prompts.messages.isEmpty() || !fillyear(admin, form, error)) {
        std::fprintf(stderr, "bench_summary: %s %s\n", qPrintable(prompts.messages.join(QLatin1Char('|'))),
                     qPrintable(error));
        return 1;
    }
    long statements = 0;
    form.database().statementSent = [&statements](const QString&) { ++statements; };

    std::vector<double> summaries;
    std::vector<double> processor;
    for (int run = 0; run < runs; ++run) {
        prompts.nameAnswer = pupil(run % students);
        statements = 0;
        QElapsedTimer timer;
        timer.start();
        const double before = processorms();
        form.bilaneleve();
        QCoreApplication::processEvents();
        summaries.push_back(timer.nsecsElapsed() / 1e6);
        processor.push_back(processorms() - before);
    }
    const bool shown = form.bilanView && form.bilanView->TableBilan->columnCount() == activities + 3;
    if (!prompts.messages.isEmpty() || !shown) {
        std::fprintf(stderr, "bench_summary: the summary was not shown: %s\n",
                     qPrintable(prompts.messages.join(QLatin1Char('|'))));
        return 1;
    }

    std::vector<double> roundTrips;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!sendstatement(admin, QStringLiteral("SELECT 1"), error)) {
            std::fprintf(stderr, "bench_summary: %s\n", qPrintable(error));
            return 1;
        }
        roundTrips.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double summary = median(summaries);
    const double roundTrip = median(roundTrips);
    std::printf(
        "year summary (bilaneleve), %d activities x %d students, median of %d: %.2f ms, %ld statements\n",
        activities, students, runs, summary, statements);
    std::printf("  of which processor time of the program: %.2f ms\n", median(processor));
    std::printf("bare SELECT 1 round trip, median of 200: %.3f ms\n", roundTrip);
    std::printf("summary / (statements x round trip): %.2f\n",
                summary / (static_cast<double>(statements) * roundTrip));

    for (int a = 1; a <= activities; ++a)
        sendstatement(admin, QStringLiteral("DROP TABLE IF EXISTS ") + tablename(a), error);
    mysql_close(admin);
    return 0;
}
