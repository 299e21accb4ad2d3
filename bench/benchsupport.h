#pragma once

// What the benchmark cases share: prompts that answer everything, a spreadsheet automation that
// counts the calls made on it, a full activity sheet, the results database and the case table.

#include "common/prompts.h"
#include "workbook/automation.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class TForm2;
struct st_mysql;

// Answers every prompt without showing anything: confirmations Yes, file dialogs with the path set
// beforehand, print dialogs cancelled. Keeps the plain messages, so a case can tell that the
// handler it measured failed instead of doing its work.
class SilentPrompts : public Prompts {
public:
    void message(const QString& text) override { messages << text; }
    bool confirm(const QString&, const QString&) override { return true; }
    QString openFile(const FileDialog&) override { return openAnswer; }
    QString saveFile(const FileDialog&) override { return saveAnswer; }
    bool print(QPrinter&) override { return false; }
    void openDocument(const QString&) override {}
    void detailedMessage(const QString& text, const QString&) override { messages << text; }
    int choose(const QString& text, const QString&, const QStringList&, int, const QString&) override {
        messages << text;
        return -1;
    }
    QString chooseName(const QString&, const QString&, const QStringList&) override { return nameAnswer; }

    QStringList messages;
    QString openAnswer;
    QString saveAnswer;
    QString nameAnswer;
};

// Forwards to another automation and counts every call made on anything it hands out.
class CountingAutomation : public Automation {
public:
    explicit CountingAutomation(Automation& inner) : inner_(inner), calls_(std::make_shared<long>(0)) {}
    std::shared_ptr<SpreadsheetApplication> create() override;
    std::shared_ptr<SpreadsheetApplication> attach() override;
    long calls() const { return *calls_; }

private:
    Automation& inner_;
    std::shared_ptr<long> calls_;
};

// A full activity sheet: all 17 rows active with a coefficient and a competence code, levels on rows
// 1 to 15, a slider mark, 46 questions each linked to a row, labelled, scaled 2 and graded. Names
// the activity `table`.
void fillsheet(TForm2& form, const QString& table);

// The results database as the window reaches it: 127.0.0.1, root, no password, database "note",
// port 0 (MYSQL_TCP_PORT when set).
st_mysql* connectlikewindow(QString& error);
// Runs a statement and drops its result; false with the server's text in `error` on failure.
bool runstatement(st_mysql* connection, const QString& statement, QString& error);
// A fresh activity table holding `students` students "Eleve0000".."Eleve<n-1>", written from the
// sheet shown in `form` with grades varying from one student to the next. Another `variant` gives
// other names ("Autre0000"...) and other grades.
bool filltable(st_mysql* connection, TForm2& form, const QString& table, int students, int variant,
               QString& error);
// The name of student i as filltable writes it.
QString studentname(int i);

// How a case is judged in the table.
struct CaseTarget {
    enum class Kind {
        None,
        // Within 3 times the round trips of its own statements plus one commit: a round trip is the
        // median of the bare "SELECT 1" case, a commit that of the bare one-row write.
        RoundTrips,
        // Under a fixed time.
        Milliseconds,
        // Within `factor` times the median of the case named `reference`, measured in the same run.
        TimesCase,
    };
    CaseTarget() = default;
    CaseTarget(Kind kind, double milliseconds) : kind(kind), milliseconds(milliseconds) {}
    CaseTarget(Kind kind, double milliseconds, std::string reference, double factor)
        : kind(kind), milliseconds(milliseconds), reference(std::move(reference)), factor(factor) {}

    Kind kind = Kind::None;
    double milliseconds = 0;
    std::string reference;
    double factor = 0;
};

struct CaseInfo {
    std::string name;
    CaseTarget target;
};
// Every case registered, in order.
std::vector<CaseInfo>& caseinfos();
// The names of the bare round-trip case, to which database cases are compared, and of the bare
// one-row write with its commit.
extern const char* const roundTripCase;
extern const char* const commitCase;
