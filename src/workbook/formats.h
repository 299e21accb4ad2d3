#pragma once

#include <QString>

// The file formats of a class workbook. The extension of the file name decides: ".ods" is an
// OpenDocument spreadsheet, ".xlsx" an Office Open XML workbook, anything else (".xls" above all)
// the Excel 97 format; a name without extension gets ".xls".

enum class WorkbookFormat { Excel97, OpenDocument, OfficeOpenXml };

// The filter of the workbook file dialogs: the Excel 97 format first, then the two others.
inline const QString workbookDialogFilter =
    QStringLiteral("fichier excel (*.xls);;classeur OpenDocument (*.ods);;classeur Excel 2007-365 (*.xlsx)");

// The format a workbook saved under `fileName` is written in (extension in any letter case).
WorkbookFormat workbookformat(const QString& fileName);
// The name a workbook is saved under: `fileName`, with ".xls" added when it has no extension.
QString workbookfilename(const QString& fileName);
