#pragma once

// What kind of workbook file lies on the disk, read from its bytes rather than from its name.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <initializer_list>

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

// A zip archive of `entries` (name, content), in that order, each stored uncompressed: what an
// OpenDocument file or an Office Open XML workbook is made of (an OpenDocument file starts with
// its "mimetype" entry).
inline QByteArray storedZip(const QList<QPair<QByteArray, QByteArray>>& entries) {
    const auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xffffffffu;
        for (const char byte : data) {
            crc ^= static_cast<quint8>(byte);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    // Little-endian fields of 2 and 4 bytes.
    const auto fields16 = [](QByteArray& out, std::initializer_list<quint32> values) {
        for (const quint32 value : values)
            out.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    };
    const auto fields32 = [&](QByteArray& out, std::initializer_list<quint32> values) {
        for (const quint32 value : values)
            fields16(out, {value & 0xffff, value >> 16});
    };
    QByteArray archive;
    QByteArray directory;
    for (const auto& [name, content] : entries) {
        const quint32 offset = quint32(archive.size());
        const quint32 crc = crc32(content);
        const quint32 size = quint32(content.size());
        // Local header: version 1.0, no flags, stored, no date; sizes; name, no extra field.
        archive.append("PK\x03\x04", 4);
        fields16(archive, {10, 0, 0, 0, 0});
        fields32(archive, {crc, size, size});
        fields16(archive, {quint32(name.size()), 0});
        archive.append(name).append(content);
        // Its central directory entry: no comment, disk 0, no attributes, the local header's offset.
        directory.append("PK\x01\x02", 4);
        fields16(directory, {20, 10, 0, 0, 0, 0});
        fields32(directory, {crc, size, size});
        fields16(directory, {quint32(name.size()), 0, 0, 0, 0});
        fields32(directory, {0, offset});
        directory.append(name);
    }
    const quint32 start = quint32(archive.size());
    archive.append(directory);
    archive.append("PK\x05\x06", 4);
    fields16(archive, {0, 0, quint32(entries.size()), quint32(entries.size())});
    fields32(archive, {quint32(directory.size()), start});
    fields16(archive, {0});
    return archive;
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
