// Timings of the student sheets PDF for a large class: the real writer (the layout fitted to each
// page, then drawn) beside a bare reference, the same texts of every page drawn at fixed places in
// one font to the same PDF writer, which is what the PDF writer alone costs. Prints its figures;
// not a test. Arguments: the number of students (2000 by default) and, optionally, a file to keep
// the sheets' PDF in (to compare the output of two versions with pdftotext and pdftoppm).
#include "db/report.h"
#include "views/studentreport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

// A full sheet: the 17 skill rows, levels on rows 1 to 15 and marks on rows 16 and 17, and the 46
// questions labelled, scaled and graded, the grades varying from one student to the next.
StudentReport fullsheet(int i) {
    static const QStringList levels{QStringLiteral("TA"), QStringLiteral("PA"), QStringLiteral("NA")};
    StudentReport report;
    report.activity = QStringLiteral("tp_mesures_electriques");
    report.date = QStringLiteral("3 juin 2024");
    report.name = QStringLiteral("Eleve%1").arg(i, 4, 10, QLatin1Char('0'));
    report.firstName = QStringLiteral("Prénom%1").arg(i % 97);
    for (int row = 1; row <= 17; ++row)
        report.skills << ReportSkill{
            row,
            QStringLiteral("Savoir-faire %1 : mesurer, relever et interpréter les grandeurs du montage "
                           "étudié en respectant les consignes de sécurité")
                .arg(row),
            QStringLiteral("C%1").arg(20 + row),
            row <= 15 ? levels[(i + row) % 3] : QStringLiteral("%1 / 20").arg((i + row) % 21)};
    for (int n = 1; n <= 46; ++n)
        report.questions << ReportQuestion{QStringLiteral("Question %1").arg(n),
                                           QStringLiteral("%1,5").arg((i + n) % 2), QStringLiteral("2")};
    report.finalGrade = QStringLiteral("%1,50").arg(i % 20);
    report.classAverage = QStringLiteral("11,27");
    return report;
}

// Every text a sheet shows, in the order it shows them.
QStringList texts(const StudentReport& report) {
    QStringList all{QStringLiteral("Fiche d'évaluation"), report.activity, report.date, report.name,
                    report.firstName};
    for (const ReportSkill& s : report.skills)
        all << QString::number(s.row) << s.description << s.code << s.assessment;
    for (const ReportQuestion& q : report.questions)
        all << q.label << q.grade << q.scale;
    all << report.finalGrade << report.classAverage;
    return all;
}

// The reference: the same writer settings as the sheets, each page holding that page's texts as
// lines of one font at fixed places, nothing measured.
void barepages(const QString& path, const QList<StudentReport>& reports) {
    QPdfWriter writer(path);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(9);
    painter.setFont(font);
    for (qsizetype i = 0; i < reports.size(); ++i) {
        if (i > 0)
            writer.newPage();
        const QStringList lines = texts(reports[i]);
        for (qsizetype k = 0; k < lines.size(); ++k)
            painter.drawText(QPointF(180 + (k / 80) * 800, 180 + (k % 80) * 40), lines[k]);
    }
}

// Wall-clock and processor time of one step. The processor time is the figure to compare on a
// machine shared with other work, where the wall clock also counts the waits for a processor.
struct Step {
    double wall = 0;
    double processor = 0;
};

class Stopwatch {
public:
    Stopwatch() { restart(); }
    Step lap() {
        const Step step{timer_.nsecsElapsed() / 1e9, processorSeconds() - processor_};
        restart();
        return step;
    }

private:
    static double processorSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
    }
    void restart() {
        timer_.start();
        processor_ = processorSeconds();
    }
    QElapsedTimer timer_;
    double processor_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const int students = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    QTemporaryDir dir;
    QList<StudentReport> reports;
    for (int i = 0; i < students; ++i)
        reports << fullsheet(i);

    Stopwatch watch;
    const QString sheets =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.filePath(QStringLiteral("fiches.pdf"));
    writestudentreports(sheets, reports);
    const Step written = watch.lap();
    const qint64 sheetsSize = QFile(sheets).size();
    const QString bare = dir.filePath(QStringLiteral("bare.pdf"));
    barepages(bare, reports);
    const Step reference = watch.lap();
    const qint64 bareSize = QFile(bare).size();

    std::printf("                               processor   pages/s     wall        bytes\n");
    std::printf("student sheets, %5d pages    %8.2f s  %8.1f  %8.2f s  %10lld\n", students, written.processor,
                students / written.processor, written.wall, static_cast<long long>(sheetsSize));
    std::printf("bare pages of the same texts  %8.2f s  %8.1f  %8.2f s  %10lld\n", reference.processor,
                students / reference.processor, reference.wall, static_cast<long long>(bareSize));
    std::printf("ratio (processor)             %8.2f\n", written.processor / reference.processor);
    return 0;
}
