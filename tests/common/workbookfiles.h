#pragma once

// What kind of workbook file lies on the disk, read from its bytes rather than from its name.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QtEndian>

// The names of the entries of a zip archive, in the order of its central directory; empty when the
// bytes are not a zip archive.
inline QStringList zipEntries(const QByteArray& bytes) {
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    const qsizetype end = bytes.lastIndexOf(QByteArrayLiteral("PK\x05\x06"));
    if (end < 0 || end + 22 > bytes.size())
        return {};
    QStringList names;
    qsizetype at = u32(end + 16);
    for (int i = 0; i < u16(end + 10); ++i) {
        if (at + 46 > bytes.size() || bytes.mid(at, 4) != QByteArrayLiteral("PK\x01\x02"))
            return {};
        const int nameSize = u16(at + 28);
        names << QString::fromUtf8(bytes.mid(at + 46, nameSize));
        at += 46 + nameSize + u16(at + 30) + u16(at + 32);
    }
    return names;
}

// "xls" for a compound document file (the Excel 97 format's container); "ods" for a zip archive
// whose first entry is "mimetype", stored uncompressed and reading the OpenDocument spreadsheet's
// type; "xlsx" for a zip archive holding "[Content_Types].xml" and "xl/workbook.xml"; otherwise a
// description of what was found.
inline QString workbookContainer(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no file");
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return QStringLiteral("xls");
    const QStringList entries = zipEntries(bytes);
    if (entries.isEmpty())
        return QStringLiteral("neither a compound file nor a zip archive");
    // The first local header: the mimetype entry, stored (method 0), its content right after it.
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    if (bytes.startsWith(QByteArrayLiteral("PK\x03\x04")) && bytes.size() > 30) {
        const int nameSize = u16(26);
        const QByteArray name = bytes.mid(30, nameSize);
        const QByteArray content = bytes.mid(30 + nameSize + u16(28), u32(18));
        if (name == "mimetype" && u16(8) == 0 && content == "application/vnd.oasis.opendocument.spreadsheet")
            return QStringLiteral("ods");
    }
    if (entries.contains(QStringLiteral("[Content_Types].xml")) &&
        entries.contains(QStringLiteral("xl/workbook.xml")))
        return QStringLiteral("xlsx");
    return QStringLiteral("zip: ") + entries.join(QLatin1Char(' '));
}
