// The class workbook's layout rules without an office: a workbook row as the transfer keeps it.
#include "workbook/layout.h"

#include <QtTest>

class TestUnitWorkbook : public QObject {
    Q_OBJECT

private slots:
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
        QTest::newRow("stops after the first empty cell") << gapAtE << 5;
        QTest::newRow("empty B: nothing beyond it") << noFirstName << 2;
        QTest::newRow("empty A: read on from B") << noSurname << lastReadColumn;
        QTest::newRow("filled up to BZ") << full << lastReadColumn;
        QTest::newRow("filled beyond BZ") << (QStringList(full) << QStringLiteral("CA")) << lastReadColumn;
        QTest::newRow("short read") << QStringList{QStringLiteral("A")} << 2;
    }
    void stagedRows() {
        QFETCH(QStringList, cells);
        QFETCH(int, kept);
        const QStringList row = stagedrow(cells);
        QCOMPARE(row.size(), kept);
        for (int i = 0; i < kept; ++i)
            QCOMPARE(row[i], cells.value(i));
        QCOMPARE(stagedcell(row, kept), QString());
    }
};

QTEST_GUILESS_MAIN(TestUnitWorkbook)
#include "tst_unitworkbook.moc"
