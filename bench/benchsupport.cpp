/*
 * Wraps a spreadsheet automation so that each call on the application, workbook collection,
 * workbook, worksheet or range objects it hands out adds one to a single shared counter. Each
 * wrapper forwards to the object it wraps and returns wrapped children that share the same
 * counter. The file also fills a main window's activity sheet with fixed values and opens the
 * results database as the window does. It runs statements there and rebuilds a populated activity
 * table inside one transaction. Finally, it keeps the registry of benchmark cases and the names of
 * the two reference cases.
 */
#include "benchsupport.h"

#include "app/instruments.h"
#include "app/tform2.h"
#include "db/statements.h"
#include "sheet/floattext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <mysql.h>

namespace {

using Count = std::shared_ptr<long>;

// Counts each cell operation and forwards it; it hands out no further objects, so it ends the
// chain of wrappers.
class CountedRange : public Range {
public:
    CountedRange(std::shared_ptr<Range> inner, Count calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    void setColumnWidth(int width) override {
        ++*calls_;
        inner_->setColumnWidth(width);
    }
    void setValue(const QString& text) override {
        ++*calls_;
        inner_->setValue(text);
    }
    void setNumber(double value) override {
        ++*calls_;
        inner_->setNumber(value);
    }
    QString value() override {
        ++*calls_;
        return inner_->value();
    }

private:
    std::shared_ptr<Range> inner_;
    // The same counter as the worksheet that made this range, so cell calls add to the
    // automation's total.
    Count calls_;
};

class CountedWorksheet : public Worksheet {
public:
    CountedWorksheet(std::shared_ptr<Worksheet> inner, Count calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    // The request counts once and the returned range counts its own calls, so range then setValue
    // adds 2 in all.
    std::shared_ptr<Range> range(const QString& address) override {
        ++*calls_;
        return std::make_shared<CountedRange>(inner_->range(address), calls_);
    }
    QStringList rowValues(int row, int firstColumn, int count) override {
        ++*calls_;
        return inner_->rowValues(row, firstColumn, count);
    }
    QList<QStringList> blockValues(int firstRow, int firstColumn, int rows, int columns) override {
        ++*calls_;
        return inner_->blockValues(firstRow, firstColumn, rows, columns);
    }
    void setRowValues(int row, int firstColumn, const QStringList& values) override {
        ++*calls_;
        inner_->setRowValues(row, firstColumn, values);
    }
    void setRowCells(int row, int firstColumn, const QList<CellValue>& cells) override {
        ++*calls_;
        inner_->setRowCells(row, firstColumn, cells);
    }
    void setColumnWidths(int firstColumn, int count, int width) override {
        ++*calls_;
        inner_->setColumnWidths(firstColumn, count, width);
    }

private:
    std::shared_ptr<Worksheet> inner_;
    Count calls_;
};

class CountedWorkbook : public Workbook {
public:
    CountedWorkbook(std::shared_ptr<Workbook> inner, Count calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    std::shared_ptr<Worksheet> worksheets(const QString& name) override {
        ++*calls_;
        return std::make_shared<CountedWorksheet>(inner_->worksheets(name), calls_);
    }
    void close(bool save, const QString& fileName) override {
        ++*calls_;
        inner_->close(save, fileName);
    }
    void saveAs(const QString& fileName) override {
        ++*calls_;
        inner_->saveAs(fileName);
    }
    // Defined after CountedApplication, whose complete type make_shared needs.
    std::shared_ptr<SpreadsheetApplication> application() override;

private:
    std::shared_ptr<Workbook> inner_;
    Count calls_;
};

class CountedWorkbooks : public Workbooks {
public:
    CountedWorkbooks(std::shared_ptr<Workbooks> inner, Count calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    std::shared_ptr<Workbook> add() override {
        ++*calls_;
        return std::make_shared<CountedWorkbook>(inner_->add(), calls_);
    }
    std::shared_ptr<Workbook> open(const QString& fileName) override {
        ++*calls_;
        return std::make_shared<CountedWorkbook>(inner_->open(fileName), calls_);
    }

private:
    std::shared_ptr<Workbooks> inner_;
    Count calls_;
};

class CountedApplication : public SpreadsheetApplication {
public:
    CountedApplication(std::shared_ptr<SpreadsheetApplication> inner, Count calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    void setVisible(bool visible) override {
        ++*calls_;
        inner_->setVisible(visible);
    }
    std::shared_ptr<Workbooks> workbooks() override {
        ++*calls_;
        return std::make_shared<CountedWorkbooks>(inner_->workbooks(), calls_);
    }
    void quit() override {
        ++*calls_;
        inner_->quit();
    }
    void leaveToUser() override {
        ++*calls_;
        inner_->leaveToUser();
    }

private:
    std::shared_ptr<SpreadsheetApplication> inner_;
    Count calls_;
};

// The application reached through a workbook is wrapped too, so calls made through it still count.
std::shared_ptr<SpreadsheetApplication> CountedWorkbook::application() {
    ++*calls_;
    return std::make_shared<CountedApplication>(inner_->application(), calls_);
}

} // namespace

// The create call itself counts, so create, workbooks, add and worksheets add 4 before any cell is
// touched.
std::shared_ptr<SpreadsheetApplication> CountingAutomation::create() {
    ++*calls_;
    return std::make_shared<CountedApplication>(inner_.create(), calls_);
}

std::shared_ptr<SpreadsheetApplication> CountingAutomation::attach() {
    ++*calls_;
    return std::make_shared<CountedApplication>(inner_.attach(), calls_);
}

void fillsheet(TForm2& form, const QString& table) {
    // Every row is checked; coefficients cycle through indexes 0 to 3 (row 5 gets 1) and
    // competence row k takes index k + 1.
    for (int k = 0; k < skillRows; ++k) {
        TForm2::setCellText(
            form.StringGrid1, k, 0,
            QStringLiteral("Compétence %1 : câbler, mesurer et vérifier le montage").arg(k + 1));
        form.rowChecks[k]->setChecked(true);
        form.coeffBoxes[k]->setCurrentIndex(k % 4);
        form.compBoxes[k]->setCurrentIndex(k + 1);
    }
    // Levels cycle through item indexes 0, 1 and 2.
    for (int k = 0; k < levelRows; ++k)
        form.levelGroups[k]->setItemIndex(k % 3);
    for (int n = 1; n <= questionCount; ++n) {
        // Questions cycle through the rows: question skillRows + 1 links back to index 1.
        form.linkBoxes[n - 1]->setCurrentIndex((n - 1) % skillRows + 1);
        QTableWidget* grid = form.questionGrid(n);
        const int row = questionplace(n).row;
        TForm2::setCellText(grid, row, labelColumn, QStringLiteral("Q%1").arg(n));
        TForm2::setCellText(grid, row, scaleColumn, QStringLiteral("2"));
        // Grades cycle through 0.5, 1, 1.5, 2 and 0: question 4 gets 2, question 5 gets 0.
        TForm2::setCellText(grid, row, gradeColumn, floattext((n % 5) * 0.5));
    }
    form.row16mark = 12.5f;
    form.iSlider2->setPosition(60);
    form.Edit1->setText(table);
    form.Edit2->setText(QStringLiteral("Martin"));
    form.Edit4->setText(QStringLiteral("Léa"));
}

// The caller owns the returned connection and must close it; on failure the handle is already
// closed and null comes back with the reason.
st_mysql* connectlikewindow(QString& error) {
    MYSQL* connection = mysql_init(nullptr);
    if (!connection) {
        error = QStringLiteral("mysql_init failed");
        return nullptr;
    }
    if (!mysql_real_connect(connection, "127.0.0.1", "root", "", "note", 0, nullptr, 0)) {
        error = QString::fromUtf8(mysql_error(connection));
        mysql_close(connection);
        return nullptr;
    }
    return connection;
}

bool runstatement(st_mysql* connection, const QString& statement, QString& error) {
    // The length passed is the UTF-8 byte count, not the character count, since accented text such
    // as "Prénom" takes more bytes than characters.
    const QByteArray text = statement.toUtf8();
    if (mysql_real_query(connection, text.constData(), static_cast<unsigned long>(text.size())) != 0) {
        // Only the first 60 characters of the statement are kept, so a failing long INSERT stays
        // readable.
        error = statement.left(60) + QStringLiteral(": ") + QString::fromUtf8(mysql_error(connection));
        return false;
    }
    // A statement without a result set gives null here; a stored result is freed so the next query
    // on the connection finds nothing pending.
    if (MYSQL_RES* result = mysql_store_result(connection))
        mysql_free_result(result);
    return true;
}

QString studentname(int i) {
    // Zero-padded to four digits: i = 7 gives "Eleve0007".
    return QStringLiteral("Eleve%1").arg(i, 4, 10, QLatin1Char('0'));
}

bool filltable(st_mysql* connection, TForm2& form, const QString& table, int students, int variant,
               QString& error) {
    // Short-circuit order: the first failing statement leaves its text in error and the later ones
    // are not run. The table is dropped and recreated on every call.
    if (!runstatement(connection, QStringLiteral("DROP TABLE IF EXISTS ") + table, error) ||
        !runstatement(connection, creationstatement(table), error) ||
        !runstatement(connection, QStringLiteral("START TRANSACTION"), error))
        return false;
    // Passes text through unchanged for the generated names and grades.
    const Escape plain = [](const QString& value) { return value; };
    // Starts from the sheet shown in the form with a mark of 12.5; the loop then overwrites the
    // per-student fields.
    StudentValues values = form.studentValues(12.5);
    for (int i = 0; i < students; ++i) {
        values.nom =
            variant == 0 ? studentname(i) : QStringLiteral("Autre%1").arg(i, 4, 10, QLatin1Char('0'));
        values.prenom = QStringLiteral("Prénom%1").arg(i);
        for (int n = 1; n <= questionCount; ++n)
            values.q[n - 1] = floattext(((i + n + variant) % 5) * 0.5);
        // The mark ranges from 8 to 20 in steps of 0.5: i = 24 gives 20 and i = 25 wraps back to
        // 8.
        values.note = floattext(8 + ((i + variant) % 25) * 0.5);
        // Returns false at once, before the COMMIT is sent.
        if (!runstatement(connection, insertstatement(table, values, plain), error))
            return false;
    }
    return runstatement(connection, QStringLiteral("COMMIT"), error);
}

std::vector<CaseInfo>& caseinfos() {
    // A function-local static is built on its first call, so registrations from other files'
    // static initialisers do not depend on initialisation order.
    static std::vector<CaseInfo> infos;
    return infos;
}

const char* const roundTripCase = "SELECT 1 round trip (bare connection)";
const char* const commitCase = "one-row UPDATE + commit (bare connection)";
