#pragma once

// Registers every benchmark case, in the order of the table; frees what the cases kept.
void registercases();
void teardowncases();

// The class workbook cases the table's notes speak of, and the number of students they record.
extern const char* const workbookRecordCase;
extern const char* const workbookOpenCase;
extern const char* const bareOfficeStartCase;
// Every bare LibreOffice start measured beside the opening, the one of the target last.
extern const char* const bareOfficeCases[3];
extern const int workbookStudentCount;
