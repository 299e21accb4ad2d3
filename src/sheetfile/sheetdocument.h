#pragma once

#include <QDomDocument>
#include <QString>

// Activity-sheet documents are read by position, not by name: the children of a node are all of
// its child nodes (comments and processing instructions count) once the parser has dropped
// whitespace-only text. Every failure here carries the French message the user is shown.

// The built-in activity-sheet template, parsed: root "tpn1" with its 65 children.
QDomDocument sheettemplatedocument();

// Parses an activity-sheet file. Throws Failure when the file cannot be read, when it is larger
// (10 MiB) or its elements nest deeper (16 levels) than any sheet, before parsing it, or when it is
// not well-formed XML (the message gives the parser's line and column).
QDomDocument readsheetfile(const QString& path);

// Parses in-memory text the same way; `origin` names the text in a failure message.
QDomDocument parsesheettext(const QByteArray& content, const QString& origin);

// The root element. Throws Failure when the document has none.
QDomElement sheetroot(const QDomDocument& document);

// The child of `parent` at `position`, counted from 0. Throws Failure naming the parent and the
// missing position.
QDomNode sheetchild(const QDomNode& parent, int position);

// The text content of a node: the concatenated text of an element, the value of any other node.
QString sheettext(const QDomNode& node);

// Replaces the content of an element by `text` (markup characters are escaped when written).
// Throws Failure when the text holds a character that an XML 1.0 file cannot carry.
void setsheettext(QDomNode node, const QString& text);

// Writes the document to `path`, exactly as named, in UTF-8 after an XML declaration. An existing
// file is replaced only once the whole document has been written, and is left as it was otherwise.
// Throws Failure, saying why in French and what to do, when the file cannot be written.
void writesheetfile(const QDomDocument& document, const QString& path);
