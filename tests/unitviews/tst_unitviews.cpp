// The statistics' rules without a window or a server: what a stored level weighs.
#include "views/tform3.h"

#include <QtTest>

class TestUnitViews : public QObject {
    Q_OBJECT

private slots:
    void levelWeights_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<float>("weight");
        QTest::newRow("TA") << "TA" << 1.0f;
        QTest::newRow("PA") << "PA" << 0.5f;
        QTest::newRow("NA") << "NA" << 0.0f;
        // Only exact upper-case TA (1) and PA (0.5) weigh anything. Lower case, empty and unknown
        // levels weigh 0, the same as NA.
        QTest::newRow("lower case") << "ta" << 0.0f;
        QTest::newRow("empty") << "" << 0.0f;
        QTest::newRow("other") << "X" << 0.0f;
    }
    void levelWeights() {
        QFETCH(QString, level);
        QFETCH(float, weight);
        QCOMPARE(TForm3::poidsniveau(level), weight);
    }
};

QTEST_GUILESS_MAIN(TestUnitViews)
#include "tst_unitviews.moc"
