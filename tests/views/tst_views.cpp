// The contents window, the class average, the statistics and printing, against a real MariaDB
// server started for the test run; prints go to PDF files that are rendered and looked at.
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/statements.h"
#include "expectedtexts.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"
#include "views/statistics.h"
#include "views/tform1.h"
#include "views/tform3.h"
#include "views/tprintdib.h"

#include <QBarLegendMarker>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Columns = QMap<QString, QString>; // table column -> text; a null QString stores NULL
using Bars = QList<Bar>;

Q_DECLARE_METATYPE(SheetSnapshot)
Q_DECLARE_METATYPE(Bar)

namespace {

// The exact text of the contents statement on table tpn1.
const QString contentsText = QStringLiteral(
    "SELECT Nom, Prenom, C1, C2, C3, C4, C5, C6, C7, C8, C9, C10, C11, C12, C13, C14, C15, C16, C17, "
    "note,Q1,Q2,Q3,Q4,Q5,Q6,Q7,Q8,Q9,Q10,Q11,Q12,Q13,Q14,Q15,Q16,Q17,Q18,Q19,Q20,Q21,Q22,Q23,Q24,Q25,Q26,"
    "Q27,Q28,Q29,Q30,Q31,Q32,Q33,Q34,Q35,Q36,Q37,Q38,Q39,Q40,Q41,Q42,Q43,Q44,Q45,Q46 FROM tpn1");

// A result row of the contents statement: 66 empty texts with the given columns set.
QStringList student(const Columns& columns) {
    // Starts from tableColumns null texts, so every column the caller does not name reads as
    // empty, the way a NULL column is expected to show in the grid.
    QStringList row(tableColumns);
    // Nom, Prenom and note are matched whole. Any other name is read as a letter and a 1-based
    // number. If firstSkillColumn is 2, C17 lands in 2 + 17 - 1 = 18. If firstQuestionColumn is
    // 20, Q46 lands in 65.
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const QString& name = it.key();
        int c = -1;
        if (name == QLatin1String("Nom"))
            c = 0;
        else if (name == QLatin1String("Prenom"))
            c = 1;
        else if (name == QLatin1String("note"))
            c = 19;
        else if (name.startsWith(QLatin1Char('C')))
            c = firstSkillColumn + name.mid(1).toInt() - 1;
        else if (name.startsWith(QLatin1Char('Q')))
            c = firstQuestionColumn + name.mid(1).toInt() - 1;
        row[c] = it.value();
    }
    return row;
}

// A fresh sheet: labels "1".."46", scales "0", no links, no row ticked.
SheetSnapshot freshSheet() {
    // Leaves skillLink and active as SheetSnapshot's own defaults. Only labels and scales get
    // per-question texts here.
    SheetSnapshot sheet;
    // Question n lives at index n - 1, so the loop covers indexes 0 to questionCount - 1.
    for (int n = 1; n <= questionCount; ++n) {
        sheet.labels[n - 1] = QString::number(n);
        sheet.scale[n - 1] = QStringLiteral("0");
    }
    return sheet;
}

// Question n labelled `label`, of scale `scale`, linked to skill row `link`.
SheetSnapshot& question(SheetSnapshot& sheet, int n, const QString& scale, int link,
                        const QString& label = QString()) {
    // The scale is kept as text, as the grid would hold it, for example "1,5" with a French comma.
    sheet.scale[n - 1] = scale;
    sheet.skillLink[n - 1] = link;
    // A null label keeps the number freshSheet gave, so question(sheet, 1, "20", 1) still reads
    // "1" under its bar.
    if (!label.isNull())
        sheet.labels[n - 1] = label;
    // Returned so calls can be chained; the callers in this file ignore it.
    return sheet;
}

// Pairs each value of the set with the label at the same index. A bar past the end of labels gets
// a null label, so compareBars reports it as a label mismatch rather than skipping it.
Bars bars(const QBarSet* set, const QStringList& labels) {
    Bars result;
    for (int i = 0; i < set->count(); ++i)
        result << Bar{set->at(i), i < labels.size() ? labels[i] : QString()};
    return result;
}

void compareBars(const Bars& actual, const Bars& expected) {
    // Sizes are checked first, so the index loop below stays within both lists.
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual[i].label, expected[i].label);
        // Labels must match exactly, while values only need to be within 1e-4. A mean such as 6.5
        // / 3 has no exact decimal form, and the chart may store it through another path.
        QVERIFY2(qAbs(actual[i].value - expected[i].value) < 1e-4,
                 qPrintable(QStringLiteral("bar %1: %2 instead of %3")
                                .arg(i)
                                .arg(actual[i].value)
                                .arg(expected[i].value)));
    }
}

// Renders every page of a PDF file at 96 dpi: one image pixel per pixel of the screen's pictures.
QList<QImage> pages(const QString& pdf) {
    // pdftoppm appends a page number and ".png" to this prefix. The files are found back by
    // pattern, so the width of that number does not matter.
    const QString prefix = pdf + QStringLiteral("-page");
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), pdf, prefix});
    // Waits at most 60 seconds. A missing tool, a timeout or a non-zero exit give an empty list,
    // which the caller's page count then rejects.
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    QList<QImage> images;
    const QFileInfo info(prefix);
    // Only files starting with the prefix are taken, so PDFs from other rows in the same folder do
    // not mix in.
    const QStringList files =
        QDir(info.path()).entryList({info.fileName() + QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        images << QImage(info.path() + QLatin1Char('/') + file).convertToFormat(QImage::Format_RGB32);
    return images;
}

// The texts of the percent axis as the chart draws them, from the bottom up.
QStringList percentLabels(QChartView* view) {
    // Every visible text item ending in '%' is taken as an axis label. Hidden items are skipped,
    // so labels the chart has laid out but not shown do not count.
    QList<QPair<qreal, QString>> found;
    const QList<QGraphicsItem*> items = view->scene()->items();
    for (QGraphicsItem* item : items)
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            if (const QString t = text->toPlainText(); t.endsWith(QLatin1Char('%')))
                found << qMakePair(-text->sceneBoundingRect().center().y(), t);
    std::sort(found.begin(), found.end());
    QStringList texts;
    for (const auto& [y, t] : found)
        texts << t;
    return texts;
}

// The images a PDF file holds, as `pdfimages -list` describes them: page, num, type, width,
// height, color, comp, bpc, enc, interp, object, ID, x-ppi, y-ppi, size, ratio.
QList<QStringList> embeddedImages(const QString& pdf) {
    // Lists the images without extracting them. The waiting rules are the same as for pdftoppm
    // above.
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!list.waitForFinished(60000) || list.exitCode() != 0)
        return {QStringList{QStringLiteral("pdfimages failed")}};
    QList<QStringList> images;
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first two lines of the listing are the column header and its rule.
    for (const QString& line : lines.mid(2))
        if (const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts); fields.size() >= 14)
            images << fields;
    return images;
}

// The scripted prompts, with the printer's resolution and the page orientation the dialog opened
// on.
struct PrintingPrompts : ScriptedPrompts {
    // Resolution given to an accepted print; each print in the printing test sets it before
    // clicking.
    int printResolution = 600;
    // One entry per print dialog, recorded before the scripted answer is given, so it shows the
    // orientation the dialog was opened with.
    QList<QPageLayout::Orientation> orientations;
    bool print(QPrinter& printer) override {
        orientations << printer.pageLayout().orientation();
        // The scripted answer decides the outcome. The resolution is set only after it, and only
        // for an accepted print, so a cancelled print leaves the printer as the code under test
        // set it.
        const bool accepted = ScriptedPrompts::print(printer);
        if (accepted)
            printer.setResolution(printResolution);
        return accepted;
    }
    // Clears the orientations along with the base prompts, so each print in a loop starts with
    // none recorded and the check for exactly one entry holds.
    void clear() {
        ScriptedPrompts::clear();
        orientations.clear();
    }
};

// 245 rather than 255 lets the faint anti-aliasing and rendering noise around printed lines count
// as paper. (250, 250, 250) is white, while (240, 255, 255) is ink.
bool white(QRgb pixel) {
    return qRed(pixel) > 245 && qGreen(pixel) > 245 && qBlue(pixel) > 245;
}

// The smallest rectangle holding every pixel that is not white.
QRect inked(const QImage& page) {
    // Starts as a null rectangle. The first non-white pixel becomes a 1x1 box that later pixels
    // widen, and a blank page gives an empty rectangle.
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!white(page.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Matches within 20 on each channel, so an anti-aliased (10, 10, 240) still counts as blue (0, 0,
// 255). It stops at the first match.
bool holds(const QImage& page, QColor colour) {
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = QColor::fromRgb(page.pixel(x, y));
            if (qAbs(c.red() - colour.red()) < 20 && qAbs(c.green() - colour.green()) < 20 &&
                qAbs(c.blue() - colour.blue()) < 20)
                return true;
        }
    return false;
}

} // namespace

// Runs each test against a server opened once, with three freshly built windows per test. Every
// statement the main window's database sends is recorded in sent.
class TestViews : public QObject {
    Q_OBJECT

    TestServer server;
    // Reassigned in init rather than recreated, since the windows are constructed on it by
    // reference.
    PrintingPrompts prompts;
    // The main window, holding the activity name, the sheet, the connection fields and the buttons
    // that open the other two windows.
    std::unique_ptr<TForm2> form;
    // The contents window: StringGrid1 holds the header texts in row 0 and one student per row
    // below.
    std::unique_ptr<TForm1> form1;
    // The statistics window: Chart1 carries the question bars, with Series1 to Series3 as mean,
    // minimum and maximum. Chart2 carries the skill rates in Series4.
    std::unique_ptr<TForm3> form3;
    // Statements the window's database reports sending, in order, for the current test only.
    QStringList sent;
    // Holds the printed PDFs and their rendered pages. It is valid for the whole run and removed
    // with the test object.
    QTemporaryDir folder;

    // --- the test's own view of the server ----------------------------------------------------
    // The error text the server gives the admin connection for a statement; empty when it ran.
    QString serverError(const QString& statement) {
        // Uses the test's own admin connection, not the window's, so checks do not disturb the
        // session under test. The statement goes as UTF-8 with an explicit length.
        const QByteArray text = statement.toUtf8();
        if (mysql_real_query(server.admin, text.constData(), static_cast<unsigned long>(text.size())) == 0) {
            // Any result set is read and freed, since the C client refuses the next query on a
            // connection while a result is still pending.
            if (MYSQL_RES* res = mysql_store_result(server.admin))
                mysql_free_result(res);
            return QString();
        }
        // The server's text for the last failing call on this connection, in the session's current
        // lc_messages language.
        return QString::fromUtf8(mysql_error(server.admin));
    }
    // Runs a statement that must succeed.
    void run(const QString& statement) {
        // The failure message carries the statement as well as the server's text, so a failing
        // setup step is identifiable.
        const QString error = serverError(statement);
        if (!error.isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(statement, error)));
    }
    void createTable(const QString& table = QStringLiteral("tpn1")) {
        // Dropping first lets every test start from an empty table with the current column set,
        // whatever an earlier test left.
        run(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        QString statement = creationstatement(table);
        // Drops the last character of the text creationstatement returns before sending it.
        statement.chop(1);
        run(statement);
    }
    void addStudent(const QString& name, const Columns& columns = {},
                    const QString& table = QStringLiteral("tpn1")) {
        // Nom is always given, so each call inserts exactly one row. For example,
        // addStudent("Durand", {{"note", "12"}}) sends INSERT INTO tpn1 (Nom,note) VALUES
        // ('Durand','12').
        QStringList names{QStringLiteral("Nom")};
        QStringList values{QLatin1Char('\'') + name + QLatin1Char('\'')};
        // Columns is a QMap, so the column names come out in key order. Each value lines up with
        // its name because both lists grow in the same loop.
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names << it.key();
            // A null text becomes the NULL keyword, while an empty text stays as two quotes, so
            // the tests can tell the two apart.
            values << (it.value().isNull() ? QStringLiteral("NULL")
                                           : QLatin1Char('\'') + it.value() + QLatin1Char('\''));
        }
        run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, names.join(QLatin1Char(',')), values.join(QLatin1Char(','))));
    }

    // --- driving the windows --------------------------------------------------------------------
    void connectWindow() { ::connectWindow(*form, prompts); }
    // Row 0 of the grid holds the header texts ("Nom", "Prenom", ...), and students start at row
    // 1.
    QString cell(int row, int column) const { return TForm2::cellText(form1->StringGrid1, row, column); }
    QString name(int row) const { return cell(row, 0); }
    // Acts on the live window, the way a user fills the sheet. question() does the same on a
    // snapshot for the pure statistics tests.
    void setQuestion(int n, const QString& scale, int link, const QString& label = QString()) {
        QTableWidget* grid = form->questionGrid(n);
        // The question's row inside its grid comes from questionplace, and the scale and label go
        // into that row's scale and label columns.
        TForm2::setCellText(grid, questionplace(n).row, scaleColumn, scale);
        if (!label.isNull())
            TForm2::setCellText(grid, questionplace(n).row, labelColumn, label);
        // The link is the combo box index for question n, so 0 selects its first entry.
        form->linkBoxes[n - 1]->setCurrentIndex(link);
    }
    // Skill bars are named by the window's own skill labels, and mean bars by its question labels,
    // so a wrong label list shows up in compareBars.
    Bars skillBars() const { return bars(form3->Series4, form3->skillLabels()); }
    Bars meanBars() const { return bars(form3->Series1, form3->questionLabels()); }
    // The minimum and maximum bars stand beside the mean under the question's label; the legend
    // names their set, which is what each of their bars reads.
    Bars minimumBars() const {
        // Each minimum and maximum bar is expected to read its set's legend text. A hidden legend
        // gives empty labels, which then fail against "min" and "max".
        return bars(form3->Series2, QStringList(form3->Series2->count(), legendOf(form3->Series2)));
    }
    Bars maximumBars() const {
        return bars(form3->Series3, QStringList(form3->Series3->count(), legendOf(form3->Series3)));
    }
    // The text the chart's legend shows for a set.
    QString legendOf(QBarSet* set) const {
        // Markers are looked up by their bar set rather than by position, so the order of the
        // legend does not matter.
        QChart* chart = form3->Chart1->chart();
        const QList<QLegendMarker*> markers = chart->legend()->markers();
        for (QLegendMarker* marker : markers)
            if (auto* bar = qobject_cast<QBarLegendMarker*>(marker); bar && bar->barset() == set)
                return marker->isVisible() && chart->legend()->isVisible() ? marker->label() : QString();
        return QString();
    }

private slots:
    void initTestCase() {
        // open() reports a failure as text, empty on success, and that text is shown if the run
        // stops here.
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The French default locale makes QLocale read "13,5" as a number, and it gives the
        // percent axis the form parsed at the end of statistics.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
    }
    // mysql_library_end comes last, after the admin connection is closed, since it releases what
    // every client handle relied on.
    void cleanupTestCase() {
        server.disconnect();
        mysql_library_end();
    }
    // "absente" is the table viewFailures expects to be missing, so it is dropped even though no
    // test creates it.
    void init() {
        // Other test programs share the server: only this program's tables are dropped.
        for (const char* table : {"tpn1", "absente"})
            run(QStringLiteral("DROP TABLE IF EXISTS ") + QLatin1String(table));
        // Reset before the windows are built, so they see no answers or messages left over from
        // the previous test.
        prompts = PrintingPrompts();
        sent.clear();
        form = std::make_unique<TForm2>(prompts);
        form1 = std::make_unique<TForm1>(prompts);
        form3 = std::make_unique<TForm3>(prompts);
        // The main window opens the contents and statistics windows through these two pointers,
        // which it does not own.
        form->Form1 = form1.get();
        form->Form3 = form3.get();
        // Each statement the window's database sends is appended to sent, which the tests compare
        // whole.
        form->database().statementSent = [this](const QString& s) { sent << s; };
    }
    // Windows are destroyed in the reverse order of their creation.
    void cleanup() {
        form3.reset();
        form1.reset();
        form.reset();
    }

    // --- the contents window -------------------------------------------------------------------

    void contentsWindowLayout() {
        // 66 columns hold Nom, Prenom, C1 to C17 at 2 to 18, Note at 19, and Q1 to Q46 at 20 to
        // 65. The 41 rows are the header row 0 plus 40 student rows.
        QCOMPARE(form1->StringGrid1->columnCount(), 66);
        QCOMPARE(form1->StringGrid1->rowCount(), 41);
        QCOMPARE(form1->StringGrid1->geometry(), QRect(32, 40, 737, 369));
        QCOMPARE(form1->Button1->text(), QStringLiteral("Imprimez feuille"));
        QCOMPARE(form1->Button1->geometry(), QRect(608, 448, 105, 25));
        QCOMPARE(form1->Label1->pos(), QPoint(280, 8));
        QCOMPARE(cell(0, 0), QStringLiteral("Nom"));
        QCOMPARE(cell(0, 1), QStringLiteral("Prenom"));
        QCOMPARE(cell(0, 2), QStringLiteral("C1"));
        QCOMPARE(cell(0, 18), QStringLiteral("C17"));
        QCOMPARE(cell(0, 19), QStringLiteral("Note"));
        QCOMPARE(cell(0, 20), QStringLiteral("Q1"));
        QCOMPARE(cell(0, 65), QStringLiteral("Q46"));
        // Each widget's accessible description must equal its object name.
        for (QWidget* w : std::initializer_list<QWidget*>{form1->Label1, form1->StringGrid1, form1->Button1})
            QCOMPARE(w->accessibleDescription(), w->objectName());
        QCOMPARE(form3->Chart1->geometry(), QRect(8, 56, 1113, 250));
        QCOMPARE(form3->Chart2->geometry(), QRect(8, 368, 1113, 305));
        QCOMPARE(form3->Button1->geometry(), QRect(952, 25, 145, 25));
        QCOMPARE(form3->Button2->geometry(), QRect(952, 337, 145, 25));
        QCOMPARE(form3->Button2->text(), QStringLiteral("Imprimer Histogramme"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{form3->Chart1, form3->Chart2, form3->Button1, form3->Button2})
            QCOMPARE(w->accessibleDescription(), w->objectName());
    }

    // One student with NULL columns: every column lands in its grid column, NULL shows empty.
    void contentsShowsEveryColumn() {
        // Null texts in the map are stored as NULL, so this student has NULL Prenom and C5 while
        // other columns carry values.
        createTable();
        Columns columns{{QStringLiteral("Prenom"), QString()},
                        {QStringLiteral("C1"), QStringLiteral("TA")},
                        {QStringLiteral("C5"), QString()},
                        {QStringLiteral("C17"), QStringLiteral("12")},
                        {QStringLiteral("note"), QStringLiteral("13,5")},
                        {QStringLiteral("Q1"), QStringLiteral("4")},
                        {QStringLiteral("Q46"), QStringLiteral("7,5")}};
        addStudent(QStringLiteral("Durand"), columns);
        connectWindow();
        form->Donne1->trigger();
        QCOMPARE(prompts.messages(), QStringList());
        // Exactly one statement is sent, and it is the full contents text naming every column.
        QCOMPARE(sent, QStringList{contentsText});
        QVERIFY(form1->isVisible());
        QCOMPARE(form1->Label1->text(), QStringLiteral("l'intitulé du tp est tpn1"));
        QCOMPARE(name(1), QStringLiteral("Durand"));
        QCOMPARE(cell(1, 1), QString());
        QCOMPARE(cell(1, 2), QStringLiteral("TA"));
        // C5 is at column 6 (2 + 5 - 1), and its NULL reads as an empty cell.
        QCOMPARE(cell(1, 6), QString());
        QCOMPARE(cell(1, 18), QStringLiteral("12"));
        // The grade is shown as the stored text, comma included, not reformatted.
        QCOMPARE(cell(1, 19), QStringLiteral("13,5"));
        QCOMPARE(cell(1, 20), QStringLiteral("4"));
        QCOMPARE(cell(1, 65), QStringLiteral("7,5"));
        // Only one student, so the next row stays empty.
        QCOMPARE(cell(2, 0), QString());
    }

    void contentsRefill_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("30 then 10") << 30 << 10;
        // 45 students need more than the 40 rows the grid starts with.
        QTest::newRow("45, beyond 40, then 3") << 45 << 3;
        QTest::newRow("5 then 45") << 5 << 45;
        // A second display with no student leaves all 40 rows empty.
        QTest::newRow("5 then none") << 5 << 0;
    }
    // Every student has a grid row, 40 rows at least; a second display empties the rows the first
    // one filled and drops the rows it no longer needs.
    void contentsRefill() {
        QFETCH(int, first);
        QFETCH(int, second);
        createTable();
        // Names are zero-padded so the server's name order matches the numbers: e09 sorts before
        // e10, while e9 would sort after it.
        const auto nameOf = [](int i) { return QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0')); };
        for (int i = 1; i <= first; ++i)
            addStudent(nameOf(i), {{QStringLiteral("Q46"), QString::number(i)}});
        connectWindow();
        form->Donne1->trigger();
        // One header row plus the larger of the class size and 40. For example, 30 students give
        // 41 rows and 45 give 46.
        QCOMPARE(form1->StringGrid1->rowCount(), 1 + std::max(first, 40));
        for (int r = 1; r <= std::max(first, 40); ++r) {
            QCOMPARE(name(r), r <= first ? nameOf(r) : QString());
            QCOMPARE(cell(r, 65), r <= first ? QString::number(r) : QString());
        }
        // The same window is displayed again on other contents without being rebuilt.
        run(QStringLiteral("DELETE FROM tpn1"));
        for (int i = 1; i <= second; ++i)
            addStudent(nameOf(i), {{QStringLiteral("Q46"), QString::number(i)}});
        form->Donne1->trigger();
        QCOMPARE(prompts.messages(), QStringList());
        QVERIFY(form1->isVisible());
        QCOMPARE(form1->Label1->text(), QStringLiteral("l'intitulé du tp est tpn1"));
        QCOMPARE(form1->StringGrid1->rowCount(), 1 + std::max(second, 40));
        // Every cell of every row is checked, not only the refilled ones. After 30 then 10, rows
        // 11 to 40 must be blank in all 66 columns.
        for (int r = 1; r < form1->StringGrid1->rowCount(); ++r)
            for (int c = 0; c < 66; ++c)
                QCOMPARE(cell(r, c), r <= second && (c == 0 || c == 65)
                                         ? (c == 0 ? nameOf(r) : QString::number(r))
                                         : QString());
        // Emptying the rows leaves the header row's texts in place.
        QCOMPARE(name(0), QStringLiteral("Nom"));
    }

    // A class of 45: every student is shown, the last one when the grid is scrolled to its end,
    // and the header line stays in place above the rows as they scroll.
    void contentsHeaderStays() {
        createTable();
        // Two-digit numbers keep the server's name order equal to the insertion order, so row r
        // holds élève r.
        for (int i = 1; i <= 45; ++i)
            addStudent(QStringLiteral("élève%1").arg(i, 2, 10, QLatin1Char('0')),
                       {{QStringLiteral("Prenom"), QStringLiteral("p%1").arg(i)}});
        connectWindow();
        form->Donne1->trigger();
        // Geometry, scrolling and header placement only mean something once the window is on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(form1.get()));
        QTableWidget* grid = form1->StringGrid1;
        QHeaderView* header = grid->horizontalHeader();
        // Reads the texts the horizontal header shows, from the model, for all 66 columns.
        const auto headerTexts = [&] {
            QStringList texts;
            for (int c = 0; c < grid->columnCount(); ++c)
                texts << grid->model()->headerData(c, Qt::Horizontal).toString();
            return texts;
        };
        QStringList expected{QStringLiteral("Nom"), QStringLiteral("Prenom")};
        for (int k = 1; k <= 17; ++k)
            expected << QStringLiteral("C%1").arg(k);
        expected << QStringLiteral("Note");
        for (int k = 1; k <= 46; ++k)
            expected << QStringLiteral("Q%1").arg(k);
        QCOMPARE(headerTexts(), expected);
        QVERIFY(header->isVisible());
        // Recorded before scrolling, so it can be compared with the header's place afterwards.
        const QRect headerPlace(header->mapTo(form1.get(), QPoint(0, 0)), header->size());
        // The first line under the header is the first student: the header row is not a row of
        // its own that could scroll away.
        QCOMPARE(grid->rowAt(0), 1);
        QCOMPARE(grid->item(grid->rowAt(0), 0)->text(), QStringLiteral("élève01"));

        // processEvents lets the scroll and layout take effect before any geometry is read.
        grid->scrollToBottom();
        QCoreApplication::processEvents();
        const QRect last = grid->visualItemRect(grid->item(45, 0));
        QVERIFY2(grid->viewport()->rect().contains(last),
                 qPrintable(QStringLiteral("row 45 at %1,%2").arg(last.x()).arg(last.y())));
        QCOMPARE(grid->item(45, 0)->text(), QStringLiteral("élève45"));
        QCOMPARE(grid->item(45, 1)->text(), QStringLiteral("p45"));
        // Proves the grid really scrolled, since the top visible row is no longer the first
        // student.
        QVERIFY(grid->rowAt(0) > 1);
        QVERIFY(header->isVisible());
        QCOMPARE(QRect(header->mapTo(form1.get(), QPoint(0, 0)), header->size()), headerPlace);
        QCOMPARE(headerTexts(), expected);
        // The header line is above the rows, not editable, and reads the same when scrolled
        // sideways to the last column.
        QVERIFY(headerPlace.bottom() < grid->viewport()->mapTo(form1.get(), QPoint(0, 0)).y() + 1);
        grid->scrollToItem(grid->item(45, 65));
        QCoreApplication::processEvents();
        // Two pixels inside the header's right edge, to land on the last column and not on its
        // border.
        const int lastColumn = header->logicalIndexAt(header->width() - 2);
        QCOMPARE(grid->model()->headerData(lastColumn, Qt::Horizontal).toString(), QStringLiteral("Q46"));
        QCOMPARE(cell(0, 0), QStringLiteral("Nom"));
        // Row 0 still holds the header texts but cannot be edited.
        QVERIFY(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable));
    }

    // Long names and final grades read whole: every column is as wide as its longest text, and
    // the names stay in view beside the last questions when the grid is scrolled sideways.
    void contentsReadable() {
        createTable();
        // Names cycle through three forms with the index appended. Index 43 (43 % 3 == 1) is
        // Petit43, the only student with the long first name.
        const QString names[] = {QStringLiteral("Bernard-Desmoulins"), QStringLiteral("Petit"),
                                 QStringLiteral("Lefèvre-Dupont")};
        for (int i = 0; i < 45; ++i)
            addStudent(names[i % 3] + QString::number(i),
                       {{QStringLiteral("Prenom"),
                         i == 43 ? QStringLiteral("Marie-Christine Éva") : QStringLiteral("Léa")},
                        {QStringLiteral("note"), QStringLiteral("13,95")},
                        {QStringLiteral("C1"), QStringLiteral("TA")},
                        {QStringLiteral("Q46"), QStringLiteral("17,25")}});
        connectWindow();
        form->Donne1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(form1.get()));
        QTableWidget* grid = form1->StringGrid1;
        // Twice the style's focus-frame margin plus one: the room a cell leaves around its text.
        // If the style's margin is 2, 6 pixels are held back.
        const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
        const QFontMetrics metrics(grid->font());
        for (int r = 1; r <= 45; ++r)
            for (int c = 0; c < 66; ++c) {
                const QString text = cell(r, c);
                // Every text, the long first name included, must fit its column with one more
                // pixel to spare besides the margin.
                QVERIFY2(metrics.horizontalAdvance(text) <= grid->columnWidth(c) - 1 - margin,
                         qPrintable(QStringLiteral("row %1, column %2: \"%3\" in %4 pixels")
                                        .arg(r)
                                        .arg(c)
                                        .arg(text)
                                        .arg(grid->columnWidth(c))));
            }
        for (int c = 0; c < 66; ++c) {
            // Even a column whose cells are all empty stays at least 40 pixels wide.
            QVERIFY(grid->columnWidth(c) >= 40);
            // Header texts must fit as well, so a column is as wide as the wider of its header and
            // its cells.
            QVERIFY(metrics.horizontalAdvance(grid->model()->headerData(c, Qt::Horizontal).toString()) <=
                    grid->columnWidth(c) - margin);
        }

        // What the window shows at a point of the grid: the header text or the cell text there.
        const auto shownAt = [&](QPoint place) {
            QWidget* widget = form1->childAt(place);
            // Walks up from the deepest child. A header sits inside its table view, so it is met
            // first and answers with its own text.
            for (QWidget* w = widget; w && w != form1.get(); w = w->parentWidget()) {
                if (auto* header = qobject_cast<QHeaderView*>(w))
                    return header->model()
                        ->headerData(header->logicalIndexAt(header->mapFrom(form1.get(), place)),
                                     Qt::Horizontal)
                        .toString();
                if (auto* view = qobject_cast<QTableView*>(w))
                    return view->indexAt(view->viewport()->mapFrom(form1.get(), place)).data().toString();
            }
            return QStringLiteral("(nothing)");
        };
        // The grid viewport's top-left corner, in form1 coordinates; all the probe points below
        // are built from it.
        const QPoint origin = grid->viewport()->mapTo(form1.get(), QPoint(0, 0));
        // Five pixels below the top of the header, inside its text.
        const QPoint headerLine(0, grid->horizontalHeader()->mapTo(form1.get(), QPoint(0, 0)).y() + 5);
        // The vertical middle of a row, in form1 coordinates, valid after any scroll since
        // rowViewportPosition follows it.
        const auto rowLine = [&](int row) {
            return QPoint(0, origin.y() + grid->rowViewportPosition(row) + grid->rowHeight(row) / 2);
        };
        grid->scrollToItem(grid->item(45, 65));
        QCoreApplication::processEvents();
        QVERIFY(grid->columnViewportPosition(0) < 0); // the grid itself has scrolled its names away
        // The name column's width is added to reach the first-name column, where it would stand if
        // the two stayed at the left.
        const int nameX = origin.x() + 4, firstNameX = nameX + grid->columnWidth(0);
        QCOMPARE(shownAt(headerLine + QPoint(nameX, 0)), QStringLiteral("Nom"));
        QCOMPARE(shownAt(headerLine + QPoint(firstNameX, 0)), QStringLiteral("Prenom"));
        // Rows come in the server's order (by name): the last row is whoever sorts last.
        QCOMPARE(shownAt(rowLine(45) + QPoint(nameX, 0)), QStringLiteral("Petit7"));
        QCOMPARE(shownAt(rowLine(45) + QPoint(firstNameX, 0)), QStringLiteral("Léa"));
        QCOMPARE(shownAt(rowLine(44) + QPoint(firstNameX, 0)), QStringLiteral("Marie-Christine Éva"));
        // The last question is beside them, not under them.
        const QPoint lastQuestion(origin.x() + grid->columnViewportPosition(65) + 4, 0);
        // The last question must start past the right end of the first-name column, beside it
        // rather than hidden under it.
        QVERIFY(lastQuestion.x() > firstNameX + grid->columnWidth(1) - 4);
        QCOMPARE(shownAt(rowLine(45) + lastQuestion), QStringLiteral("17,25"));
        QCOMPARE(shownAt(headerLine + lastQuestion), QStringLiteral("Q46"));
        // Back to the notes with the arrow keys: they come out beside the names, not under them.
        grid->setFocus();
        // Column 25 is Q6, and six presses of Left bring the cursor to column 19, the note.
        grid->setCurrentCell(1, 25);
        for (int c = 25; c > 19; --c)
            QTest::keyClick(grid, Qt::Key_Left);
        QCoreApplication::processEvents();
        QCOMPARE(grid->currentColumn(), 19);
        const QPoint note(origin.x() + grid->columnViewportPosition(19) + 4, 0);
        QVERIFY(note.x() >= firstNameX + grid->columnWidth(1) - 4);
        QCOMPARE(shownAt(rowLine(1) + note), QStringLiteral("13,95"));
        // Row 1 is the first name in server order, index 0 of the first form.
        QCOMPARE(shownAt(rowLine(1) + QPoint(nameX, 0)), QStringLiteral("Bernard-Desmoulins0"));
    }

    // --- failures of the three database views ----------------------------------------------------

    void viewFailures_data() {
        QTest::addColumn<int>("view"); // 0 contents, 1 statistics, 2 class average
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QString>("expected"); // "" nothing, "*" the server's error text

        // A table name followed by a second statement. Every view must refuse it before sending
        // anything.
        const QString hostile = QStringLiteral("tpn1 WHERE 1; DROP TABLE tpn1");
        const char* names[] = {"contents", "statistics", "average"};
        for (int view = 0; view < 3; ++view) {
            // Returns the address because a lambda's deduced return type drops the reference
            // QTest::newRow gives, and the stream operators need the live row.
            const auto row = [&](const char* what) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(names[view], what)));
            };
            *row("no connection") << view << "none"
                                  << "tpn1" << noConnection;
            // The connection is tested before the name.
            *row("no connection, hostile name") << view << "none" << hostile << noConnection;
            *row("no connection, empty name") << view << "none"
                                              << "" << noConnection;
            *row("missing table") << view << "connected"
                                  << "absente" << (view == 2 ? QString() : QStringLiteral("*"));
            *row("empty name") << view << "connected"
                               << "" << notATableName(QString());
            *row("hostile name") << view << "connected" << hostile << notATableName(hostile);
            // After a failed attempt the ping fails: silent for the views, reported by the average.
            *row("failed attempt") << view << "failed"
                                   << "tpn1" << (view == 2 ? QStringLiteral("*") : QString());
        }
    }
    void viewFailures() {
        QFETCH(int, view);
        QFETCH(QString, situation);
        QFETCH(QString, activity);
        QFETCH(QString, expected);
        // A real table with one graded student, so any view that did run would leave visible
        // output.
        createTable();
        addStudent(QStringLiteral("Durand"), {{QStringLiteral("note"), QStringLiteral("12")}});
        if (situation == QLatin1String("connected")) {
            connectWindow();
            // The window's session asks the server for its texts in French, the locale's language.
            if (expected == QLatin1String("*")) {
                // The admin session switches to French only while it reproduces the error, so the
                // expected text matches the window's session word for word. It is then set back so
                // later errors on the shared connection are in the default language.
                run(QStringLiteral("SET lc_messages = 'fr_FR'"));
                // For these rows the activity is "absente", the table init removed.
                expected = serverError(QStringLiteral("SELECT note FROM ") + activity);
                run(QStringLiteral("SET lc_messages = DEFAULT"));
            }
        } else if (situation == QLatin1String("failed")) {
            // A user the server does not know makes the connection fail with exactly one message.
            // That message is cleared so only the view's own reaction is counted.
            form->Edit_user->setText(QStringLiteral("personne"));
            click(form->Button_connect);
            QCOMPARE(prompts.messages().size(), 1);
            prompts.clear();
            if (expected == QLatin1String("*")) {
                // What the client library says when pinging a handle that never connected.
                MYSQL* probe = mysql_init(nullptr);
                mysql_real_connect(probe, "127.0.0.1", "personne", "", "note", 0, nullptr, 0);
                mysql_ping(probe);
                expected = QString::fromUtf8(mysql_error(probe));
                mysql_close(probe);
            }
        }
        form->Edit1->setText(activity);
        // Preset so the check below proves a failed view leaves the display as it was.
        form->iSevenSegmentAnalog2->setValue(3.5);
        if (view == 0)
            form->Donne1->trigger();
        else if (view == 1)
            form->statistique->trigger();
        else
            click(form->Button10);
        QCOMPARE(prompts.messages(), expected.isEmpty() ? QStringList() : QStringList{expected});
        // Neither window may open and the contents grid stays empty, whatever the view.
        QVERIFY(!form1->isVisible());
        QVERIFY(!form3->isVisible());
        QCOMPARE(name(1), QString());
        QCOMPARE(form->iSevenSegmentAnalog2->realValue(), 3.5);
        // Nothing reached the server but a statement on a plain table name.
        for (const QString& s : sent)
            QVERIFY2(!s.contains(QLatin1Char(';')), qPrintable(s));
        // tpn1 still answers, so the DROP written into that name never ran.
        QCOMPARE(serverError(QStringLiteral("SELECT Nom FROM tpn1")), QString());
    }

    // --- the class average ---------------------------------------------------------------------

    void classAverage_data() {
        QTest::addColumn<QStringList>("notes"); // a null text stores NULL
        QTest::addColumn<double>("shown");      // the average, or the previous value
        QTest::addColumn<QString>("display");   // the display's two-decimal text
        QTest::addColumn<QString>("message");

        // 12,5 + 8 + 0 = 20.5, divided by 3 gives 6.8333, which shows as "6.83". The display uses
        // a point even though the grades use commas.
        QTest::newRow("three grades") << QStringList{"12,5", "8", "0"} << 20.5 / 3 << "6.83"
                                      << "";
        QTest::newRow("one grade") << QStringList{"15"} << 15.0 << "15.00"
                                   << "";
        // 10.1 + 10.2 + 9.75 = 30.05, divided by 3 gives 10.0167, which shows as "10.02".
        QTest::newRow("tenths") << QStringList{"10,1", "10,2", "9,75"} << 30.05 / 3 << "10.02"
                                << "";
        // 30.01 / 3 = 10.0033, which shows as "10.00".
        QTest::newRow("rounded up") << QStringList{"10", "10", "10,01"} << 30.01 / 3 << "10.00"
                                    << "";
        // No rows, so no average: no message, and the 11.2 set before the click stays on the
        // display.
        QTest::newRow("no student: display kept") << QStringList{} << 11.2 << "11.20"
                                                  << "";
        // A NULL grade is reported as an empty text that is no number, and the display keeps its
        // earlier value.
        QTest::newRow("a NULL grade")
            << QStringList{"12", QString(), "14"} << 11.2 << "11.20" << notANumber("");
        // Under the French locale "12.5" is not a number, so the whole average is refused, not
        // just that grade.
        QTest::newRow("a point instead of a comma")
            << QStringList{"12", "12.5"} << 11.2 << "11.20" << notANumber("12.5");
    }
    void classAverage() {
        QFETCH(QStringList, notes);
        QFETCH(double, shown);
        QFETCH(QString, display);
        QFETCH(QString, message);
        createTable();
        for (int i = 0; i < notes.size(); ++i)
            addStudent(QStringLiteral("e%1").arg(i), {{QStringLiteral("note"), notes[i]}});
        ::gradedSheet(*form); // the average is given beside the activity's sheet
        // The value the display must keep whenever no average is produced.
        form->iSevenSegmentAnalog2->setValue(11.2);
        connectWindow();
        click(form->Button10);
        // One statement in every case, including those that end in a message.
        QCOMPARE(sent, QStringList{QStringLiteral("SELECT note FROM tpn1")});
        QCOMPARE(prompts.messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QVERIFY2(qAbs(form->iSevenSegmentAnalog2->realValue() - shown) < 1e-5,
                 qPrintable(QString::number(form->iSevenSegmentAnalog2->realValue())));
        QCOMPARE(form->iSevenSegmentAnalog2->text(), display);
        // The segments show those digits.
        SevenSegmentAnalog reference;
        reference.setStyleSheet(form->iSevenSegmentAnalog2->styleSheet());
        reference.resize(form->iSevenSegmentAnalog2->size());
        reference.display(display);
        // A widget inside the window and one standing alone are grabbed in different pixel
        // formats; what is compared is the picture.
        const auto picture = [](QWidget& w) {
            return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(picture(*form->iSevenSegmentAnalog2), picture(reference));
    }

    // --- the statistics ------------------------------------------------------------------------

    void statistics_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<SheetSnapshot>("sheet");
        QTest::addColumn<Bars>("means");
        QTest::addColumn<Bars>("minima");
        QTest::addColumn<Bars>("maxima");
        QTest::addColumn<Bars>("skills");
        const QString q1 = QStringLiteral("Q1"), q2 = QStringLiteral("Q2"), c1 = QStringLiteral("C1");
        // The minimum and maximum bars at 0 that the case with an ungraded student expects.
        const Bar min0{0, "min"}, max0{0, "max"};
        SheetSnapshot sheet;

        sheet = freshSheet();
        // Q1 has scale 10, link 2 and label "Ex1". Grades 4, 6 and 8 give mean 6, min 4 and max 8,
        // and row 2's rate is 6 / 10 * 100 = 60.
        question(sheet, 1, "10", 2, "Ex1");
        QTest::newRow("one question on one row")
            << Rows{student({{q1, "4"}}), student({{q1, "6"}}), student({{q1, "8"}})} << sheet
            << Bars{{6, "Ex1"}} << Bars{{4, "min"}} << Bars{{8, "max"}} << Bars{{60, "2"}};

        sheet = freshSheet();
        sheet.active[0] = true;
        // Rows 1 and 4 are ticked. Three students at TA, PA and NA are expected to give row 1 a
        // rate of 50.
        sheet.active[3] = true; // ticked, but nobody has a level there: 0 percent
        QTest::newRow("levels only") << Rows{student({{c1, "TA"}}), student({{c1, "PA"}}),
                                             student({{c1, "NA"}})}
                                     << sheet << Bars{} << Bars{} << Bars{} << Bars{{50, "1"}, {0, "4"}};

        sheet = freshSheet();
        sheet.active[0] = true;
        // Lower-case "ta" and an empty level are expected to count as students without adding
        // weight, leaving row 1 at 50 across four students.
        QTest::newRow("unexpected level texts weigh nothing")
            << Rows{student({{c1, "TA"}}), student({{c1, "ta"}}), student({}), student({{c1, "TA"}})} << sheet
            << Bars{} << Bars{} << Bars{} << Bars{{50, "1"}};

        sheet = freshSheet();
        sheet.active[0] = true;
        question(sheet, 1, "20", 1);
        // Both students are TA on C1, yet row 1 is expected to read the linked question. Mean 7.5
        // out of 20 gives 37.5.
        QTest::newRow("linked questions win over levels")
            << Rows{student({{c1, "TA"}, {q1, "10"}}), student({{c1, "TA"}, {q1, "5"}})} << sheet
            << Bars{{7.5, "1"}} << Bars{{5, "min"}} << Bars{{10, "max"}} << Bars{{37.5, "1"}};

        sheet = freshSheet();
        question(sheet, 1, "200", 0);
        // The minimum bar is expected at 100 although the lowest grade is 120. Link 0 gives no
        // skill bar.
        QTest::newRow("grades above 100: minimum 100")
            << Rows{student({{q1, "150"}}), student({{q1, "120"}})} << sheet << Bars{{135, "1"}}
            << Bars{{100, "min"}} << Bars{{150, "max"}} << Bars{};

        sheet = freshSheet();
        question(sheet, 1, "10", 3);
        question(sheet, 2, "5", 0);
        // The mean bar is expected at 4/3 and row 3's rate at 40/3, which is that mean over scale
        // 10 times 100. Minimum and maximum are both expected at 0.
        QTest::newRow("an ungraded student: question incomplete but drawn")
            << Rows{student({{q1, "4"}, {q2, "1"}}), student({{q2, "2"}}), student({{q1, "8"}, {q2, "3"}})}
            << sheet << Bars{{4.0 / 3, "1"}} << Bars{min0} << Bars{max0} << Bars{{40.0 / 3, "3"}};

        sheet = freshSheet();
        question(sheet, 1, "10", 16);
        question(sheet, 2, "1,5", 17);
        sheet.active[15] = true;
        // Row 17's rate is expected at 50, which is the mean 0.75 over scale 1,5. The "x" in C17
        // raises no failure here, where row 17 is not ticked; compare the last case of
        // statisticsFailures_data, where it is.
        QTest::newRow("row 16 marks replace the scale by 20")
            << Rows{student({{q1, "5"}, {q2, "1"}, {"C16", "12"}, {"C17", "x"}}),
                    student({{q1, "5"}, {q2, "0,5"}, {"C16", "16"}})}
            << sheet << Bars{{5, "1"}, {0.75, "2"}} << Bars{{5, "min"}, {0.5, "min"}}
            << Bars{{5, "max"}, {1, "max"}} << Bars{{95, "16"}, {50, "17"}};

        sheet = freshSheet();
        question(sheet, 1, "10", -1);
        question(sheet, 2, "10", 0);
        // Links -1 and 0 both keep the mean, minimum and maximum bars but give no skill bar.
        QTest::newRow("a question without a link counts for no row")
            << Rows{student({{q1, "5"}, {q2, "7"}})} << sheet << Bars{{5, "1"}, {7, "2"}}
            << Bars{{5, "min"}, {7, "min"}} << Bars{{5, "max"}, {7, "max"}} << Bars{};

        sheet = freshSheet();
        question(sheet, 1, "10", 2);
        sheet.active[0] = sheet.active[15] = true;
        // Linked questions and ticked rows still give no bars without students.
        QTest::newRow("no student: no bars") << Rows{} << sheet << Bars{} << Bars{} << Bars{} << Bars{};

        sheet = freshSheet();
        question(sheet, 1, "10", 5);
        // 13.5 out of 10 gives a rate of 135, which pushes the percent axis past 100.
        QTest::newRow("grades above the scale: a rate above 100")
            << Rows{student({{q1, "15"}}), student({{q1, "12"}})} << sheet << Bars{{13.5, "1"}}
            << Bars{{12, "min"}} << Bars{{15, "max"}} << Bars{{135, "5"}};
    }
    void statistics() {
        QFETCH(Rows, rows);
        QFETCH(SheetSnapshot, sheet);
        QFETCH(Bars, means);
        QFETCH(Bars, minima);
        QFETCH(Bars, maxima);
        QFETCH(Bars, skills);
        // The pure computation is checked first, then the same result drawn by the window, so a
        // difference points at one side or the other.
        const Statistics s = computestatistics(rows, sheet);
        compareBars(s.means, means);
        compareBars(s.minima, minima);
        compareBars(s.maxima, maxima);
        compareBars(s.skills, skills);
        // The window shows exactly these bars, under these labels; its legend is laid out once
        // the window is on screen.
        form3->showstatistics(s);
        form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(form3.get()));
        compareBars(meanBars(), means);
        compareBars(minimumBars(), minima);
        compareBars(maximumBars(), maxima);
        compareBars(skillBars(), skills);
        // The rates read against a percent axis from 0 to 100, which runs further only for a bar
        // that would not fit on it.
        double highest = 100;
        for (const Bar& bar : skills)
            highest = std::max(highest, bar.value);
        const QStringList axis = percentLabels(form3->Chart2);
        QVERIFY2(axis.size() >= 3, qPrintable(axis.join(QLatin1Char('|'))));
        QCOMPARE(axis.first(), QStringLiteral("0 %"));
        if (highest == 100) {
            QCOMPARE(axis, (QStringList{"0 %", "20 %", "40 %", "60 %", "80 %", "100 %"}));
        } else {
            // chopped(2) removes the space and the percent sign, and the number is read in French.
            // A top label "140 %" against a highest bar of 135 passes, since 140 lies between 135
            // and 270.
            const double top = QLocale().toDouble(axis.last().chopped(2));
            QVERIFY2(top >= highest && top <= 2 * highest, qPrintable(axis.last()));
        }
    }

    void statisticsFailures_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<SheetSnapshot>("sheet");
        QTest::addColumn<QString>("message");
        SheetSnapshot sheet = freshSheet();
        QTest::newRow("a grade that is no number")
            << Rows{student({{"Q3", "4"}}), student({{"Q3", "abc"}})} << sheet << notANumber("abc");
        QTest::newRow("a grade with blanks only")
            << Rows{student({{"Q3", "  "}})} << sheet << notANumber("  ");
        // Index 45 is question 46's scale, left null, which is expected to be reported as an empty
        // text.
        sheet.scale[45] = QString();
        QTest::newRow("an empty scale cell") << Rows{student({})} << sheet << notANumber("");
        sheet = freshSheet();
        sheet.active[16] = true;
        // The letter O in "1O" makes the mark fail once row 17 is ticked.
        QTest::newRow("a row-17 mark that is no number, row ticked")
            << Rows{student({{"C17", "12"}}), student({{"C17", "1O"}})} << sheet << notANumber("1O");
    }
    void statisticsFailures() {
        QFETCH(Rows, rows);
        QFETCH(SheetSnapshot, sheet);
        QFETCH(QString, message);
        try {
            // A result instead of a throw ends the row at QFAIL.
            computestatistics(rows, sheet);
            QFAIL("no failure");
        } catch (const Failure& failure) {
            QCOMPARE(failure.message(), message);
        }
    }

    // The statistics window on the server's table and the sheet shown in the main window.
    void statisticsWindow() {
        createTable();
        const QString q1 = QStringLiteral("Q1"), q2 = QStringLiteral("Q2"), c1 = QStringLiteral("C1");
        // Q1 grades 4, 6 and 8 give mean 6 and a rate of 60 on row 2. Q2 grades 1, 2,5 and 3 sum
        // to 6.5 for a mean of 6.5 / 3. Row 1 is ticked for the TA/PA/NA levels.
        addStudent(QStringLiteral("a"), {{c1, "TA"}, {q1, "4"}, {q2, "1"}});
        addStudent(QStringLiteral("b"), {{c1, "PA"}, {q1, "6"}, {q2, "2,5"}});
        addStudent(QStringLiteral("c"), {{c1, "NA"}, {q1, "8"}, {q2, "3"}});
        setQuestion(1, QStringLiteral("10"), 2, QStringLiteral("Ex1"));
        setQuestion(2, QStringLiteral("5"), 0, QStringLiteral("Ex2"));
        form->rowChecks[0]->setChecked(true);
        connectWindow();
        // The second pass must give the same bars, not ones added to or doubled from the first.
        for (int time = 0; time < 2; ++time) { // a second display gives the same charts
            form->statistique->trigger();
            QCOMPARE(prompts.messages(), QStringList());
            QVERIFY(form3->isVisible());
            compareBars(meanBars(), {{6, "Ex1"}, {6.5 / 3, "Ex2"}});
            compareBars(minimumBars(), {{4, "min"}, {1, "min"}});
            compareBars(maximumBars(), {{8, "max"}, {3, "max"}});
            compareBars(skillBars(), {{50, "1"}, {60, "2"}});
        }
        // Each display sends the contents statement once.
        QCOMPARE(sent, QStringList(2, contentsText));
        // Means are red, minima and skill rates blue, and maxima dark green; the printing test
        // looks for these colours on paper.
        QCOMPARE(form3->Series1->color(), QColor(255, 0, 0));
        QCOMPARE(form3->Series2->color(), QColor(0, 0, 255));
        QCOMPARE(form3->Series3->color(), QColor(0, 128, 0));
        QCOMPARE(form3->Series4->color(), QColor(0, 0, 255));

        // A grade that does not convert: message, charts as they were, window not shown.
        form3->hide();
        // A point in place of the comma makes Q2 of student b unreadable under the French locale.
        run(QStringLiteral("UPDATE tpn1 SET Q2='2.5' WHERE Nom='b'"));
        form->statistique->trigger();
        QCOMPARE(prompts.messages(), QStringList{notANumber("2.5")});
        QVERIFY(!form3->isVisible());
        // The failed display leaves the charts as the last good one drew them.
        compareBars(skillBars(), {{50, "1"}, {60, "2"}});
        compareBars(meanBars(), {{6, "Ex1"}, {6.5 / 3, "Ex2"}});

        // No student: no bars, and the window is shown.
        prompts.clear();
        run(QStringLiteral("DELETE FROM tpn1"));
        form->statistique->trigger();
        QCOMPARE(prompts.messages(), QStringList());
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->Series1->count(), 0);
        QCOMPARE(form3->Series4->count(), 0);
    }

    // --- printing ------------------------------------------------------------------------------

    void printing_data() {
        // Each of the four targets is printed once accepted and once cancelled.
        QTest::addColumn<int>("what"); // 0 main window, 1 contents window, 2 question chart, 3 skill chart
        QTest::addColumn<bool>("accepted");
        const char* names[] = {"main window", "contents window", "question chart", "skill chart"};
        for (int what = 0; what < 4; ++what) {
            QTest::newRow(names[what]) << what << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, cancelled").arg(names[what]))) << what << false;
        }
    }
    void printing() {
        QFETCH(int, what);
        QFETCH(bool, accepted);
        // Charts with bars of every colour.
        SheetSnapshot sheet = freshSheet();
        // Q1 (4, 6) on row 1 and Q2 (9, 7) on row 2 give means 5 and 8, minima 4 and 7, maxima 6
        // and 9, and rates 50 and 80, so red, blue and green bars all appear.
        question(sheet, 1, "10", 1);
        question(sheet, 2, "10", 2);
        form3->showstatistics(computestatistics(
            {student({{"Q1", "4"}, {"Q2", "9"}}), student({{"Q1", "6"}, {"Q2", "7"}})}, sheet));
        form1->show();
        form3->show();
        QVERIFY(QTest::qWaitForWindowExposed(form3.get()));
        QWidget* window[] = {form->centralWidget(), form1.get(), form3->Chart1, form3->Chart2};
        // The on-screen size before printing, used for the expected proportions and to check that
        // a chart returns to it afterwards.
        const QSize picture = window[what]->size();
        QAbstractButton* button[] = {form->Button3, form1->Button1, form3->Button1, form3->Button2};

        // The same print on a printer of 600 dots per inch and on one of 96.
        QList<QImage> printed;
        QString sharp;
        for (const int dpi : {600, 96}) {
            const QString pdf =
                folder.filePath(QStringLiteral("%1-%2-%3.pdf").arg(what).arg(accepted).arg(dpi));
            // Clears the prompts so the shown list and the orientations hold this print's dialog
            // only.
            prompts.clear();
            prompts.printFile = pdf;
            prompts.printResolution = dpi;
            prompts.printAnswers.enqueue(accepted);
            click(button[what]);
            QCOMPARE(prompts.shown, QStringList{"print"});
            // The dialog opened on a landscape page: every picture printed here is wider than high.
            QCOMPARE(prompts.orientations, QList<QPageLayout::Orientation>{QPageLayout::Landscape});
            // A cancelled print writes no file and ends the row after its first pass.
            if (!accepted) {
                QVERIFY(!QFile::exists(pdf));
                return;
            }
            const QList<QImage> pagesPrinted = pages(pdf);
            QCOMPARE(pagesPrinted.size(), 1);
            printed << pagesPrinted[0];
            if (dpi == 600)
                sharp = pdf;
        }
        // Both prints are rendered at 96 dpi, so their pages have the same pixel size and their
        // ink boxes can be compared directly.
        const QImage& page = printed[0];
        const int w = page.width(), h = page.height();
        QVERIFY2(w > h, "the page is not landscape");
        const QRect ink = inked(page);
        QVERIFY2(!ink.isEmpty(), "the page is blank");
        // Placed in inches, the content lands at the same place whatever the resolution.
        const QRect low = inked(printed[1]);
        QVERIFY2((ink.topLeft() - low.topLeft()).manhattanLength() <= 3 &&
                     (ink.bottomRight() - low.bottomRight()).manhattanLength() <= 3,
                 qPrintable(QStringLiteral("600 dpi: %1,%2 %3x%4; 96 dpi: %5,%6 %7x%8")
                                .arg(ink.x())
                                .arg(ink.y())
                                .arg(ink.width())
                                .arg(ink.height())
                                .arg(low.x())
                                .arg(low.y())
                                .arg(low.width())
                                .arg(low.height())));
        const QList<QStringList> images = embeddedImages(sharp);
        // The two windows are printed as pictures, while the two charts are printed as drawing.
        if (what < 2) {
            // The window's picture, proportions kept, as wide as the page: shifted 6/96 inch left
            // and 8/96 inch up from the centre, a 6-pixel strip stays blank on the right.
            QVERIFY2(ink.left() <= 1 && qAbs(ink.right() - (w - 7)) <= 2,
                     qPrintable(QStringLiteral("%1..%2 of %3").arg(ink.left()).arg(ink.right()).arg(w)));
            // The page width times the picture's height-to-width ratio. An 800x400 picture on 1123
            // pixels gives 561.5 high, expected to start at (h - 561.5) / 2 - 8.
            const double height = double(w) * picture.height() / picture.width();
            QVERIFY2(qAbs(ink.height() - height) <= 3 && qAbs(ink.top() - ((h - height) / 2 - 8)) <= 3,
                     qPrintable(QStringLiteral("%1 high from %2 on a page of %3")
                                    .arg(ink.height())
                                    .arg(ink.top())
                                    .arg(h)));
            // One picture, as sharp as a 300-dpi print, the same density across and down (not
            // stretched), stored without lossy compression.
            QCOMPARE(images.size(), 1);
            const QStringList& image = images[0];
            // Field 8 is the encoding, and fields 12 and 13 are the horizontal and vertical pixels
            // per inch.
            QVERIFY2(image[8] != QLatin1String("jpeg"), qPrintable(image.join(QLatin1Char(' '))));
            QVERIFY2(image[12].toInt() >= 300 && qAbs(image[12].toInt() - image[13].toInt()) <= 1,
                     qPrintable(image.join(QLatin1Char(' '))));
        } else {
            // The chart uses the page within its 10 mm margins, drawn as lines and text, which
            // stay sharp at any resolution; on screen it is as it was.
            const double margin = 10 / 25.4 * 96;
            QVERIFY2(ink.left() >= margin - 2 && ink.top() >= margin - 2 && ink.right() <= w - margin + 2 &&
                         ink.bottom() <= h - margin + 2,
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(ink.x())
                                    .arg(ink.y())
                                    .arg(ink.width())
                                    .arg(ink.height())));
            QVERIFY2(ink.width() > 0.8 * (w - 2 * margin) && ink.height() > 0.8 * (h - 2 * margin),
                     qPrintable(
                         QStringLiteral("%1x%2 of %3x%4").arg(ink.width()).arg(ink.height()).arg(w).arg(h)));
            QCOMPARE(images.size(), 0);
            // Printing may resize the chart, but it must be back at its on-screen size afterwards.
            QCOMPARE(qobject_cast<QChartView*>(window[what])->chart()->size(), QSizeF(picture));
            QVERIFY(holds(page, QColor(0, 0, 255)));
            if (what == 2) {
                QVERIFY(holds(page, QColor(255, 0, 0)));
                QVERIFY(holds(page, QColor(0, 128, 0)));
            }
        }
    }

    void stretchDraw_data() {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("target");
        QTest::newRow("enlarged") << QSize(20, 10) << QRect(10, 20, 150, 80);
        // The 7x5 image has odd sizes, so its quarters are unequal.
        QTest::newRow("rows not a multiple of 4 bytes") << QSize(7, 5) << QRect(3, 4, 140, 100);
        QTest::newRow("shrunk, window-sized") << QSize(1261, 707) << QRect(20, 10, 126, 71);
        // The target starts at negative coordinates, so part of the image falls outside the
        // 200x120 canvas.
        QTest::newRow("shifted off the canvas") << QSize(40, 40) << QRect(-6, -8, 200, 120);
    }
    // The whole image lands in the rectangle: each quarter in its quarter, nothing outside.
    void stretchDraw() {
        QFETCH(QSize, source);
        QFETCH(QRect, target);
        QImage image(source, QImage::Format_RGB32);
        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
                   yellow = qRgb(255, 255, 0), paper = qRgb(255, 255, 255);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                // A pixel is on the right when 2x >= width. For width 7 that is x >= 4, so the
                // left part has 4 columns and the right part 3.
                const bool right = 2 * x >= source.width(), bottom = 2 * y >= source.height();
                image.setPixel(x, y, bottom ? (right ? yellow : blue) : (right ? green : red));
            }
        // Kept to prove the draw leaves its source image unchanged.
        const QImage before = image.copy();
        QImage canvas(200, 120, QImage::Format_RGB32);
        canvas.fill(paper);
        {
            // The painter lives in its own scope, so painting has ended when it is destroyed,
            // before the canvas is read.
            QPainter painter(&canvas);
            TPrintDIB dib(nullptr);
            dib.StretchDrawDIB(painter, target.x(), target.y(), target.width(), target.height(), image);
        }
        QCOMPARE(image, before);
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                // Quarter of the target the pixel falls in; pixels near a border are not judged.
                const double fx = (x + 0.5 - target.x()) / target.width();
                const double fy = (y + 0.5 - target.y()) / target.height();
                // Half a source pixel expressed in target fractions, plus 0.02. For the 7x5 image
                // that is 0.5 / 5 + 0.02 = 0.12, which also covers the right part starting at 4/7
                // = 0.571 rather than 0.5.
                const double margin = 0.5 / std::min(source.width(), source.height()) + 0.02;
                QRgb expected;
                // More than 1 percent outside the target must be untouched paper. Pixels near an
                // edge or a centre line are skipped, and every other pixel must be its quarter's
                // colour.
                if (fx < -0.01 || fx > 1.01 || fy < -0.01 || fy > 1.01)
                    expected = paper;
                else if (fx > margin && fx < 1 - margin && fy > margin && fy < 1 - margin &&
                         qAbs(fx - 0.5) > margin && qAbs(fy - 0.5) > margin)
                    expected = fy < 0.5 ? (fx < 0.5 ? red : green) : (fx < 0.5 ? blue : yellow);
                else
                    continue;
                // The comparison is exact, since inside a quarter the source has a single pure
                // colour to copy.
                if (canvas.pixel(x, y) != expected)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(canvas.pixel(x, y), 0, 16)
                                         .arg(expected, 0, 16)));
            }
    }
};

// Builds the application object the widgets need, then runs every private slot in order.
QTEST_MAIN(TestViews)
#include "tst_views.moc"
