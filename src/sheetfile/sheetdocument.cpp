#include "sheetfile/sheetdocument.h"

#include "common/failure.h"
#include "sheetfile/wholefile.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

namespace {

// Children of competence1..competence18, of titretp and of note1..note46.
constexpr int templateSkills = 18;
constexpr int templateNotes = 46;

bool templatevalidation(int k) {
    return k != 7 && k != 8 && k != 11 && k != 12 && k != 15 && k != 16;
}

QByteArray templatetext() {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tpn1>\n");
    for (int k = 1; k <= templateSkills; ++k)
        text += QStringLiteral("  <competence%1><titre>competence%1</titre><coeff>2</coeff>"
                               "<validation>%2</validation><compet>0</compet></competence%1>\n")
                    .arg(k)
                    .arg(templatevalidation(k) ? QStringLiteral("true") : QStringLiteral("false"));
    text += QStringLiteral("  <titretp><titre>tpcertif</titre></titretp>\n");
    for (int n = 1; n <= templateNotes; ++n)
        text += QStringLiteral("  <note%1><bareme>1</bareme><competence>0</competence>"
                               "<numeroquestion>0</numeroquestion></note%1>\n")
                    .arg(n);
    text += QStringLiteral("</tpn1>\n");
    return text.toUtf8();
}

int positionof(const QDomNode& node) {
    int position = 0;
    for (QDomNode sibling = node.previousSibling(); !sibling.isNull(); sibling = sibling.previousSibling())
        ++position;
    return position;
}

QString nodelabel(const QDomNode& node) {
    switch (node.nodeType()) {
    case QDomNode::ElementNode:
        return QStringLiteral("l'élément « %1 »").arg(node.nodeName());
    case QDomNode::CommentNode:
        return QStringLiteral("le commentaire");
    case QDomNode::ProcessingInstructionNode:
        return QStringLiteral("l'instruction « %1 »").arg(node.nodeName());
    case QDomNode::TextNode:
    case QDomNode::CDATASectionNode:
        return QStringLiteral("le texte");
    default:
        return QStringLiteral("le nœud");
    }
}

// Where a node sits, from the root down, for the messages about a missing position.
QString describe(const QDomNode& node) {
    const QDomNode parent = node.parentNode();
    if (node.isNull() || node.isDocument() || parent.isNull())
        return QStringLiteral("le document");
    if (parent.isDocument())
        return QStringLiteral("la racine « %1 »").arg(node.nodeName());
    return QStringLiteral("%1 en position %2 de %3")
        .arg(nodelabel(node), QString::number(positionof(node)), describe(parent));
}

// The code point at `i`, and how many UTF-16 units it takes; a lone surrogate is returned as is.
char32_t codepointat(const QString& text, qsizetype i, qsizetype& units) {
    const QChar c = text.at(i);
    units = 1;
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    return c.unicode();
}

bool xmlcharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// True for text that the reader would drop: white space only.
bool xmlblank(const QString& text) {
    // The reader drops a text node made only of spaces in Unicode's sense (a no-break or em space
    // as much as a tab), not only of XML's four blanks.
    for (const QChar c : text)
        if (!c.isSpace())
            return false;
    return true;
}

// The text with every character that XML cannot carry shown as U+FFFD, so that a message can quote it.
QString printable(const QString& text) {
    QString shown;
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char32_t c = codepointat(text, i, units);
        shown += xmlcharacter(c) ? text.mid(i, units) : QString(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace

QDomDocument sheettemplatedocument() {
    return parsesheettext(templatetext(), QStringLiteral("modèle de fiche activité"));
}

namespace {

// A sheet is three levels deep and a few kilobytes. Qt's document parser takes time that grows
// with the square of the nesting depth (80,000 levels: most of a minute) and memory several times
// the file's size, so what no sheet can be is refused before it is parsed, with room to spare.
constexpr qsizetype largestSheet = 10 * 1024 * 1024;
constexpr int deepestSheet = 16;

// True when the elements of `content` nest deeper than `most` levels. The pass stops at the first
// element that deep; text that is not well-formed ends it quietly, for the parser to say what is
// wrong with it.
bool nestsdeeper(const QByteArray& content, int most) {
    QXmlStreamReader reader(content);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > most)
            return true;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return false;
}

const QString notASheet = QStringLiteral("%1 n'est pas une fiche activité : %2 Choisissez le fichier d'une "
                                         "fiche activité.");

} // namespace

QDomDocument parsesheettext(const QByteArray& content, const QString& origin) {
    if (content.size() > largestSheet)
        throw Failure(
            notASheet.arg(origin, QStringLiteral("il fait plus de 10 Mo, alors qu'une fiche activité "
                                                 "n'en fait que quelques kilo-octets.")));
    if (nestsdeeper(content, deepestSheet))
        throw Failure(
            notASheet.arg(origin, QStringLiteral("ses éléments sont imbriqués sur plus de %1 niveaux, "
                                                 "alors qu'une fiche activité n'en a que 3.")
                                      .arg(deepestSheet)));
    // QDomDocument drops whitespace-only text and keeps comments and processing instructions as
    // nodes, which is exactly how positions are counted in an activity sheet.
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(content, false, &error, &line, &column))
        throw Failure(QStringLiteral("%1 n'est pas un document XML valide (ligne %2, colonne %3) : %4")
                          .arg(origin, QString::number(line), QString::number(column), error));
    return document;
}

namespace {

// No file name holds a NUL; the file system calls would stop at it and reach another file.
const QString nulInName = QStringLiteral("le nom du fichier contient un caractère nul");

} // namespace

QDomDocument readsheetfile(const QString& path) {
    if (path.contains(QChar(0)))
        throw Failure(QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(path, nulInName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(path, file.errorString()));
    // Reading stops past the largest sheet, whatever size the file claims (a device has none).
    const QByteArray content = file.read(largestSheet + 1);
    if (file.error() != QFileDevice::NoError)
        throw Failure(
            QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(path, file.errorString()));
    return parsesheettext(content, QStringLiteral("Le fichier « %1 »").arg(path));
}

QDomElement sheetroot(const QDomDocument& document) {
    const QDomElement root = document.documentElement();
    if (root.isNull())
        throw Failure(QStringLiteral("Fiche activité incomplète : le document n'a pas d'élément racine."));
    return root;
}

QDomNode sheetchild(const QDomNode& parent, int position) {
    const QDomNodeList children = parent.childNodes();
    if (position < 0 || position >= children.size())
        throw Failure(QStringLiteral("Fiche activité incomplète : %1 n'a pas d'enfant en position %2.")
                          .arg(describe(parent), QString::number(position)));
    return children.at(position);
}

QString sheettext(const QDomNode& node) {
    if (node.isElement())
        return node.toElement().text();
    return node.nodeValue();
}

void setsheettext(QDomNode node, const QString& text) {
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char32_t c = codepointat(text, i, units);
        if (!xmlcharacter(c))
            throw Failure(
                QStringLiteral("Le texte « %1 » contient un caractère (U+%2) qu'un fichier XML ne "
                               "peut pas enregistrer.")
                    .arg(printable(text), QString::number(uint(c), 16).toUpper().rightJustified(4, u'0')));
    }
    while (!node.firstChild().isNull())
        node.removeChild(node.firstChild());
    if (text.isEmpty())
        return;
    QDomDocument document = node.ownerDocument();
    // Whitespace-only text would be dropped when the file is read back; a CDATA section keeps it.
    if (xmlblank(text))
        node.appendChild(document.createCDATASection(text));
    else
        node.appendChild(document.createTextNode(text));
}

void writesheetfile(const QDomDocument& document, const QString& path) {
    // The declaration is always ours, so the file says UTF-8 whatever the document held.
    QDomDocument copy = document.cloneNode(true).toDocument();
    const QDomNode first = copy.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml"))
        copy.removeChild(first);
    copy.insertBefore(copy.createProcessingInstruction(QStringLiteral("xml"),
                                                       QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")),
                      copy.firstChild());
    const QByteArray content = copy.toByteArray(2);

    if (path.contains(QChar(0)))
        throw Failure(QStringLiteral("Impossible d'écrire le fichier « %1 » : %2").arg(path, nulInName));
    // No direct-write fallback: writing over the old file in place would lose it to a failed write.
    QSaveFile file(path);
    QString error = openwhole(file);
    if (error.isEmpty()) {
        file.write(content); // a failed write leaves its error on the file, for commitwhole
        error = commitwhole(file);
    }
    if (error.isEmpty())
        return;
    const FileFailure failure = filefailure(error);
    throw Failure(QStringLiteral("Impossible d'écrire le fichier « %1 » : %2. La fiche activité n'a pas été "
                                 "enregistrée (un fichier existant reste tel qu'il était) : %3.")
                      .arg(path, failure.reason, failure.advice));
}
