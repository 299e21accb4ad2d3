// The class workbook's layout rules without an office: a workbook row as the transfer keeps it,
// and which values go into a cell as numbers.
#include "workbook/automation.h"
#include "workbook/layout.h"

#include <QLocale>

#include <QtTest>

class TestUnitWorkbook : public QObject {
    Q_OBJECT

private slots:
    // A French locale makes the comma the decimal separator that numbers are written and read back
    // with.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

    // --- cell values ----------------------------------------------------------------------------
    // A text becomes a number cell only when reading the number back gives the same text: what the
    // transfer reads stays what the recording wrote.
    void cellValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "10" << true << 10.0;
        QTest::newRow("decimal comma") << "7,5" << true << 7.5;
        // Fifteen significant digits still read back to the same text, so the cell becomes a
        // number.
        QTest::newRow("fifteen digits") << "10,1000003814697" << true << 10.1000003814697;
        QTest::newRow("negative") << "-2" << true << -2.0;
        // "7,50", "07" and " 7" would come back as "7,5" or "7", so they stay text. "7.5" is not a
        // French number.
        QTest::newRow("trailing zero") << "7,50" << false << 0.0;
        QTest::newRow("decimal point") << "7.5" << false << 0.0;
        QTest::newRow("leading blank") << " 7" << false << 0.0;
        QTest::newRow("leading zero") << "07" << false << 0.0;
        QTest::newRow("level") << "NA" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
    }
    void cellValues() {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(double, value);
        const CellValue cell = cellvalue(text);
        // The text is always kept as given. Only the number is optional.
        QCOMPARE(cell.text, text);
        QCOMPARE(cell.number.has_value(), number);
        if (number)
            QCOMPARE(*cell.number, value);
    }

    // --- layout rules ---------------------------------------------------------------------------
    void stagedRows_data() {
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<int>("kept");
        QStringList full;
        for (int c = 1; c <= lastReadColumn; ++c)
            full << QStringLiteral("v%1").arg(c);
        QStringList gapAtE = full;
        gapAtE[4].clear();
        QStringList noFirstName = full;
        noFirstName[1].clear();
        QStringList noSurname = full;
        noSurname[0].clear();
        // The gap is at column E, index 4. The empty cell itself is kept and nothing after it,
        // which gives 5 cells.
        QTest::newRow("stops after the first empty cell") << gapAtE << 5;
        // An empty B stops the row right after it, which gives 2 cells.
        QTest::newRow("empty B: nothing beyond it") << noFirstName << 2;
        // An empty A does not stop reading; the row goes on from B.
        QTest::newRow("empty A: read on from B") << noSurname << lastReadColumn;
        QTest::newRow("filled up to BZ") << full << lastReadColumn;
        // Cells past lastReadColumn are dropped.
        QTest::newRow("filled beyond BZ") << (QStringList(full) << QStringLiteral("CA")) << lastReadColumn;
        // A one-cell read still yields two cells. cells.value(1) returns an empty string past the
        // end, so the padding is empty.
        QTest::newRow("short read") << QStringList{QStringLiteral("A")} << 2;
    }
    void stagedRows() {
        QFETCH(QStringList, cells);
        QFETCH(int, kept);
        const QStringList row = stagedrow(cells);
        QCOMPARE(row.size(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(row[i], cells.value(i));
        // Asking for a cell past the end of the staged row returns an empty string.
        QCOMPARE(stagedcell(row, kept), QString());
    }
};

QTEST_GUILESS_MAIN(TestUnitWorkbook)
#include "tst_unitworkbook.moc"
