// The LibreOffice Calc backend against a real, headless Calc. One office serves most tests; the
// tests that end or lose an office start their own.
#include "offices.h"
#include "sheet/floattext.h"
#include "workbook/calc/calcspreadsheet.h"
#include "workbookfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// One office can show up as several processes sharing a pipe name (the kill in
// lostOfficeAndEndOfTheAutomation picks soffice.bin among them). The set counts each pipe once, so
// its size is the number of offices.
QSet<QByteArray> runningPipes() {
    QSet<QByteArray> pipes;
    for (const OfficeProcess& process : officeProcesses())
        pipes << process.pipe;
    return pipes;
}

// Returns an empty array when the file cannot be opened, so a comparison with the signature fails
// instead of reading nothing silently.
QByteArray fileStart(const QString& path, int size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(size);
}

// The signature of a compound document file, the container of the Excel 97 format.
const QByteArray compoundFileMagic = QByteArray::fromHex("d0cf11e0a1b11ae1");

// Returns the message of the SpreadsheetError the call throws. When nothing is thrown it returns a
// marker that starts with '<' and contains none of the expected texts, so checks on the message
// fail. Exceptions of any other type propagate.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const SpreadsheetError& error) {
        return error.message();
    }
    return QStringLiteral("<no SpreadsheetError>");
}

// Liberation Sans, the default font of a new Calc document: a digit advances 1139/2048 em; at
// 10 pt that is 1139/2048 * 10 * 2540/72 hundredths of a millimetre. Calc lays text out on whole
// device pixels, so what it measures may be a few percent off.
const double liberationDigit10pt = 1139.0 / 2048.0 * 10.0 * 2540.0 / 72.0;

bool nearDigit(double measured, double points) {
    return qAbs(measured - liberationDigit10pt * points / 10) < 0.04 * liberationDigit10pt * points / 10;
}

// Opening with WriteOnly replaces any earlier content; the file is closed when the QFile goes out
// of scope.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// Most tests share one headless office, reached through calc and application; files and profiles
// go under dir. quitEndsTheOffice ends that shared office, so the tests declared after it start
// their own.
class TestCalc : public QObject {
    Q_OBJECT

private:
    // Also used as XDG_CACHE_HOME, so the office profiles land under dir/grille, where
    // lostOfficeAndEndOfTheAutomation counts them.
    QTemporaryDir dir;
    // Reset after application in cleanupTestCase, so the automation outlives the last reference to
    // its office.
    std::unique_ptr<CalcAutomation> calc;
    std::shared_ptr<SpreadsheetApplication> application;
    // Process id of the fake office left from a handover; initTestCase kills it once its checks
    // are done.
    qint64 keptOffice = 0;

    QString path(const QString& name) const { return dir.filePath(name); }

    // The new workbook is handed back through the out parameter so the caller can close it. A new
    // document's sheet is Feuil1 ("Sheet1" does not exist, as
    // addGivesFeuil1AndAttachReachesTheSameOffice checks).
    std::shared_ptr<Worksheet> newSheet(std::shared_ptr<Workbook>& workbook) {
        workbook = application->workbooks()->add();
        return workbook->worksheets(QStringLiteral("Feuil1"));
    }

private slots:
    void initTestCase() {
        ignoreBrokenPipes();
        QVERIFY(dir.isValid());
        // The private profiles go under the test's own folder.
        qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
        // What a crashed Grille leaves: a process on a pipe named after a process that is gone.
        QProcess gone;
        // "sleep 0" finishes at once, giving a process id that no longer runs, for pipe names
        // built on it.
        gone.start(QStringLiteral("sleep"), {QStringLiteral("0")});
        QVERIFY(gone.waitForStarted());
        const QString goneMarker =
            QStringLiteral("--accept=pipe,name=grille-%1-1;urp;").arg(gone.processId());
        QVERIFY(gone.waitForFinished());
        // With sh -c, the argument after the script becomes $0 and the next $1. The folder path
        // and the pipe marker therefore appear in /proc/<pid>/cmdline without changing what the
        // script does. The trailing "; true" keeps the shell itself alive for the 60 s, rather
        // than replaced by sleep, so that command line stays visible.
        const QString orphanArgument = dir.filePath(QStringLiteral("orphan"));
        qint64 orphan = 0;
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("sleep 60 </dev/null >/dev/null 2>&1; true"),
                                         orphanArgument, goneMarker},
                                        QString(), &orphan));
        // Reads the process's command line from /proc; this is false once the process has ended or
        // its id no longer carries the marker.
        const auto orphanRunning = [&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(orphan));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(goneMarker.toUtf8());
        };
        QVERIFY(waitUntil(orphanRunning));
        // What a Grille that handed its office over to the user leaves: that office, spared with
        // its profile, and the profile of one the user has closed since, removed with its marker.
        const QString profiles = dir.filePath(QStringLiteral("grille"));
        // Both profiles are named after the ended process and both get a ".kept" marker; only
        // keptProfile is named by a running process, through keptArguments.
        const QString keptProfile = QStringLiteral("%1/lo-profile-%2").arg(profiles).arg(gone.processId());
        const QString closedProfile = keptProfile + QStringLiteral("-1");
        for (const QString& profile : {keptProfile, closedProfile}) {
            QVERIFY(QDir().mkpath(profile));
            QFile marker(profile + QStringLiteral(".kept"));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        // The profile is passed as a file URL in -env:UserInstallation, the form under which the
        // office is given its profile.
        const QString keptArguments =
            QStringLiteral("-env:UserInstallation=%1")
                .arg(QString::fromLatin1(QUrl::fromLocalFile(keptProfile).toEncoded()));
        const QString keptPipe =
            QStringLiteral("--accept=pipe,name=grille-%1-0123abcd-2;urp;").arg(gone.processId());
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("sleep 60 </dev/null >/dev/null 2>&1; true"),
                                         keptArguments, keptPipe},
                                        QString(), &keptOffice));
        const auto keptRunning = [&] {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(keptOffice));
            return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(keptPipe.toUtf8());
        };
        QVERIFY(waitUntil(keptRunning));

        // Starting the shared office must clean up after the crashed and handed-over Grille staged
        // above; the checks after create tell which leftovers go and which stay.
        calc = std::make_unique<CalcAutomation>(CalcOptions{CalcOptions::Display::Headless});
        QElapsedTimer timer;
        timer.start();
        application = calc->create();
        qInfo("office start: %lld ms", timer.elapsed());
        // Exactly one office is counted, the one just started, although the two fake processes
        // carry grille pipe names.
        QCOMPARE(runningPipes().size(), 1);
        // The orphan on the pipe of an ended process is ended by create.
        QVERIFY(waitUntil([&] { return !orphanRunning(); }));
        // The handed-over office is spared, with its profile and marker, while the profile no
        // running office names is removed along with its marker.
        QVERIFY(keptRunning());
        QVERIFY(QFileInfo::exists(keptProfile + QStringLiteral(".kept")));
        QVERIFY(QFileInfo(keptProfile).isDir());
        QVERIFY(!QFileInfo::exists(closedProfile));
        QVERIFY(!QFileInfo::exists(closedProfile + QStringLiteral(".kept")));
        ::kill(static_cast<pid_t>(keptOffice), SIGKILL);
        // The fake office is killed above and its profile removed here, so the profile counts in
        // lostOfficeAndEndOfTheAutomation see only this run's own profiles.
        QDir(keptProfile).removeRecursively();
        QFile::remove(keptProfile + QStringLiteral(".kept"));
    }

    // An empty script means no program file at all; the other rows write a shell script as the
    // office program.
    void startFailures_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing program") << QString() << QStringLiteral("n'est pas installé");
        // The message must carry the exit code and what the program wrote to standard error.
        QTest::newRow("ends at once") << QStringLiteral("echo 'profil illisible' >&2\nexit 3")
                                      << QStringLiteral("code 3) profil illisible");
        // The script never answers, so the one-second limit given in CalcOptions produces the
        // "after 1 s" text.
        QTest::newRow("never answers")
            << QStringLiteral("sleep 30 &\nwait") << QStringLiteral("ne répond pas après 1 s");
    }

    void startFailures() {
        QFETCH(QString, script);
        QFETCH(QString, expected);
        const QString program = path(QStringLiteral("fake-soffice"));
        // Removes the script left by the previous row, so the "missing program" row finds nothing
        // at that path.
        QFile::remove(program);
        if (!script.isEmpty()) {
            writeFile(program, "#!/bin/sh\n" + script.toUtf8() + "\n");
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QSet<QByteArray> before = runningPipes();
        {
            // The 1000 matches the "1 s" that the never-answers row expects in its message.
            CalcAutomation failing(CalcOptions{CalcOptions::Display::Headless, program, 1000});
            const QString message = errorOf([&] { failing.create(); });
            QVERIFY2(message.contains(expected), qPrintable(message));
            // Nothing was started that could be reached.
            QVERIFY2(errorOf([&] { failing.attach(); }).contains(QStringLiteral("n'est pas lancé")),
                     qPrintable(errorOf([&] { failing.attach(); })));
        }
        // By now failing has been destroyed at the end of its block, so the comparison shows that
        // neither the failed start nor the destructor left an office running.
        QCOMPARE(runningPipes(), before);
    }

    void addGivesFeuil1AndAttachReachesTheSameOffice() {
        // attach must reach the office the shared application started, not start another; the
        // count at the end checks that.
        const std::shared_ptr<SpreadsheetApplication> attached = calc->attach();
        const std::shared_ptr<Workbook> workbook = attached->workbooks()->add();
        const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
        sheet->range(QStringLiteral("A1"))->setValue(QStringLiteral("vu"));
        QCOMPARE(sheet->range(QStringLiteral("A1"))->value(), QStringLiteral("vu"));
        // The error quotes the missing sheet's name between French guillemets.
        const QString missing = errorOf([&] { workbook->worksheets(QStringLiteral("Sheet1")); });
        QVERIFY2(missing.contains(QStringLiteral("« Sheet1 »")), qPrintable(missing));
        // Closing with false and an empty name discards the workbook without saving.
        workbook->close(false, QString());
        // Still the one office.
        QCOMPARE(runningPipes().size(), 1);
    }

    // Every text comes back as it was put, from the cell, from the row read, and from the .xls.
    void valuesSurviveCellsAndXls() {
        // Texts that Calc could take for something else: numbers with decimal commas, leading
        // zeros, a formula, a date, a leading apostrophe, blanks, a character outside the BMP and
        // a 300-character text.
        const QList<std::pair<const char*, QString>> texts{
            {"plain", QStringLiteral("Dupont")},
            {"accents", QStringLiteral("Élève Hélène Çà ôù ß")},
            {"quotes", QStringLiteral("l'élève \"Martin\"")},
            {"decimal comma", QStringLiteral("10,1000003814697")},
            {"level", QStringLiteral("NA")},
            {"empty", QString()},
            {"digits", QStringLiteral("0012")},
            {"formula-like", QStringLiteral("=1+1")},
            {"date-like", QStringLiteral("1/2/2024")},
            {"leading apostrophe", QStringLiteral("'07")},
            {"blanks", QStringLiteral("  deux  espaces ")},
            {"outside the BMP", QStringLiteral("\U0001F600 ✓")},
            {"long", QString(300, QLatin1Char('x'))},
        };
        QStringList expected;
        for (const auto& text : texts)
            expected << text.second;

        std::shared_ptr<Workbook> workbook;
        const std::shared_ptr<Worksheet> sheet = newSheet(workbook);
        for (int i = 0; i < texts.size(); ++i) {
            // Column i+1 of row 3, so the texts form one row that rowValues reads at once.
            const QString address = celladdress(i + 1, 3);
            sheet->range(address)->setValue(texts[i].second);
            QVERIFY2(sheet->range(address)->value() == texts[i].second, texts[i].first);
        }
        QCOMPARE(sheet->rowValues(3, 1, texts.size()), expected);

        const QString file = path(QStringLiteral("values.xls"));
        // Saving under .xls must give a compound document file, whose first 8 bytes are the
        // signature.
        workbook->close(true, file);
        QCOMPARE(fileStart(file, 8), compoundFileMagic);

        // Reopening the .xls checks that the format keeps every text too, cell by cell and as a
        // row.
        const std::shared_ptr<Workbook> reopened = application->workbooks()->open(file);
        const std::shared_ptr<Worksheet> again = reopened->worksheets(QStringLiteral("Feuil1"));
        for (int i = 0; i < texts.size(); ++i)
            QVERIFY2(again->range(celladdress(i + 1, 3))->value() == texts[i].second, texts[i].first);
        QCOMPARE(again->rowValues(3, 1, texts.size()), expected);
        reopened->close(false, QString());
    }

    // A width of n characters is n digits of the default font (Liberation Sans 10 pt); the .xls
    // keeps it.
    void columnWidthsInCharacters() {
        std::shared_ptr<Workbook> workbook;
        const std::shared_ptr<Worksheet> sheet = newSheet(workbook);
        const QList<int> characters{5, 10, 15};
        QList<int> widths;
        for (int i = 0; i < characters.size(); ++i) {
            const std::shared_ptr<Range> cell = sheet->range(celladdress(i + 1, 1));
            cell->setColumnWidth(characters[i]);
            // The width in hundredths of a millimetre is only readable on the Calc backend's own
            // range type.
            widths << std::dynamic_pointer_cast<CalcRange>(cell)->columnWidthHundredthsMm();
        }
        qInfo("widths 5/10/15: %d %d %d (1/100 mm)", widths[0], widths[1], widths[2]);
        // For 10 characters, about 1962 hundredths of a millimetre is expected. The check that
        // follows wants widths proportional to the character count within 4 and 6 hundredths of a
        // millimetre, the slack allowed for Calc's rounding to twips.
        for (int i = 0; i < characters.size(); ++i)
            QVERIFY2(nearDigit(double(widths[i]) / characters[i], 10),
                     qPrintable(QString::number(widths[i])));
        // The same digit for every width, within Calc's rounding to twips.
        QVERIFY2(qAbs(widths[1] - 2 * widths[0]) <= 4 && qAbs(widths[2] - 3 * widths[0]) <= 6,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(widths[0]).arg(widths[1]).arg(widths[2])));

        const QString file = path(QStringLiteral("widths.xls"));
        workbook->close(true, file);
        const std::shared_ptr<Workbook> reopened = application->workbooks()->open(file);
        const std::shared_ptr<Worksheet> again = reopened->worksheets(QStringLiteral("Feuil1"));
        for (int i = 0; i < characters.size(); ++i) {
            const int width = std::dynamic_pointer_cast<CalcRange>(again->range(celladdress(i + 1, 1)))
                                  ->columnWidthHundredthsMm();
            // Reopened widths may differ by 2 %, for example 39 for a width of 1962.
            QVERIFY2(qAbs(width - widths[i]) <= widths[i] / 50, qPrintable(QString::number(width)));
        }
        reopened->close(false, QString());
    }

    // A workbook written elsewhere, with numbers, formulas, formats and a 20 pt default font.
    void otherContentReadLikeCells() {
        const QString file = path(QStringLiteral("mixed.fods"));
        writeFile(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:font-face-decls>
  <style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"/>
 </office:font-face-decls>
 <office:styles>
  <style:default-style style:family="table-cell">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="20pt"/>
  </style:default-style>
  <style:style style:name="Default" style:family="table-cell">
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="20pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <number:number-style style:name="N2"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1"/></number:number-style>
  <style:style style:name="ce1" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="N2"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet><table:table table:name="Feuil1">
  <table:table-row>
   <table:table-cell office:value-type="string"><text:p>Dupont</text:p></table:table-cell>
   <table:table-cell office:value-type="float" office:value="12.5"><text:p>12.5</text:p></table:table-cell>
   <table:table-cell table:style-name="ce1" office:value-type="float" office:value="2"><text:p>2.00</text:p></table:table-cell>
   <table:table-cell/>
   <table:table-cell table:formula="of:=1/3" office:value-type="float" office:value="0.333333333333333"/>
   <table:table-cell table:formula="of:=&quot;x&quot;&amp;&quot;y&quot;" office:value-type="string" office:string-value="xy"/>
   <table:table-cell table:formula="of:=1/0"/>
   <table:table-cell office:value-type="float" office:value="10.1000003814697"/>
   <table:table-cell office:value-type="string"><text:p>NA</text:p></table:table-cell>
  </table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
)");
        const std::shared_ptr<Workbook> workbook = application->workbooks()->open(file);
        const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
        // One column past the nine written, so J reads as empty.
        const int count = 10;
        QStringList cells;
        for (int c = 1; c <= count; ++c)
            cells << sheet->range(celladdress(c, 1))->value();
        QCOMPARE(sheet->rowValues(1, 1, count), cells);
        // Texts as they are, numbers (a formula's too) as floattext of them whatever their format
        // shows ("2" under a two-decimal format), empty cells "".
        QCOMPARE(cells.value(0), QStringLiteral("Dupont"));
        QCOMPARE(cells.value(1), floattext(12.5));
        QCOMPARE(cells.value(2), QStringLiteral("2"));
        QCOMPARE(cells.value(4), floattext(0.333333333333333));
        QCOMPARE(cells.value(7), floattext(10.1000003814697));
        QCOMPARE(cells.value(3), QString());
        QCOMPARE(cells.value(5), QStringLiteral("xy"));
        // Only that the error cell gives some text is checked, not which text.
        QVERIFY(!cells.value(6).isEmpty());
        QCOMPARE(cells.value(8), QStringLiteral("NA"));
        QCOMPARE(cells.value(9), QString());
        // A row read starting further right sees the same cells.
        QCOMPARE(sheet->rowValues(1, 5, 3), cells.mid(4, 3));

        // The width of a character is this document's: its default font is twice as large.
        const std::shared_ptr<Range> cell = sheet->range(QStringLiteral("K1"));
        cell->setColumnWidth(10);
        const int width = std::dynamic_pointer_cast<CalcRange>(cell)->columnWidthHundredthsMm();
        qInfo("10 characters at 20 pt: %d (1/100 mm)", width);
        QVERIFY2(nearDigit(width / 10.0, 20), qPrintable(QString::number(width)));
        workbook->close(false, QString());
    }

    void closeNamesTheFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        // A name without extension gets ".xls"; accents and blanks are kept as they are.
        QTest::newRow("with extension") << QStringLiteral("classe.xls") << QStringLiteral("classe.xls");
        QTest::newRow("without extension") << QStringLiteral("classe2") << QStringLiteral("classe2.xls");
        QTest::newRow("accents and blanks")
            << QStringLiteral("élèves de 2nde A.xls") << QStringLiteral("élèves de 2nde A.xls");
    }

    void closeNamesTheFile() {
        QFETCH(QString, name);
        QFETCH(QString, written);
        std::shared_ptr<Workbook> workbook;
        newSheet(workbook)->range(QStringLiteral("B3"))->setValue(QStringLiteral("Durand"));
        workbook->close(true, path(name));
        QCOMPARE(fileStart(path(written), 8), compoundFileMagic);
        const std::shared_ptr<Workbook> reopened = application->workbooks()->open(path(written));
        QCOMPARE(reopened->worksheets(QStringLiteral("Feuil1"))->range(QStringLiteral("B3"))->value(),
                 QStringLiteral("Durand"));
        // Once closed, the first workbook must throw a SpreadsheetError. errorOf's marker for
        // "nothing thrown" starts with '<', which the next check rules out.
        reopened->close(false, QString());
        // A closed workbook is gone from the office.
        QVERIFY(
            !errorOf([&] { workbook->worksheets(QStringLiteral("Feuil1")); }).startsWith(QLatin1Char('<')));
    }

    // The file on the disk is in the format its extension names, whatever the letter case; it
    // opens again with what was written.
    void formatFollowsTheExtension_data() {
        // The container column is the format actually found on the disk. Capitals still choose by
        // extension, a missing extension gets ".xls", and an unknown extension keeps the name but
        // gets the .xls format.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("container");
        QTest::newRow("xls") << QStringLiteral("format.xls") << QStringLiteral("format.xls") << "xls";
        QTest::newRow("ods") << QStringLiteral("format.ods") << QStringLiteral("format.ods") << "ods";
        QTest::newRow("xlsx") << QStringLiteral("format.xlsx") << QStringLiteral("format.xlsx") << "xlsx";
        QTest::newRow("capitals") << QStringLiteral("FORMAT.ODS") << QStringLiteral("FORMAT.ODS") << "ods";
        QTest::newRow("no extension") << QStringLiteral("format") << QStringLiteral("format.xls") << "xls";
        QTest::newRow("other extension")
            << QStringLiteral("format.classe") << QStringLiteral("format.classe") << "xls";
    }

    void formatFollowsTheExtension() {
        QFETCH(QString, name);
        QFETCH(QString, written);
        QFETCH(QString, container);
        std::shared_ptr<Workbook> workbook;
        const std::shared_ptr<Worksheet> sheet = newSheet(workbook);
        sheet->range(QStringLiteral("C1"))->setValue(QStringLiteral("C1"));
        sheet->setRowValues(3, 1, {QStringLiteral("Élève"), QStringLiteral("NA"), QStringLiteral("10,5")});
        sheet->setColumnWidths(3, 1, 5);
        workbook->close(true, path(name));
        QCOMPARE(workbookContainer(path(written)), container);

        const std::shared_ptr<Workbook> reopened = application->workbooks()->open(path(written));
        const std::shared_ptr<Worksheet> again = reopened->worksheets(QStringLiteral("Feuil1"));
        // C1 written as a single cell survives next to the row written at once.
        QCOMPARE(again->rowValues(1, 3, 1), QStringList{QStringLiteral("C1")});
        // Four cells are read from a row of three values, so the fourth must come back empty.
        QCOMPARE(again->rowValues(3, 1, 4), (QStringList{QStringLiteral("Élève"), QStringLiteral("NA"),
                                                         QStringLiteral("10,5"), QString()}));
        const auto cell = std::dynamic_pointer_cast<CalcRange>(again->range(QStringLiteral("C3")));
        // "10,5" is still held as text after the round trip, not turned into a number.
        QVERIFY2(cell->storage().startsWith(QStringLiteral("TEXT ")), qPrintable(cell->storage()));
        // The width of 5 characters written for column C survives every format.
        QVERIFY2(nearDigit(cell->columnWidthHundredthsMm() / 5.0, 10),
                 qPrintable(QString::number(cell->columnWidthHundredthsMm())));
        reopened->close(false, QString());
    }

    // A row written at once holds what writing its cells one by one gives: the same texts, held
    // the same way (text cells, number format untouched), and nothing beside the row changes.
    void rowWriteLikeCellWrites() {
        // Besides the texts of valuesSurviveCellsAndXls, this list has a plain integer, a decimal
        // with a point, "TRUE" and "50%", which a spreadsheet could otherwise store as numbers or
        // booleans.
        const QStringList texts{QStringLiteral("Dupont"),
                                QStringLiteral("Élève Hélène Çà"),
                                QStringLiteral("l'élève \"M\""),
                                QStringLiteral("10"),
                                QStringLiteral("10,1000003814697"),
                                QStringLiteral("7.5"),
                                QStringLiteral("NA"),
                                QStringLiteral("0012"),
                                QStringLiteral("=1+1"),
                                QStringLiteral("1/2/2024"),
                                QStringLiteral("'07"),
                                QStringLiteral("  deux  espaces "),
                                QStringLiteral("\U0001F600 ✓"),
                                QString(300, QLatin1Char('x')),
                                QStringLiteral("TRUE"),
                                QStringLiteral("50%")};
        std::shared_ptr<Workbook> workbook;
        const std::shared_ptr<Worksheet> sheet = newSheet(workbook);
        // The column just right of the row, 17 for these 16 texts, where a neighbouring value must
        // survive.
        const int after = static_cast<int>(texts.size()) + 1;
        // Column 1 of rows 3 and 4 starts as "avant", to be overwritten, and column 17 holds
        // "voisin", to be left alone.
        for (int row : {3, 4}) {
            sheet->range(celladdress(1, row))->setValue(QStringLiteral("avant"));
            sheet->range(celladdress(after, row))->setValue(QStringLiteral("voisin"));
        }
        for (int i = 0; i < texts.size(); ++i)
            sheet->range(celladdress(i + 1, 3))->setValue(texts[i]);
        // The number of UNO calls the row write needs is only printed, not checked.
        const long before = CalcAutomation::unoCalls();
        sheet->setRowValues(4, 1, texts);
        const long calls = CalcAutomation::unoCalls() - before;
        qInfo("one row of %lld cells: %ld UNO calls", static_cast<long long>(texts.size()), calls);

        for (int i = 0; i < texts.size(); ++i) {
            const auto one = std::dynamic_pointer_cast<CalcRange>(sheet->range(celladdress(i + 1, 3)));
            const auto all = std::dynamic_pointer_cast<CalcRange>(sheet->range(celladdress(i + 1, 4)));
            QCOMPARE(all->value(), texts[i]);
            // Same storage as cell-by-cell writing: text cells, number format untouched.
            QCOMPARE(all->storage(), one->storage());
        }
        // A block read of rows 3 and 4 equals the two row reads, across all 17 columns.
        QCOMPARE(sheet->blockValues(3, 1, 2, after),
                 (QList<QStringList>{sheet->rowValues(3, 1, after), sheet->rowValues(4, 1, after)}));
        QCOMPARE(sheet->range(celladdress(after, 4))->value(), QStringLiteral("voisin"));
        QCOMPARE(sheet->range(QStringLiteral("A5"))->value(), QString());
        workbook->close(false, QString());
    }

    // A note the teacher left in a row outlives the row's writing; the widths of several columns
    // set at once are those set one by one, and a later width replaces them.
    void rowWriteKeepsNotesAndColumnWidths() {
        // Two empty rows, then row 3 with "Martin" and "Léa", where Léa's cell carries an
        // annotation.
        const QString file = path(QStringLiteral("note.fods"));
        writeFile(file, R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:body><office:spreadsheet><table:table table:name="Feuil1">
  <table:table-row table:number-rows-repeated="2"><table:table-cell/></table:table-row>
  <table:table-row>
   <table:table-cell office:value-type="string"><text:p>Martin</text:p></table:table-cell>
   <table:table-cell office:value-type="string"><office:annotation><text:p>a rendu en retard</text:p></office:annotation><text:p>Léa</text:p></table:table-cell>
  </table:table-row>
 </table:table></office:spreadsheet></office:body>
</office:document>
)");
        const std::shared_ptr<Workbook> workbook = application->workbooks()->open(file);
        const std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
        // Replaces the values of row 3, B3 included, which holds the annotation.
        sheet->setRowValues(3, 1, {QStringLiteral("Martin"), QStringLiteral("Lou"), QStringLiteral("TA")});
        QCOMPARE(sheet->rowValues(3, 1, 4), (QStringList{QStringLiteral("Martin"), QStringLiteral("Lou"),
                                                         QStringLiteral("TA"), QString()}));
        const QString noted =
            std::dynamic_pointer_cast<CalcRange>(sheet->range(QStringLiteral("B3")))->storage();
        // The annotation's text is still in B3's storage after its value was replaced.
        QVERIFY2(noted.endsWith(QStringLiteral(" note: a rendu en retard")), qPrintable(noted));

        const auto width = [&](int column) {
            return std::dynamic_pointer_cast<CalcRange>(sheet->range(celladdress(column, 1)))
                ->columnWidthHundredthsMm();
        };
        // Column A is set one cell at a time and serves as the reference width; column F is never
        // set and must keep its width.
        sheet->range(QStringLiteral("A1"))->setColumnWidth(5);
        const int untouched = width(6);
        // setColumnWidths(3, 3, n) sets columns C to E. Every pass must match column A, and the 10
        // of the second pass replaces the 5 of the first.
        for (int characters : {5, 10}) {
            sheet->setColumnWidths(3, 3, characters);
            sheet->range(QStringLiteral("A1"))->setColumnWidth(characters);
            for (int column = 3; column <= 5; ++column)
                QCOMPARE(width(column), width(1));
            QCOMPARE(width(6), untouched);
        }
        workbook->close(false, QString());
    }

    void failuresCarryAClearMessage() {
        const QString missing = path(QStringLiteral("absent.xls"));
        // The message names the missing path and says that it does not exist.
        QString message = errorOf([&] { application->workbooks()->open(missing); });
        QVERIFY2(message.contains(missing) && message.contains(QStringLiteral("n'existe pas")),
                 qPrintable(message));

        std::shared_ptr<Workbook> workbook;
        newSheet(workbook);
        // Under a file, where no folder can be made.
        const QString unwritable = path(QStringLiteral("values.xls/x.xls"));
        message = errorOf([&] { workbook->close(true, unwritable); });
        QVERIFY2(message.contains(unwritable), qPrintable(message));
        QVERIFY(!QFile::exists(unwritable));
        // Row 0 does not exist; the error names the address given.
        message =
            errorOf([&] { workbook->worksheets(QStringLiteral("Feuil1"))->range(QStringLiteral("A0")); });
        QVERIFY2(message.contains(QStringLiteral("A0")), qPrintable(message));
        workbook->close(false, QString());
    }

    // A save refused by the disk says why in French and names the file, with LibreOffice's own
    // text as its details; the workbook stays open.
    void saveFailuresSayWhy_data() {
        // In the read-only row, %1 is replaced by the folder when the expected message is built.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("why");
        QTest::newRow("read-only disk")
            << "read-only"
            << "le disque du dossier « %1 » est en lecture seule. Enregistrez-le dans "
               "un autre dossier.";
        QTest::newRow("a folder with its name")
            << "folder"
            << "un dossier porte maintenant ce nom. Enregistrez-le sous un "
               "autre nom.";
    }

    void saveFailuresSayWhy() {
        QFETCH(QString, place);
        QFETCH(QString, why);
        // A separate folder for each row, so one row's mount or directory does not affect the
        // other.
        const QString folder = path(QStringLiteral("refus-") + place);
        QVERIFY(QDir().mkpath(folder));
        // The lazy unmount runs however the test ends, the skip included, so no read-only tmpfs
        // stays mounted in the test folder.
        const auto unmounting = qScopeGuard([&] {
            if (place == QLatin1String("read-only"))
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder});
        });
        const QString file = folder + QStringLiteral("/classe.xls");
        if (place == QLatin1String("read-only")) {
            // Mounting needs privileges; where mount fails, the row is skipped instead of failing.
            if (QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=1m,ro"), QStringLiteral("tmpfs"), folder}) != 0)
                QSKIP("a tmpfs cannot be mounted here");
        } else {
            // A directory made at the file's own path, so the save finds a folder under that name.
            QVERIFY(QDir().mkpath(file));
        }
        std::shared_ptr<Workbook> workbook;
        newSheet(workbook)->range(QStringLiteral("A3"))->setValue(QStringLiteral("Martin"));
        // A save that succeeds fails the test; the error's French message, its LibreOffice details
        // and its kind are checked in the catch.
        try {
            workbook->close(true, file);
            QFAIL("saved");
        } catch (const SpreadsheetError& error) {
            QCOMPARE(error.message(),
                     QStringLiteral("Le classeur « %1 » n'a pas été enregistré : ").arg(file) +
                         (why.contains(QLatin1String("%1")) ? why.arg(folder) : why));
            QVERIFY2(error.details().contains(QStringLiteral("impl_store")), qPrintable(error.details()));
            QCOMPARE(error.kind(), SpreadsheetError::Kind::Other);
        }
        // The workbook stayed open and keeps its content after the refused save.
        QCOMPARE(workbook->worksheets(QStringLiteral("Feuil1"))->range(QStringLiteral("A3"))->value(),
                 QStringLiteral("Martin"));
        workbook->close(false, QString());
    }

    // Ends the shared office; every later test must start its own, so this test has to come after
    // all those using application.
    void quitEndsTheOffice() {
        QElapsedTimer timer;
        timer.start();
        calc->attach()->quit();
        qInfo("quit: %lld ms", timer.elapsed());
        QCOMPARE(officeProcesses().size(), 0);
        QString message = errorOf([&] { calc->attach(); });
        QVERIFY2(message.contains(QStringLiteral("n'est pas lancé")), qPrintable(message));
        // The reference held from before the quit fails cleanly.
        message = errorOf([&] { application->workbooks()->add(); });
        QVERIFY2(message.contains(QStringLiteral("ne fonctionne plus")), qPrintable(message));
        // Dropped here so cleanupTestCase has no reference left to the ended office.
        application.reset();
    }

    // Two offices at once; the latest is killed under the program's feet, and its references fail
    // cleanly while the other office still serves; the end of the automation ends the rest.
    void lostOfficeAndEndOfTheAutomation() {
        {
            // An automation of its own, so killing an office does not touch the shared one,
            // already ended by now anyway.
            CalcAutomation automation(CalcOptions{CalcOptions::Display::Headless});
            const std::shared_ptr<SpreadsheetApplication> first = automation.create();
            const std::shared_ptr<SpreadsheetApplication> second = automation.create();
            QCOMPARE(runningPipes().size(), 2);
            // Each office has its own profile under dir/grille.
            QCOMPARE(QDir(dir.path() + QStringLiteral("/grille"))
                         .entryList({QStringLiteral("lo-profile-*")}, QDir::Dirs)
                         .size(),
                     2);

            // The calls below fail, so the workbook and cell are in the office about to be killed.
            std::shared_ptr<Workbook> workbook = automation.attach()->workbooks()->add();
            std::shared_ptr<Worksheet> sheet = workbook->worksheets(QStringLiteral("Feuil1"));
            std::shared_ptr<Range> cell = sheet->range(QStringLiteral("A3"));
            cell->setValue(QStringLiteral("avant"));

            // The number after the last '-' of a pipe name; for a name ending in "-2" it is 2. The
            // highest number marks the latest office.
            const auto number = [](const QByteArray& pipe) {
                return pipe.mid(pipe.lastIndexOf('-') + 1).toInt();
            };
            QByteArray latest;
            for (const QByteArray& pipe : runningPipes())
                if (latest.isEmpty() || number(pipe) > number(latest))
                    latest = pipe;
            // Only the soffice.bin process of that pipe is killed, to lose the office the way a
            // crash would.
            for (const OfficeProcess& process : officeProcesses())
                if (process.pipe == latest && process.name == "soffice.bin")
                    kill(process.pid, SIGKILL);
            QVERIFY(waitUntil([&] { return !runningPipes().contains(latest); }));

            // Every kind of call on a reference into the lost office, second's add included.
            // Because that add must fail too, second is the office killed.
            const QList<std::pair<const char*, std::function<void()>>> calls{
                {"value", [&] { cell->value(); }},
                {"setValue", [&] { cell->setValue(QStringLiteral("après")); }},
                {"setColumnWidth", [&] { cell->setColumnWidth(5); }},
                {"range", [&] { sheet->range(QStringLiteral("B3")); }},
                {"rowValues", [&] { sheet->rowValues(3, 1, 66); }},
                {"worksheets", [&] { workbook->worksheets(QStringLiteral("Feuil1")); }},
                {"close", [&] { workbook->close(true, path(QStringLiteral("perdu.xls"))); }},
                {"add", [&] { second->workbooks()->add(); }},
            };
            for (const auto& [name, call] : calls) {
                const QString message = errorOf(call);
                QVERIFY2(message.contains(QStringLiteral("LibreOffice ne fonctionne plus")),
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(name), message)));
            }
            // The failed close wrote no file.
            QVERIFY(!QFile::exists(path(QStringLiteral("perdu.xls"))));

            // "attach" now reaches the office still running.
            const std::shared_ptr<Workbook> other = automation.attach()->workbooks()->add();
            // attach now reaches first, the office still running, and the count of offices is down
            // to 1.
            other->worksheets(QStringLiteral("Feuil1"))
                ->range(QStringLiteral("A1"))
                ->setValue(QStringLiteral("encore"));
            QCOMPARE(runningPipes().size(), 1);
        }
        // Destroying the automation at the end of the block ended the remaining office and removed
        // both profiles.
        QCOMPARE(officeProcesses().size(), 0);
        QCOMPARE(QDir(dir.path() + QStringLiteral("/grille"))
                     .entryList({QStringLiteral("lo-profile-*")}, QDir::Dirs)
                     .size(),
                 0);
    }

    // The reference is dropped before the automation; after quitEndsTheOffice it is already empty.
    // No office may be left running.
    void cleanupTestCase() {
        application.reset();
        calc.reset();
        QCOMPARE(officeProcesses().size(), 0);
    }
};

// Only a core application is made: the tests open no window.
QTEST_GUILESS_MAIN(TestCalc)
#include "tst_calc.moc"
