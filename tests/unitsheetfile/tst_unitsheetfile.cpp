// The activity-sheet document without a window: the built-in template, node by node.
#include "sheetfile/sheetdocument.h"

#include <QDomDocument>
#include <QtTest>

class TestUnitSheetFile : public QObject {
    Q_OBJECT

private slots:
    void templateShape() {
        const QDomDocument document = sheettemplatedocument();
        const QDomNode declaration = document.firstChild();
        QVERIFY(declaration.isProcessingInstruction());
        QCOMPARE(declaration.nodeName(), QStringLiteral("xml"));
        QCOMPARE(declaration.nodeValue().replace(u'\'', u'"'),
                 QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));

        QStringList expected{QStringLiteral("tpn1")};
        for (int k = 1; k <= 18; ++k) {
            const bool active = k != 7 && k != 8 && k != 11 && k != 12 && k != 15 && k != 16;
            expected << QStringLiteral("competence%1: titre=competence%1 coeff=2 validation=%2 compet=0")
                            .arg(k)
                            .arg(active ? QStringLiteral("true") : QStringLiteral("false"));
        }
        expected << QStringLiteral("titretp: titre=tpcertif");
        for (int n = 1; n <= 46; ++n)
            expected << QStringLiteral("note%1: bareme=1 competence=0 numeroquestion=0").arg(n);

        const QDomElement root = document.documentElement();
        QStringList actual{root.tagName()};
        const QDomNodeList children = root.childNodes();
        for (int p = 0; p < children.size(); ++p) {
            QStringList texts;
            const QDomNodeList grandChildren = children.at(p).childNodes();
            for (int c = 0; c < grandChildren.size(); ++c)
                texts << grandChildren.at(c).nodeName() + u'=' + grandChildren.at(c).toElement().text();
            actual << children.at(p).nodeName() + QStringLiteral(": ") + texts.join(u' ');
        }
        QCOMPARE(children.size(), 65);
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(TestUnitSheetFile)
#include "tst_unitsheetfile.moc"
