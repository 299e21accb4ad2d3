/*
 * Maps a workbook file name to its format by extension, and gives the name a save uses. An
 * extensionless name gains ".xls" and so reads as Excel97.
 */
#include "workbook/formats.h"

#include <QFileInfo>

WorkbookFormat workbookformat(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.compare(QLatin1String("ods"), Qt::CaseInsensitive) == 0)
        return WorkbookFormat::OpenDocument;
    if (suffix.compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0)
        return WorkbookFormat::OfficeOpenXml;
    return WorkbookFormat::Excel97;
}

QString workbookfilename(const QString& fileName) {
    // "classe" becomes "classe.xls", while "classe.v2" is kept, since "v2" counts as an extension.
    if (QFileInfo(fileName).suffix().isEmpty())
        return fileName + QStringLiteral(".xls");
    return fileName;
}
