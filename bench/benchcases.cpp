// The benchmark cases: each runs the real handler of the real main window (offscreen), answered by
// silent prompts, against the throw-away MariaDB the bench script starts, the in-memory spreadsheet
// and a headless LibreOffice Calc.
#include "benchcases.h"

#include "app/application.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "benchsupport.h"
#include "db/backup.h"
#include "db/statements.h"
#include "sheet/sheet.h"
#include "testing/memoryspreadsheet.h"
#include "views/statistics.h"
#include "views/tform1.h"
#include "views/tform3.h"
#include "workbook/calc/calcspreadsheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <mysql.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Also the number of enregeleve calls in one run of the record cases, and the base of the Calc
// record target: 15 ms × 37 = 555 ms.
constexpr int workbookStudents = 37; // a full class workbook, rows 3 to 39
// These case names are shared through bareOfficeCases and serve as the reference that the workbook
// open case is set against.
const char* const bareTerminateCase = "bare soffice --headless --terminate_after_init";
const char* const bareAnsweringCase = "bare soffice --headless --accept, to answering";
const char* const bareOfficeCase = "bare soffice --headless --cat of the workbook";

// The main window the handler cases drive, with the in-memory spreadsheet, and what they share.
struct Context {
    // Holds fiche.xml, the benches' sheet and workbook files, and the bare office profile; it is
    // removed with the Context.
    QTemporaryDir dir;
    SilentPrompts prompts;
    MemorySpreadsheet memory;
    // Declared after memory, so it is built after memory and destroyed before it, which matters
    // because it wraps memory.
    CountingAutomation counted{memory};
    Windows windows;
    QString sheetPath;

    // Opened lazily by database() and closed by the destructor.
    MYSQL* admin = nullptr;
    // Once this is non-empty, every case that needs the database skips at once and does not try to
    // connect again.
    QString databaseError;
    // Stops a table from being filled again across cases and repetitions.
    std::set<QString> tables; // tables filled so far

    Context() {
        windows = createWindows(prompts, &counted);
        sheetPath = dir.filePath(QStringLiteral("fiche.xml"));
    }
    ~Context() {
        { const Windows gone = std::move(windows); } // in their own order
        if (admin)
            mysql_close(admin);
    }
    TForm2& form() { return *windows.Form2; }
};

// A second main window driving a workbook through one backend.
struct WorkbookBench {
    SilentPrompts prompts;
    // counted wraps *backend, so the destructor resets counted before backend.
    std::unique_ptr<Automation> backend;
    std::unique_ptr<CountingAutomation> counted;
    Windows windows;
    QString table;
    QString error;
    // Set once by workbook(). When false, error keeps the reason, so later cases skip with the
    // same message without building the bench again.
    bool ready = false;
    ~WorkbookBench() {
        // The windows drop their references before the application they reach goes.
        { const Windows gone = std::move(windows); }
        counted.reset();
        backend.reset();
    }
};

// Created on the first ctx() call and deleted only by teardowncases.
Context* context = nullptr;
// One bench per backend, built by the first case that needs it and then shared by the cases that
// follow.
std::unique_ptr<WorkbookBench> memoryWorkbook;
std::unique_ptr<WorkbookBench> calcWorkbook;

Context& ctx() {
    if (!context)
        context = new Context;
    return *context;
}

// Skips the case when the handlers showed a message: they did not do the work being measured.
void checkmessages(benchmark::State& state, SilentPrompts& prompts) {
    // Only the first message is reported. The list is cleared so that the next case starts with no
    // messages.
    if (!prompts.messages.isEmpty())
        state.SkipWithError(("message shown: " + prompts.messages.first()).toStdString().c_str());
    prompts.messages.clear();
}

// On the first call this connects as the window would, then makes the window connect through
// connexionbdd; any message the window shows counts as a failure. The result is kept, so later
// calls only check databaseError.
bool database(benchmark::State& state) {
    Context& c = ctx();
    if (!c.admin && c.databaseError.isEmpty()) {
        c.admin = connectlikewindow(c.databaseError);
        if (c.admin) {
            c.form().connexionbdd();
            if (!c.prompts.messages.isEmpty())
                c.databaseError = c.prompts.messages.first();
            c.prompts.messages.clear();
        }
    }
    if (!c.databaseError.isEmpty()) {
        state.SkipWithError(("no database: " + c.databaseError).toStdString().c_str());
        return false;
    }
    return true;
}

// A table of `students` students, filled once; the sheet shown is the full one naming it.
bool studenttable(benchmark::State& state, const QString& table, int students, int variant = 0) {
    if (!database(state))
        return false;
    Context& c = ctx();
    // Called even for a table that is already filled, so the sheet names this table after another
    // case has switched it.
    fillsheet(c.form(), table);
    if (c.tables.count(table))
        return true;
    QString error;
    if (!filltable(c.admin, c.form(), table, students, variant, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return false;
    }
    c.tables.insert(table);
    return true;
}

// For example, 40 gives "bench40"; view() adds "b" for its second class, giving "bench40b".
QString tablename(int students) {
    return QStringLiteral("bench%1").arg(students);
}

// Counts the statements a window sends while the case runs.
class StatementCount {
public:
    // Each statement the window sends increments sent_. The destructor removes the callback,
    // because the callback captures this.
    explicit StatementCount(TForm2& form) : form_(form) {
        form_.database().statementSent = [this](const QString&) { ++sent_; };
    }
    ~StatementCount() { form_.database().statementSent = nullptr; }
    void report(benchmark::State& state) const {
        // kAvgIterations divides by the number of iterations, so the counter shows statements per
        // run. For example, 300 statements over 100 runs shows 3.
        state.counters["statements"] =
            benchmark::Counter(static_cast<double>(sent_), benchmark::Counter::kAvgIterations);
    }

private:
    TForm2& form_;
    long sent_ = 0;
};

// Lets the events the handler posted (repaints of the windows it filled) run, untimed.
void settle(benchmark::State& state) {
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
}

// ---------------------------------------------------------------------------------------------

void roundtrip(benchmark::State& state) {
    if (!database(state))
        return;
    MYSQL* connection = ctx().admin;
    for (auto _ : state) {
        // 8 is the length of "SELECT 1". The result must be stored and freed before the connection
        // can take the next query.
        if (mysql_real_query(connection, "SELECT 1", 8) != 0) {
            state.SkipWithError(mysql_error(connection));
            break;
        }
        mysql_free_result(mysql_store_result(connection));
    }
}

// One autocommit write of a single row: a round trip plus the commit the server does for it.
void commit(benchmark::State& state) {
    if (!database(state))
        return;
    MYSQL* connection = ctx().admin;
    QString error;
    // Builds a one-row table, untimed. Each iteration then increments v on row 1; an UPDATE
    // returns no result set, so nothing has to be freed.
    if (!runstatement(connection, QStringLiteral("DROP TABLE IF EXISTS benchcommit"), error) ||
        !runstatement(connection, QStringLiteral("CREATE TABLE benchcommit (id INT PRIMARY KEY, v INT)"),
                      error) ||
        !runstatement(connection, QStringLiteral("INSERT INTO benchcommit VALUES (1, 0)"), error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const char* const statement = "UPDATE benchcommit SET v = v + 1 WHERE id = 1";
    for (auto _ : state) {
        if (mysql_real_query(connection, statement, static_cast<unsigned long>(std::strlen(statement))) !=
            0) {
            state.SkipWithError(mysql_error(connection));
            break;
        }
    }
}

// Notes the first paint of the window it watches.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted = true;
        // Passes the event on to the base filter, so the paint itself still happens.
        return QObject::eventFilter(watched, event);
    }
};

void startup(benchmark::State& state) {
    SilentPrompts prompts;
    MemorySpreadsheet memory;
    // Each iteration creates the windows, shows Form2, and processes events until the first paint
    // or until the 10 s guard runs out. The timing pauses before the windows are destroyed.
    for (auto _ : state) {
        bool painted = false;
        {
            Windows windows = createWindows(prompts, &memory);
            PaintWatch watch;
            windows.Form2->installEventFilter(&watch);
            windows.Form2->show();
            QElapsedTimer guard;
            guard.start();
            // processEvents returns once the whole frame has been painted.
            while (!watch.painted && guard.elapsed() < 10000)
                QCoreApplication::processEvents();
            painted = watch.painted;
            state.PauseTiming();
            windows.Form2->removeEventFilter(&watch);
        }
        // Objects scheduled by deleteLater are destroyed here, untimed, so they do not pile up
        // into later iterations.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // The case skips when no paint came within 10 s.
        if (!painted) {
            state.SkipWithError("the main window was never painted");
            break;
        }
    }
    checkmessages(state, prompts);
}

void finalgrade(benchmark::State& state) {
    Context& c = ctx();
    // Needs no database: only the sheet, naming bench40, is filled. DoNotOptimize keeps the
    // computed grade from being discarded.
    fillsheet(c.form(), tablename(40));
    for (auto _ : state)
        benchmark::DoNotOptimize(c.form().notefinale());
    checkmessages(state, c.prompts);
}

void sheetsave(benchmark::State& state) {
    Context& c = ctx();
    fillsheet(c.form(), tablename(40));
    // The silent prompts answer the save dialog with this path, so every iteration overwrites the
    // same file.
    c.prompts.saveAnswer = c.sheetPath;
    for (auto _ : state)
        c.form().sauvxml();
    checkmessages(state, c.prompts);
}

void sheetload(benchmark::State& state) {
    Context& c = ctx();
    fillsheet(c.form(), tablename(40));
    c.prompts.saveAnswer = c.sheetPath;
    // Saved once before the loop, so that there is a file for essaixml to load.
    c.form().sauvxml();
    c.prompts.openAnswer = c.sheetPath;
    for (auto _ : state)
        c.form().essaixml();
    checkmessages(state, c.prompts);
}

void recordnew(benchmark::State& state, int students) {
    const QString table = tablename(students);
    if (!studenttable(state, table, students))
        return;
    Context& c = ctx();
    const QString name = QStringLiteral("Nouveau");
    c.form().Edit2->setText(name);
    QString error;
    {
        StatementCount count(c.form());
        for (auto _ : state) {
            // Inserts "Nouveau". The untimed DELETE after it removes the row again, so each
            // iteration adds a new student and the table stays at its size.
            c.form().enregistreeleve();
            state.PauseTiming();
            const bool removed = runstatement(
                c.admin, QStringLiteral("DELETE FROM %1 WHERE Nom = '%2'").arg(table, name), error);
            state.ResumeTiming();
            if (!removed) {
                state.SkipWithError(error.toStdString().c_str());
                break;
            }
        }
        count.report(state);
    }
    checkmessages(state, c.prompts);
}

void recordagain(benchmark::State& state, int students) {
    const QString table = tablename(students);
    if (!studenttable(state, table, students))
        return;
    Context& c = ctx();
    // The middle student, for example index 20 of 40.
    const QString name = studentname(students / 2);
    c.form().Edit2->setText(name);
    // The stored row differs from the sheet before every run, so that the update really writes.
    const QString change = QStringLiteral("UPDATE %1 SET Q1 = '0' WHERE Nom = '%2'").arg(table, name);
    QString error;
    {
        StatementCount count(c.form());
        for (auto _ : state) {
            state.PauseTiming();
            const bool changed = runstatement(c.admin, change, error);
            state.ResumeTiming();
            if (!changed) {
                state.SkipWithError(error.toStdString().c_str());
                break;
            }
            c.form().enregistreeleve();
        }
        count.report(state);
    }
    checkmessages(state, c.prompts);
}

void loadstudent(benchmark::State& state, int students) {
    if (!studenttable(state, tablename(students), students))
        return;
    Context& c = ctx();
    // oneleve fills ComboBox1 with the students. Emitting activated(index) then runs the handler
    // as if the user had picked one.
    c.form().oneleve(); // the list the user picks from
    const int index = students / 2;
    c.form().ComboBox1->setCurrentIndex(index);
    {
        StatementCount count(c.form());
        for (auto _ : state)
            emit c.form().ComboBox1->activated(index);
        count.report(state);
    }
    checkmessages(state, c.prompts);
}

void deletestudent(benchmark::State& state, int students) {
    const QString table = tablename(students);
    if (!studenttable(state, table, students))
        return;
    Context& c = ctx();
    // The row to delete is built from the window's current values with grade 12.5 and inserted,
    // untimed, before each timed effacebddelev.
    StudentValues values = c.form().studentValues(12.5);
    values.nom = QStringLiteral("Partant");
    const QString insert = insertstatement(table, values, [](const QString& value) { return value; });
    c.form().Edit2->setText(values.nom);
    QString error;
    {
        StatementCount count(c.form());
        for (auto _ : state) {
            state.PauseTiming();
            const bool inserted = runstatement(c.admin, insert, error);
            state.ResumeTiming();
            if (!inserted) {
                state.SkipWithError(error.toStdString().c_str());
                break;
            }
            c.form().effacebddelev();
        }
        count.report(state);
    }
    checkmessages(state, c.prompts);
}

// A view shown in turn for two classes of the same size with different names and grades, so that
// each run shows other values than the one before, as when the teacher switches activities.
void view(benchmark::State& state, int students, void (TForm2::*handler)()) {
    const QString tables[2] = {tablename(students), tablename(students) + QStringLiteral("b")};
    // tables[1] is filled first on purpose: studenttable leaves the sheet naming the last table
    // given, so the sheet ends up naming tables[0].
    if (!studenttable(state, tables[1], students, 1) || !studenttable(state, tables[0], students))
        return;
    Context& c = ctx();
    int turn = 0;
    {
        StatementCount count(c.form());
        for (auto _ : state) {
            state.PauseTiming();
            // Alternates between the two tables: run 0 uses bench40, run 1 uses bench40b, and so
            // on.
            c.form().Edit1->setText(tables[turn++ % 2]);
            state.ResumeTiming();
            (c.form().*handler)();
            settle(state);
        }
        count.report(state);
    }
    checkmessages(state, c.prompts);
}

void statisticsonly(benchmark::State& state) {
    constexpr int students = 50;
    const QString table = tablename(students);
    if (!studenttable(state, table, students))
        return;
    Context& c = ctx();
    // The rows as the statistics window copies them out of the stored result.
    const QByteArray statement = contentsstatement(table).toUtf8();
    if (mysql_real_query(c.admin, statement.constData(), static_cast<unsigned long>(statement.size())) != 0) {
        state.SkipWithError(mysql_error(c.admin));
        return;
    }
    MYSQL_RES* result = mysql_store_result(c.admin);
    QList<QStringList> rows;
    // A null result gives no rows.
    while (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        QStringList texts;
        for (unsigned int k = 0; k < mysql_num_fields(result); ++k)
            texts << (row[k] ? QString::fromUtf8(row[k], static_cast<qsizetype>(lengths[k])) : QString());
        rows << texts;
    }
    if (result)
        mysql_free_result(result);
    // The sheet is captured once, before the loop.
    const SheetSnapshot sheet = c.form().sheetSnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(computestatistics(rows, sheet));
}

// A main window with a class workbook open in `backend`, created by the window itself, and its
// activity table; the workbook and the table already hold the class, as after a first pass.
WorkbookBench* workbook(benchmark::State& state, std::unique_ptr<WorkbookBench>& bench, bool calc) {
    if (!database(state))
        return nullptr;
    // Built once per backend. The window saves its sheet, creates the workbook file and opens it,
    // connects, and recreates the table. It then records the 37 students and transfers them. An
    // exception, or a message when no error came earlier, leaves the bench not ready.
    if (!bench) {
        bench = std::make_unique<WorkbookBench>();
        WorkbookBench& b = *bench;
        b.table = calc ? QStringLiteral("benchcalc") : QStringLiteral("benchmemory");
        const QString file = ctx().dir.filePath(b.table + QStringLiteral(".xls"));
        QString error;
        try {
            if (calc)
                b.backend = std::make_unique<CalcAutomation>(CalcOptions{CalcOptions::Display::Headless});
            else
                b.backend = std::make_unique<MemorySpreadsheet>();
            b.counted = std::make_unique<CountingAutomation>(*b.backend);
            b.windows = createWindows(b.prompts, b.counted.get());
            TForm2& form = *b.windows.Form2;
            fillsheet(form, b.table);
            b.prompts.saveAnswer = ctx().dir.filePath(b.table + QStringLiteral(".xml"));
            form.sauvxml();
            b.prompts.saveAnswer = file;
            form.creerxls();
            b.prompts.openAnswer = file;
            form.ouvrirxsl();
            form.connexionbdd();
            if (!runstatement(ctx().admin, QStringLiteral("DROP TABLE IF EXISTS ") + b.table, error) ||
                !runstatement(ctx().admin, creationstatement(b.table), error))
                b.error = error;
            for (int i = 0; i < workbookStudents; ++i) {
                form.Edit2->setText(studentname(i));
                form.enregeleve();
            }
            form.transfert();
        } catch (const std::exception& failure) {
            b.error = QString::fromUtf8(failure.what());
        }
        if (b.error.isEmpty() && !b.prompts.messages.isEmpty())
            b.error = b.prompts.messages.first();
        b.prompts.messages.clear();
        b.ready = b.error.isEmpty();
    }
    if (!bench->ready) {
        state.SkipWithError(bench->error.toStdString().c_str());
        return nullptr;
    }
    return bench.get();
}

// The UNO calls made to LibreOffice during a case, per iteration.
class UnoCount {
public:
    // Reads the global UNO call count at construction and writes the difference, averaged per
    // iteration, at destruction. Copying is deleted because each copy would report the same calls
    // again.
    explicit UnoCount(benchmark::State& state) : state_(state), before_(CalcAutomation::unoCalls()) {}
    ~UnoCount() {
        state_.counters["uno"] = benchmark::Counter(static_cast<double>(CalcAutomation::unoCalls() - before_),
                                                    benchmark::Counter::kAvgIterations);
    }
    UnoCount(const UnoCount&) = delete;
    UnoCount& operator=(const UnoCount&) = delete;

private:
    benchmark::State& state_;
    long before_;
};

void workbookrecord(benchmark::State& state, bool calc) {
    WorkbookBench* b = workbook(state, calc ? calcWorkbook : memoryWorkbook, calc);
    if (!b)
        return;
    TForm2& form = *b->windows.Form2;
    const long before = b->counted->calls();
    {
        // Emplaced only for Calc, so the memory backend reports no "uno" counter. The block ends
        // the count before "calls" is written.
        std::optional<UnoCount> uno;
        if (calc)
            uno.emplace(state);
        for (auto _ : state)
            for (int i = 0; i < workbookStudents; ++i) {
                form.Edit2->setText(studentname(i));
                form.enregeleve();
            }
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(b->counted->calls() - before),
                                                 benchmark::Counter::kAvgIterations);
    checkmessages(state, b->prompts);
}

// "ouverture fichier excel" on the class workbook of 37 students, from the click to the workbook
// ready for recording: LibreOffice started on the profile of the previous start, connected to,
// the file loaded and its sheet found. The office is ended between the runs, outside the time.
void workbookopen(benchmark::State& state) {
    WorkbookBench* b = workbook(state, calcWorkbook, true);
    if (!b)
        return;
    TForm2& form = *b->windows.Form2;
    // The same call follows every successful open, untimed, so each timed ouvrirxsl starts from
    // the same state as the first.
    form.enregistrxls();
    {
        UnoCount uno(state);
        for (auto _ : state) {
            form.ouvrirxsl();
            state.PauseTiming();
            const bool opened = form.openWorkbook && form.sheet;
            if (opened)
                form.enregistrxls();
            state.ResumeTiming();
            if (!opened) {
                state.SkipWithError("the workbook did not open");
                break;
            }
        }
    }
    form.ouvrirxsl(); // open again for the cases after this one
    checkmessages(state, b->prompts);
}

// LibreOffice alone, without Grille: a headless soffice on a private profile made by an earlier
// start (as Grille's is). How far it goes before it ends:
enum class Bare {
    // "--terminate_after_init": it ends as soon as its application is set up, before it could
    // load anything or answer anyone.
    TerminateAfterInit,
    // "--accept" on a pipe: started until the pipe answers (the point where Grille can connect),
    // then ended.
    Answering,
    // "--cat" of the class workbook: started, the workbook loaded (and printed as text), ended.
    LoadWorkbook,
};

// Whether something answers on LibreOffice's pipe of that name (a Unix socket under /tmp).
bool pipeanswers(const QByteArray& name) {
    // The socket path is /tmp/OSL_PIPE_<uid>_<name>. strncpy stops one byte short of sun_path, and
    // the zeroed address keeps the path terminated.
    const QByteArray path = "/tmp/OSL_PIPE_" + QByteArray::number(getuid()) + "_" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // connect succeeds only while something is listening on that path.
    const bool answers =
        socket >= 0 && ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (socket >= 0)
        ::close(socket);
    return answers;
}

void barestart(benchmark::State& state, Bare how) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (program.isEmpty()) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const QString profile = ctx().dir.filePath(QStringLiteral("bare-profile"));
    // The process id in the name keeps two bench processes from using the same pipe.
    const QByteArray pipe = "grille-bench-bare-" + QByteArray::number(QCoreApplication::applicationPid());
    QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--norestore"),
                          QStringLiteral("-env:UserInstallation=") +
                              QString::fromUtf8(QUrl::fromLocalFile(profile).toEncoded())};
    switch (how) {
    case Bare::TerminateAfterInit:
        arguments << QStringLiteral("--terminate_after_init");
        break;
    case Bare::Answering:
        arguments << QStringLiteral("--accept=pipe,name=%1;urp;").arg(QString::fromLatin1(pipe));
        break;
    case Bare::LoadWorkbook:
        arguments << QStringLiteral("--cat");
        break;
    }
    // The class workbook, which no other office holds meanwhile.
    WorkbookBench* workbookBench = nullptr;
    if (how == Bare::LoadWorkbook) {
        workbookBench = workbook(state, calcWorkbook, true);
        if (!workbookBench)
            return;
        // The bench window gives up the workbook before soffice --cat reads the file; reopen()
        // opens it for the window again afterwards.
        workbookBench->windows.Form2->enregistrxls();
        arguments << ctx().dir.filePath(workbookBench->table + QStringLiteral(".xls"));
    }
    const auto reopen = [&] {
        if (workbookBench)
            workbookBench->windows.Form2->ouvrirxsl();
    };
    const auto run = [&] {
        QProcess office;
        office.setStandardOutputFile(QProcess::nullDevice());
        office.setStandardErrorFile(QProcess::nullDevice());
        office.start(program, arguments);
        if (!office.waitForStarted())
            return false;
        // Polls the pipe every 10 ms for up to 120 s, fails early if soffice exits, and ends
        // soffice with SIGTERM once the pipe answers.
        if (how == Bare::Answering) {
            QElapsedTimer waited;
            waited.start();
            while (!pipeanswers(pipe)) {
                if (waited.elapsed() > 120000 || office.state() == QProcess::NotRunning)
                    return false;
                QThread::msleep(10);
            }
            ::kill(static_cast<pid_t>(office.processId()), SIGTERM);
        }
        return office.waitForFinished(120000) && office.exitStatus() == QProcess::NormalExit;
    };
    // The first run is untimed and creates the profile, so every timed run starts on an existing
    // profile.
    if (!run()) { // makes the profile
        state.SkipWithError("soffice --headless did not start and end");
        reopen();
        return;
    }
    for (auto _ : state)
        if (!run()) {
            state.SkipWithError("soffice --headless did not start and end");
            break;
        }
    reopen();
}

void workbooktransfer(benchmark::State& state, bool calc) {
    WorkbookBench* b = workbook(state, calc ? calcWorkbook : memoryWorkbook, calc);
    if (!b)
        return;
    TForm2& form = *b->windows.Form2;
    const long before = b->counted->calls();
    std::optional<UnoCount> uno;
    if (calc)
        uno.emplace(state);
    // The stored rows differ from the workbook before every run, so that every update really writes.
    const QString change = QStringLiteral("UPDATE %1 SET Q1 = '0'").arg(b->table);
    QString error;
    {
        StatementCount count(form);
        for (auto _ : state) {
            state.PauseTiming();
            const bool changed = runstatement(ctx().admin, change, error);
            state.ResumeTiming();
            if (!changed) {
                state.SkipWithError(error.toStdString().c_str());
                break;
            }
            form.transfert();
        }
        count.report(state);
    }
    state.counters["calls"] = benchmark::Counter(static_cast<double>(b->counted->calls() - before),
                                                 benchmark::Counter::kAvgIterations);
    checkmessages(state, b->prompts);
}

// A year as the automatic copies see it: 20 activity tables of 40 students each, filled once.
constexpr int yearActivities = 20;
constexpr int yearStudents = 40;

bool year(benchmark::State& state) {
    if (!database(state))
        return false;
    Context& c = ctx();
    for (int a = 1; a <= yearActivities; ++a) {
        // For example, a = 7 gives "annee07". Each table uses a as its fill variant, so the years'
        // tables differ.
        const QString table = QStringLiteral("annee%1").arg(a, 2, 10, QLatin1Char('0'));
        if (c.tables.count(table))
            continue;
        QString error;
        if (!filltable(c.admin, c.form(), table, yearStudents, a, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return false;
        }
        c.tables.insert(table);
    }
    return true;
}

// One automatic copy of a year: every activity table read through the window's session, encoded
// and written whole to a file; the bytes written as a counter.
void backupcopy(benchmark::State& state) {
    if (!year(state))
        return;
    QTemporaryDir folder;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray encoded = encodeBackup(readBackup(ctx().form().database()));
        // QSaveFile writes elsewhere and replaces copie.grille only at commit. A failure at open,
        // write or commit skips the case.
        QSaveFile file(folder.filePath(QStringLiteral("copie.grille")));
        if (!file.open(QIODevice::WriteOnly) || file.write(encoded) != encoded.size() || !file.commit()) {
            state.SkipWithError(file.errorString().toStdString().c_str());
            break;
        }
        bytes = encoded.size();
    }
    // The size of the last copy, not an average over iterations.
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes));
}

// The bare reference: the same tables read by one plain SELECT each on a connection of its own.
void bareyearread(benchmark::State& state) {
    if (!year(state))
        return;
    MYSQL* connection = ctx().admin;
    for (auto _ : state) {
        for (int a = 1; a <= yearActivities; ++a) {
            const QByteArray statement =
                QStringLiteral("SELECT * FROM annee%1").arg(a, 2, 10, QLatin1Char('0')).toUtf8();
            if (mysql_real_query(connection, statement.constData(),
                                 static_cast<unsigned long>(statement.size())) != 0) {
                state.SkipWithError(mysql_error(connection));
                return;
            }
            mysql_free_result(mysql_store_result(connection));
        }
    }
}

// Records the name and target in caseinfos, then registers the case. An exception becomes a skip
// with its text. Each case uses real time, 5 repetitions, at least 0.2 s and millisecond units.
void add(const std::string& name, std::function<void(benchmark::State&)> run, CaseTarget target = {}) {
    caseinfos().push_back({name, target});
    benchmark::RegisterBenchmark(name.c_str(),
                                 [run](benchmark::State& state) {
                                     try {
                                         run(state);
                                     } catch (const std::exception& error) {
                                         state.SkipWithError(error.what());
                                     }
                                 })
        ->UseRealTime()
        ->Repetitions(5)
        ->MinTime(0.2)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

const char* const workbookRecordCase = "workbook record (enregeleve) x37, Calc";
const char* const workbookOpenCase = "workbook open (ouvrirxsl) to ready, Calc";
const char* const bareOfficeStartCase = bareOfficeCase;
const int workbookStudentCount = workbookStudents;
const char* const bareOfficeCases[3] = {bareTerminateCase, bareAnsweringCase, bareOfficeCase};

void registercases() {
    using Kind = CaseTarget::Kind;
    // Shared by the 40-student handler cases that are given a RoundTrips target.
    const CaseTarget roundTrips{Kind::RoundTrips, 0};
    add(roundTripCase, roundtrip);
    add(commitCase, commit);
    add("start-up: 3 windows, first paint", startup, {Kind::Milliseconds, 300});
    add("final grade (notefinale), full sheet", finalgrade);
    add("sheet load (essaixml), full sheet", sheetload);
    add("sheet save (sauvxml), full sheet", sheetsave);
    add(
        "record new student (enregistreeleve), 40", [](auto& s) { recordnew(s, 40); }, roundTrips);
    add(
        "record again, update (enregistreeleve), 40", [](auto& s) { recordagain(s, 40); }, roundTrips);
    add("record new student (enregistreeleve), 1000", [](auto& s) { recordnew(s, 1000); });
    add("record again, update (enregistreeleve), 1000", [](auto& s) { recordagain(s, 1000); });
    add(
        "load student (ComboBox1 activated), 40", [](auto& s) { loadstudent(s, 40); }, roundTrips);
    add(
        "delete student (effacebddelev), 40", [](auto& s) { deletestudent(s, 40); }, roundTrips);
    add(
        "contents view (tableau), 40", [](auto& s) { view(s, 40, &TForm2::tableau); }, roundTrips);
    add(
        "statistics view (stat), 40", [](auto& s) { view(s, 40, &TForm2::stat); }, roundTrips);
    add("statistics view (stat), 1000", [](auto& s) { view(s, 1000, &TForm2::stat); });
    add(
        "class average (moyenneclasse), 40", [](auto& s) { view(s, 40, &TForm2::moyenneclasse); },
        roundTrips);
    add("class average (moyenneclasse), 1000", [](auto& s) { view(s, 1000, &TForm2::moyenneclasse); });
    add("statistics computation only, 50", statisticsonly, {Kind::Milliseconds, 1});
    add("bare read of a year: SELECT * of 20 tables of 40", bareyearread);
    add("automatic copy of a year (copieAutomatique), 20 x 40", backupcopy);
    add("workbook record (enregeleve) x37, memory", [](auto& s) { workbookrecord(s, false); });
    add("workbook transfer (transfert) 37, memory", [](auto& s) { workbooktransfer(s, false); });
    add(workbookRecordCase, [](auto& s) { workbookrecord(s, true); },
        {Kind::Milliseconds, 15.0 * workbookStudents});
    add("workbook transfer (transfert) 37, Calc", [](auto& s) { workbooktransfer(s, true); },
        {Kind::Milliseconds, 1000});
    add(bareTerminateCase, [](auto& s) { barestart(s, Bare::TerminateAfterInit); });
    add(bareAnsweringCase, [](auto& s) { barestart(s, Bare::Answering); });
    add(bareOfficeCase, [](auto& s) { barestart(s, Bare::LoadWorkbook); });
    // The target is given against bareOfficeCase, with the factor 1.3.
    add(workbookOpenCase, workbookopen, {Kind::TimesCase, 0, bareOfficeCase, 1.3});
}

void teardowncases() {
    // The benches are reset before the context is deleted, because their files lie in the
    // context's temporary folder.
    calcWorkbook.reset();
    memoryWorkbook.reset();
    delete context;
    context = nullptr;
}
