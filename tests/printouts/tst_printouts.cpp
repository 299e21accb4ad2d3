// The class list printed from the contents window and one student's sheet printed from the main
// window, against a real MariaDB server started for the test run: the print dialog's printer writes
// a PDF, whose text is read back with pdftotext and whose pages are counted with pdfinfo.
#include "app/instruments.h"
#include "app/tform2.h"
#include "db/report.h"
#include "db/statements.h"
#include "formdriving.h"
#include "scriptedprompts.h"
#include "testserver.h"
#include "views/studentreport.h"
#include "views/tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a poppler tool and returns its standard output; empty (with a warning) when it fails.
QByteArray poppler(const QString& tool, const QStringList& args) {
    QProcess process;
    process.start(tool, args);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << tool << args << process.readAllStandardError();
        return QByteArray();
    }
    return process.readAllStandardOutput();
}

// The text of every page, as pdftotext lays it out.
QStringList pageTexts(const QString& pdf) {
    const QString text = QString::fromUtf8(
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}));
    QStringList pages = text.split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// What pdfinfo says of the file: "Pages", "Page size"...
QString info(const QString& pdf, const QString& field) {
    const QString text = QString::fromUtf8(poppler(QStringLiteral("pdfinfo"), {pdf}));
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(field) +
                                      QStringLiteral(":\\s*(.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(text).captured(1).trimmed();
}

// How many pictures the PDF holds (pdfimages lists them under two lines of heading).
int pictures(const QString& pdf) {
    const QString list =
        QString::fromUtf8(poppler(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}));
    return static_cast<int>(list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()) - 2;
}

// The scripted prompts, with the orientation and page size the print dialog opened on.
struct PrintingPrompts : ScriptedPrompts {
    QList<QPageLayout::Orientation> orientations;
    QList<QPageSize::PageSizeId> sizes;
    bool print(QPrinter& printer) override {
        orientations << printer.pageLayout().orientation();
        sizes << printer.pageLayout().pageSize().id();
        return ScriptedPrompts::print(printer);
    }
};

// The columns after the names, as the contents grid heads them.
QStringList dataColumns() {
    QStringList columns;
    for (int k = 1; k <= skillRows; ++k)
        columns << QStringLiteral("C%1").arg(k);
    columns << QStringLiteral("Note");
    for (int n = 1; n <= questionCount; ++n)
        columns << QStringLiteral("Q%1").arg(n);
    return columns;
}

// Student i of a class: every column holds a text (so that each printed line splits into exactly
// its cells), names in sorted order, accents included.
QStringList classRow(int i) {
    static const QStringList levels{QStringLiteral("TA"), QStringLiteral("PA"), QStringLiteral("NA")};
    QStringList row{QStringLiteral("Élève%1").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("Prénom%1").arg(i)};
    for (int k = 1; k <= 15; ++k)
        row << levels[(i + k) % 3];
    row << QStringLiteral("%1,5").arg(i % 20) << QStringLiteral("%1").arg((i * 7) % 21);
    row << QStringLiteral("%1,25").arg((i * 3) % 20);
    for (int n = 1; n <= questionCount; ++n)
        row << QStringLiteral("%1,5").arg((i + n) % 4);
    return row;
}

} // namespace

class TestPrintouts : public QObject {
    Q_OBJECT

    TestServer server;
    PrintingPrompts prompts;
    std::unique_ptr<TForm2> form;
    std::unique_ptr<TForm1> form1;
    QTemporaryDir folder;

    void run(const QString& statement) {
        const QByteArray text = statement.toUtf8();
        if (mysql_real_query(server.admin, text.constData(), static_cast<unsigned long>(text.size())) != 0)
            QFAIL(qPrintable(
                QStringLiteral("%1: %2").arg(statement, QString::fromUtf8(mysql_error(server.admin)))));
        if (MYSQL_RES* res = mysql_store_result(server.admin))
            mysql_free_result(res);
    }
    void createTable() {
        run(QStringLiteral("DROP TABLE IF EXISTS tpliste"));
        QString statement = creationstatement(QStringLiteral("tpliste"));
        statement.chop(1);
        run(statement);
    }
    // Stores `students` rows of the class in one statement.
    void storeClass(int students) {
        QStringList values;
        for (int i = 0; i < students; ++i)
            values << QStringLiteral("('%1')").arg(classRow(i).join(QStringLiteral("','")));
        run(QStringLiteral("INSERT INTO tpliste VALUES ") + values.join(QLatin1Char(',')));
    }
    QString path(const QString& name) const { return folder.filePath(name); }

private slots:
    void initTestCase() {
        const QString failure = server.open();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        QVERIFY(folder.isValid());
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "poppler-utils is needed (scripts/deps.sh test)");
    }
    void cleanupTestCase() {
        run(QStringLiteral("DROP TABLE IF EXISTS tpliste"));
        server.disconnect();
        mysql_library_end();
    }
    void init() {
        run(QStringLiteral("DROP TABLE IF EXISTS tpliste"));
        prompts = PrintingPrompts();
        form = std::make_unique<TForm2>(prompts);
        form1 = std::make_unique<TForm1>(prompts);
        form->Form1 = form1.get();
        form->Edit1->setText(QStringLiteral("tpliste"));
        form->DateTimePicker1->setDate(QDate(2024, 6, 3));
    }
    void cleanup() {
        form1.reset();
        form.reset();
    }

    // --- the class list ----------------------------------------------------------------------

    // A class smaller than the grid's 40 rows, one that fills more than a page, and one of a
    // single student: every student on a line of its own, with each of its 66 cells under its
    // column, on pages headed by the title, the page's number and the header line.
    void classList_data() {
        QTest::addColumn<int>("students");
        QTest::newRow("one student") << 1;
        QTest::newRow("smaller than the grid") << 3;
        QTest::newRow("several pages down") << 75;
    }
    void classList() {
        QFETCH(int, students);
        createTable();
        storeClass(students);
        connectWindow(*form, prompts);
        form->Donne1->trigger();
        QVERIFY(form1->isVisible());
        prompts.clear();
        const QString pdf = path(QStringLiteral("liste.pdf"));
        QFile::remove(pdf);
        prompts.printFile = pdf;
        prompts.printAnswers.enqueue(true);
        click(form1->Button2);
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("print")});
        // The dialog opened on an A4 landscape page, and that is what was printed.
        QCOMPARE(prompts.orientations, QList<QPageLayout::Orientation>{QPageLayout::Landscape});
        QCOMPARE(prompts.sizes, QList<QPageSize::PageSizeId>{QPageSize::A4});
        QCOMPARE(info(pdf, QStringLiteral("Page size")), QStringLiteral("842 x 595 pts (A4)"));
        // Text drawn on the printer, not a picture of the window.
        QCOMPARE(pictures(pdf), 0);

        const QStringList pages = pageTexts(pdf);
        QCOMPARE(QString::number(pages.size()), info(pdf, QStringLiteral("Pages")));
        // Each page: the title line with its number, then the header line (names first), then the
        // students' lines. The pages that show the same columns together hold every student once,
        // in order.
        QList<QStringList> groups;       // the columns after the names, per group of pages
        QList<QList<QStringList>> lines; // the students' lines of each group
        for (int p = 0; p < pages.size(); ++p) {
            QStringList text;
            for (const QString& line : pages[p].split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty())
                    text << line.simplified();
            QVERIFY2(text.size() >= 3, qPrintable(pages[p]));
            QCOMPARE(
                text[0],
                QStringLiteral("l'intitulé du tp est tpliste Page %1 sur %2").arg(p + 1).arg(pages.size()));
            QStringList header = text[1].split(QLatin1Char(' '));
            QCOMPARE(header.mid(0, 2), (QStringList{QStringLiteral("Nom"), QStringLiteral("Prenom")}));
            header = header.mid(2);
            if (groups.isEmpty() || groups.constLast() != header) {
                groups << header;
                lines << QList<QStringList>();
            }
            for (const QString& line : text.mid(2))
                lines.last() << line.split(QLatin1Char(' '));
        }
        // The groups share out the columns in their order, each column once.
        QCOMPARE(groups.size() > 1, true);
        QStringList columns;
        for (const QStringList& group : groups)
            columns << group;
        QCOMPARE(columns, dataColumns());
        // Every student, with its names and every cell under its column, the Note column included.
        const QStringList all = QStringList{QStringLiteral("Nom"), QStringLiteral("Prenom")} + dataColumns();
        for (int g = 0; g < groups.size(); ++g) {
            QCOMPARE(lines[g].size(), students);
            for (int i = 0; i < students; ++i) {
                const QStringList row = classRow(i);
                QStringList expected{row[0], row[1]};
                for (const QString& column : groups[g])
                    expected << row[all.indexOf(column)];
                QCOMPARE(lines[g][i], expected);
            }
        }
        // More students than a page holds continue on the next page under the same columns.
        QCOMPARE(pages.size() > groups.size(), students > 30);
    }

    // A cancelled dialog prints nothing.
    void classListCancelled() {
        createTable();
        storeClass(2);
        connectWindow(*form, prompts);
        form->Donne1->trigger();
        prompts.clear();
        const QString pdf = path(QStringLiteral("annulee.pdf"));
        prompts.printFile = pdf;
        prompts.printAnswers.enqueue(false);
        click(form1->Button2);
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("print")});
        QVERIFY(!QFile::exists(pdf));
    }

    // The button stands beside « Imprimez feuille », which keeps its place.
    void classListButton() {
        QCOMPARE(form1->Button2->text(), QStringLiteral("Imprimer la liste de la classe…"));
        QCOMPARE(form1->Button1->geometry(), QRect(608, 448, 105, 25));
        QVERIFY(!form1->Button2->geometry().intersects(form1->Button1->geometry()));
        QVERIFY(!form1->Button2->geometry().intersects(form1->StringGrid1->geometry()));
        QVERIFY(QRect(QPoint(0, 0), form1->size()).contains(form1->Button2->geometry()));
        QVERIFY(form1->Button2->sizeHint().width() <= form1->Button2->width());
        QCOMPARE(form1->Button2->accessibleDescription(), QStringLiteral("Button2"));
    }

    // --- one student's sheet -----------------------------------------------------------------

    // The sheet of the student shown, printed from the menu, reads as that student's page of the
    // exported sheets, the final grade computed from the window and the class average shown.
    void studentSheet() {
        createTable();
        form->rowChecks[0]->setChecked(true);
        TForm2::setCellText(form->StringGrid1, 0, 0, QStringLiteral("Mesurer une tension"));
        form->compBoxes[0]->setCurrentIndex(form->compBoxes[0]->findText(QStringLiteral("C21")));
        gradedSheet(*form, QStringLiteral("15"), QStringLiteral("20"));
        TForm2::setCellText(form->questionGrid(1), questionplace(1).row, labelColumn,
                            QStringLiteral("Schéma"));
        connectWindow(*form, prompts);
        recordInTable(*form, prompts, QStringLiteral("Zola"), QStringLiteral("Émile"));
        click(form->Button10); // "calcul moyenne classe"
        QCOMPARE(form->iSevenSegmentAnalog2->text(), QStringLiteral("15.00"));
        prompts.clear();

        const QString pdf = path(QStringLiteral("fiche.pdf"));
        prompts.printFile = pdf;
        prompts.printAnswers.enqueue(true);
        form->imprimefiche->trigger();
        QCOMPARE(prompts.shown, QStringList{QStringLiteral("print")});
        QCOMPARE(prompts.orientations, QList<QPageLayout::Orientation>{QPageLayout::Portrait});
        QCOMPARE(prompts.sizes, QList<QPageSize::PageSizeId>{QPageSize::A4});
        QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
        const QStringList printed = pageTexts(pdf);
        QCOMPARE(printed.size(), 1);
        for (const char* text :
             {"Fiche d'évaluation", "tpliste", "3 juin 2024", "Zola", "Émile", "Mesurer une tension", "C21",
              "Schéma", "Note finale : 15,00 / 20", "Moyenne de la classe : 15,00 / 20"})
            QVERIFY2(printed[0].simplified().contains(QString::fromUtf8(text)),
                     qPrintable(QString::fromUtf8(text) + QStringLiteral(" missing from:\n") + printed[0]));

        // The same student's page of the exported sheets, from the stored row.
        const QString exported = path(QStringLiteral("export.pdf"));
        const StudentValues stored =
            storedstudent(server.storedRow(QStringLiteral("tpliste"), QStringLiteral("Zola")));
        writestudentreports(exported, {studentreport(form->sheetSnapshot(), stored, QStringLiteral("tpliste"),
                                                     QDate(2024, 6, 3), 15.0)});
        QCOMPARE(printed[0].simplified(), pageTexts(exported).value(0).simplified());
    }

    // Without a student shown, nothing is printed and the message says what to do.
    void studentSheetWithoutStudent() {
        gradedSheet(*form);
        prompts.printFile = path(QStringLiteral("vide.pdf"));
        prompts.printAnswers.enqueue(true);
        form->imprimefiche->trigger();
        QCOMPARE(prompts.shown, QStringList{QStringLiteral(
                                    "message: La fiche n'est pas imprimée : aucun élève n'est affiché. "
                                    "Entrez le nom de l'élève, ou choisissez-le dans la liste, puis "
                                    "imprimez à nouveau.")});
        QVERIFY(!QFile::exists(prompts.printFile));
    }
};

QTEST_MAIN(TestPrintouts)
#include "tst_printouts.moc"
