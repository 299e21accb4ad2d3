#pragma once

#include "sheet/sheet.h"

#include <QString>

#include <array>
#include <functional>

// The statement texts of the results database. Every value placed between double quotes goes
// through `escape`, which the connection provides (an ordinary value comes out unchanged); the
// activity name is placed as it is, which is why it must be a plain identifier first.

using Escape = std::function<QString(const QString&)>;

// One student's row of an activity table, as texts.
struct StudentValues {
    QString nom;
    QString prenom;
    std::array<QString, skillRows> c; // C1..C17
    QString note;
    std::array<QString, questionCount> q; // Q1..Q46
};

// True for a name usable unquoted as a table name: letters (accented ones included), digits, '_'
// and '$', 1 to 64 characters, not only digits.
bool plainidentifier(const QString& name);
// The message shown when the activity name is not a plain identifier.
QString badactivitymessage(const QString& name);

// The statement that writes a student's row: the update stores neither the name (it is only in its
// condition) nor the first name; the insert stores both. Either: whichever it turns out to be, as
// far as it can be told before the existence test (a name too long for its column is never found,
// so it always goes to an insert; the first name waits for the test).
enum class StudentWrite { Update, Insert, Either };

// The typed texts a student statement stores (name and first name for an insert, question grades
// for both) must fit their columns, CHAR(20) and CHAR(6), which the server counts in characters
// (code points): a longer text would be cut without a word. Returns the message naming the first
// text too long, or an empty text. The computed texts (C16, C17, note) are not checked: the
// columns keep their first characters.
QString typedtexttoolong(const StudentValues& values, StudentWrite statement);
// The number of characters of `text` as the server counts them (code points, not UTF-16 units).
qsizetype servercharacters(const QString& text);

// A mark read back from an activity table (C16, C17, note): the locale's form, or a point as the
// decimal separator, which the transfer stores ("0.00"). Throws parsefloat's Failure otherwise.
double parsestoredmark(const QString& text);

QString creationstatement(const QString& table);
QString showtablesstatement();
QString dropstatement(const QString& table);
QString existencestatement(const QString& table);
QString updatestatement(const QString& table, const StudentValues& values, const Escape& escape);
QString insertstatement(const QString& table, const StudentValues& values, const Escape& escape);
QString liststatement(const QString& table);
QString skillsstatement(const QString& table, const QString& name, const Escape& escape);
QString gradesstatement(const QString& table, const QString& name, const Escape& escape);
QString deletestatement(const QString& table, const QString& name, const Escape& escape);
// The contents window's and the statistics' statement: every column of every row, in the order
// the views read them.
QString contentsstatement(const QString& table);
// The class average's statement: the final grade of every row.
QString averagestatement(const QString& table);
// Creates the private server's database when it is missing.
QString createdatabasestatement();
// Asks the server for its messages in the program's language.
QString serverlanguagestatement(bool french);
// Puts `fresh` in the place of `table` in one step, the old table keeping the name `old`.
QString renamestatement(const QString& table, const QString& old, const QString& fresh);
// The private server's accounts that only a network connection could reach, as its installer makes
// them: root at any host but localhost (127.0.0.1, ::1, the computer's name), and anonymous ones.
// Rows: User, Host.
QString networkaccountsstatement();
// Removes one account, if it still exists; `escape` gives a single-quoted literal's contents.
QString dropaccountstatement(const QString& user, const QString& host, const Escape& escape);

// The number of students an activity table holds: one row, one cell.
QString countStatement(const QString& table);
// The stored first name of the student `name`: at most one row (the table keys on the name).
QString firstNameStatement(const QString& table, const QString& name, const Escape& escape);
// Whether a stored first name and a typed one name two different students sharing a surname. Letter
// case and outer blanks do not count; an empty first name, or "NA" (what the class workbook holds
// for none), names nobody, so it never differs.
bool firstNameDiffers(const QString& stored, const QString& typed);

// Sets the session's SQL mode so that double quotes delimit strings, as every statement here
// expects: ANSI_QUOTES is taken out, with the combined modes that hold it (ANSI, DB2, MAXDB, MSSQL,
// ORACLE, POSTGRESQL: the server lists their parts apart, which stay), and the rest of the mode is
// kept. Holds no double quote itself.
QString stringquotesstatement();

// Every column of the row of the student `name`, in the order of the contents statement: at most
// one row (the table keys on the name).
QString studentrowstatement(const QString& table, const QString& name, const Escape& escape);
