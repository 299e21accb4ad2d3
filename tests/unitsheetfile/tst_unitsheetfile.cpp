// The activity-sheet document without a window: the built-in template, node by node.
#include "common/failure.h"
#include "sheetfile/sheetdocument.h"

#include <QDomDocument>
#include <QtTest>

class TestUnitSheetFile : public QObject {
    Q_OBJECT

private slots:
    // Each child of the root is flattened to one line, "name: sub=text sub=text", so that one list
    // comparison checks every node's name, order and text at once. The first entry of both lists
    // is the root's tag.
    void templateShape() {
        const QDomDocument document = sheettemplatedocument();
        const QDomNode declaration = document.firstChild();
        QVERIFY(declaration.isProcessingInstruction());
        QCOMPARE(declaration.nodeName(), QStringLiteral("xml"));
        // Single quotes are turned into double quotes first, so the declaration passes whichever
        // quoting style the writer used.
        QCOMPARE(declaration.nodeValue().replace(u'\'', u'"'),
                 QStringLiteral("version=\"1.0\" encoding=\"utf-8\""));

        QStringList expected{QStringLiteral("tpn1")};
        for (int k = 1; k <= 18; ++k) {
            // Rows 7, 8, 11, 12, 15 and 16 are the only competence rows whose validation starts
            // false.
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
        // 18 competence rows, one titretp and 46 notes make the 65 children.
        QCOMPARE(children.size(), 65);
        QCOMPARE(actual, expected);
    }

    // Text nested deeper, or larger, than any sheet is refused before it is parsed; up to the
    // bounds, it parses as any XML does.
    void boundsBeforeParsing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message"); // empty when the text parses
        // nested(2) gives "<a><a></a></a>": depth equals levels, and the text is well formed.
        const auto nested = [](int levels) {
            return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
        };
        // A root holding one comment, `size` bytes in all.
        const auto sized = [](qsizetype size) {
            const QByteArray open("<r><!--"), close("--></r>");
            // Both markers are 7 bytes, so the filler is size minus 14 bytes and the result is
            // exactly size bytes long.
            return open + QByteArray(size - open.size() - close.size(), 'x') + close;
        };
        const QString tooDeep = QStringLiteral(
            "Le texte d'essai n'est pas une fiche activité : ses éléments sont imbriqués sur plus "
            "de 16 niveaux, alors qu'une fiche activité n'en a que 3. Choisissez le fichier "
            "d'une fiche activité.");
        const QString tooLarge = QStringLiteral(
            "Le texte d'essai n'est pas une fiche activité : il fait plus de 10 Mo, alors qu'une "
            "fiche activité n'en fait que quelques kilo-octets. Choisissez le fichier d'une "
            "fiche activité.");
        QTest::newRow("16 levels") << nested(16) << QString();
        QTest::newRow("17 levels") << nested(17) << tooDeep;
        // Never-closed text still gets the depth message rather than a parse error, which shows
        // the depth is checked before parsing.
        QTest::newRow("17 levels, never closed") << QByteArray("<a>").repeated(17) << tooDeep;
        // Inside the extra <r> root, each run reaches 17 levels. Sibling runs do not add up, which
        // the 15-level row below shows.
        QTest::newRow("16 levels twice, side by side")
            << nested(16).repeated(2).prepend("<r>").append("</r>") << tooDeep;
        QTest::newRow("15 levels twice, side by side")
            << nested(15).repeated(2).prepend("<r>").append("</r>") << QString();
        // Exactly 10 MiB is accepted, so the size limit is inclusive.
        QTest::newRow("10 MiB") << sized(10 * 1024 * 1024) << QString();
        QTest::newRow("10 MiB and one byte") << sized(10 * 1024 * 1024 + 1) << tooLarge;
    }
    void boundsBeforeParsing() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        QString failure;
        try {
            // The second argument is the name that opens the refusal message.
            const QDomDocument document = parsesheettext(content, QStringLiteral("Le texte d'essai"));
            QVERIFY(!document.documentElement().isNull());
        } catch (const Failure& refused) {
            failure = refused.message();
        }
        // failure stays empty when parsing succeeds, so an empty expected message checks for
        // success.
        QCOMPARE(failure, message);
    }
};

QTEST_GUILESS_MAIN(TestUnitSheetFile)
#include "tst_unitsheetfile.moc"
