#pragma once

#include "workbook/automation.h"
#include "workbook/calc/unobridge.h"

#include <memory>

// The documents of an office: its workbooks, their sheets and cells, over one UNO connection.

namespace calc {

// The workbooks of the office behind `connection`: new ones, and files opened.
std::shared_ptr<Workbooks> calcWorkbooks(std::shared_ptr<Connection> connection);

// The application a document belongs to (calcspreadsheet.cpp).
std::shared_ptr<SpreadsheetApplication> calcApplication(std::shared_ptr<Connection> connection);

} // namespace calc
