/*
 * Builds the SQL texts for the activity tables and for the private server, and the checks that
 * must pass before they are sent. Each builder joins fixed keywords, the table name placed as it
 * is, and values that `quoted` runs through the connection's escape and frames in double quotes,
 * which the session reads as strings once `stringquotesstatement` has run. The C and Q column
 * lists all come from skillRows and questionCount, so creation, insert, update and contents name
 * the columns in one order. `plainidentifier` guards the unescaped table name, and
 * `typedtexttoolong` guards the CHAR columns.
 */
#include "db/statements.h"

#include "common/failure.h"
#include "sheet/floattext.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace {

// Only the value goes through `escape`; the two quotes added here are the frame, so an escape that
// left a double quote as it is would end the string early.
QString quoted(const QString& value, const Escape& escape) {
    return QLatin1Char('"') + escape(value) + QLatin1Char('"');
}

// For example, numbered("C", 1, 3, ",") gives "C1,C2,C3"; when first is past last, the list is
// empty and so is the text.
QString numbered(const char* prefix, int first, int last, const char* separator) {
    QStringList names;
    for (int i = first; i <= last; ++i)
        names << QString::fromLatin1(prefix) + QString::number(i);
    return names.join(QString::fromLatin1(separator));
}

} // namespace

// The 64 limit counts UTF-16 units. A letter outside the Basic Multilingual Plane arrives as two
// surrogates, which isLetter refuses, so the name is refused. Examples: "tp1" passes, "123" fails
// as all digits, and "tp-1" fails on '-'.
bool plainidentifier(const QString& name) {
    if (name.isEmpty() || name.size() > 64)
        return false;
    bool onlyDigits = true;
    for (const QChar ch : name) {
        const bool digit = ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        if (!digit)
            onlyDigits = false;
        if (!(digit || ch.isLetter() || ch == QLatin1Char('_') || ch == QLatin1Char('$')))
            return false;
    }
    return !onlyDigits;
}

// A well-formed surrogate pair counts once, and a lone surrogate counts as one character. For
// example, "é" followed by an emoji has size 3 but counts 2.
qsizetype servercharacters(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Update skips both names, since the name only appears in its condition. Insert checks both.
// Either checks the name and leaves the first name to the later existence test. Question grades
// are checked for all three. The first failure in the order name, first name, Q1 upward is
// returned, with the question numbered from 1.
QString typedtexttoolong(const StudentValues& values, StudentWrite statement) {
    constexpr qsizetype nameWidth = 20;
    constexpr qsizetype gradeWidth = 6;
    if (statement != StudentWrite::Update && servercharacters(values.nom) > nameWidth)
        return QStringLiteral("le nom ne doit pas dépasser %1 caractères").arg(nameWidth);
    if (statement == StudentWrite::Insert && servercharacters(values.prenom) > nameWidth)
        return QStringLiteral("le prénom ne doit pas dépasser %1 caractères").arg(nameWidth);
    for (std::size_t n = 0; n < values.q.size(); ++n)
        if (servercharacters(values.q[n]) > gradeWidth)
            return QStringLiteral("la note de la question %1 ne doit pas dépasser %2 caractères")
                .arg(n + 1)
                .arg(gradeWidth);
    return {};
}

// The locale's form is tried first. Only when parsefloat fails does the C locale read the text, so
// "12.50" gives 12.5 in a comma locale, while "1,234.5" and "inf" still fail and rethrow
// parsefloat's own Failure.
double parsestoredmark(const QString& text) {
    try {
        return parsefloat(text);
    } catch (const Failure&) {
        // A point is never a group separator where the decimal separator is a comma: reading the
        // text as C does gives the value it was written with. Group separators stay refused.
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = c.toDouble(text, &ok);
        if (!ok || !std::isfinite(value))
            throw;
        return value;
    }
}

QString badactivitymessage(const QString& name) {
    return QStringLiteral(
               "le nom de l'activité « %1 » n'est pas un nom de table valide : lettres, chiffres, _ "
               "ou $ seulement, 64 caractères au plus")
        .arg(name);
}

// Nom is the primary key, so the server refuses a second row with the same name. The column order
// is Nom, Prenom, C1 to C{skillRows}, note, then Q1 to Q{questionCount}.
QString creationstatement(const QString& table) {
    QString columns = QStringLiteral("Nom CHAR(20) PRIMARY KEY,Prenom CHAR(20),");
    for (int k = 1; k <= skillRows; ++k)
        columns += QStringLiteral("C%1 CHAR(4),").arg(k);
    columns += QStringLiteral("note CHAR(6)");
    for (int k = 1; k <= questionCount; ++k)
        columns += QStringLiteral(",Q%1 CHAR(6)").arg(k);
    return QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + columns + QStringLiteral(");");
}

QString showtablesstatement() {
    return QStringLiteral("SHOW TABLES");
}

QString dropstatement(const QString& table) {
    return QStringLiteral("DROP TABLE ") + table + QLatin1Char(';');
}

QString existencestatement(const QString& table) {
    return QStringLiteral("SELECT Nom FROM ") + table + QLatin1Char(';');
}

// Prenom is not assigned and Nom is only matched, so an update never changes either name. The k-1
// indexes follow the array sizes skillRows and questionCount.
QString updatestatement(const QString& table, const StudentValues& values, const Escape& escape) {
    QStringList assignments;
    for (int k = 1; k <= skillRows; ++k)
        assignments << QStringLiteral("C%1=").arg(k) + quoted(values.c[k - 1], escape);
    assignments << QStringLiteral("note=") + quoted(values.note, escape);
    for (int k = 1; k <= questionCount; ++k)
        assignments << QStringLiteral("Q%1=").arg(k) + quoted(values.q[k - 1], escape);
    return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
           assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Nom=") +
           quoted(values.nom, escape) + QStringLiteral(" ;");
}

// The values come from iterating arrays of sizes skillRows and questionCount. They therefore
// always match, in count and order, the column names that `numbered` produces.
QString insertstatement(const QString& table, const StudentValues& values, const Escape& escape) {
    QStringList texts{quoted(values.nom, escape), quoted(values.prenom, escape)};
    for (const QString& c : values.c)
        texts << quoted(c, escape);
    texts << quoted(values.note, escape);
    for (const QString& q : values.q)
        texts << quoted(q, escape);
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (Nom,Prenom,") +
           numbered("C", 1, skillRows, ",") + QStringLiteral(",note,") +
           numbered("Q", 1, questionCount, ",") + QStringLiteral(") VALUES (") +
           texts.join(QLatin1Char(',')) + QStringLiteral(");");
}

QString liststatement(const QString& table) {
    return QStringLiteral("SELECT Nom FROM ") + table;
}

QString skillsstatement(const QString& table, const QString& name, const Escape& escape) {
    return QStringLiteral("SELECT Prenom, ") + numbered("C", 1, skillRows, ", ") +
           QStringLiteral(", note FROM ") + table + QStringLiteral(" WHERE NOM=") + quoted(name, escape);
}

QString gradesstatement(const QString& table, const QString& name, const Escape& escape) {
    return QStringLiteral("SELECT Prenom, ") + numbered("Q", 1, questionCount, ", ") +
           QStringLiteral(",note FROM ") + table + QStringLiteral(" WHERE NOM=") + quoted(name, escape);
}

QString deletestatement(const QString& table, const QString& name, const Escape& escape) {
    return QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE Nom=") + quoted(name, escape);
}

// This ends on the table name with no semicolon, because `studentrowstatement` appends its
// condition directly.
QString contentsstatement(const QString& table) {
    return QStringLiteral("SELECT Nom, Prenom, ") + numbered("C", 1, skillRows, ", ") +
           QStringLiteral(", note,") + numbered("Q", 1, questionCount, ",") + QStringLiteral(" FROM ") +
           table;
}

QString averagestatement(const QString& table) {
    return QStringLiteral("SELECT note FROM ") + table;
}

QString createdatabasestatement() {
    return QStringLiteral(
        "CREATE DATABASE IF NOT EXISTS note CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
}

QString serverlanguagestatement(bool french) {
    return french ? QStringLiteral("SET lc_messages = 'fr_FR'") : QStringLiteral("SET lc_messages = 'en_US'");
}

// The server applies both renames in one statement and in order: `table` moves to `old` first,
// which frees its name for `fresh`.
QString renamestatement(const QString& table, const QString& old, const QString& fresh) {
    return QStringLiteral("RENAME TABLE ") + table + QStringLiteral(" TO ") + old + QStringLiteral(", ") +
           fresh + QStringLiteral(" TO ") + table;
}

// An empty User matches the anonymous accounts whatever their host, and root is kept only at
// localhost.
QString networkaccountsstatement() {
    return QStringLiteral(
        "SELECT User, Host FROM mysql.user WHERE (User = 'root' AND Host <> 'localhost') OR User = ''");
}

// The values go between single quotes here, so `escape` must suit a single-quoted literal.
QString dropaccountstatement(const QString& user, const QString& host, const Escape& escape) {
    return QStringLiteral("DROP USER IF EXISTS '%1'@'%2'").arg(escape(user), escape(host));
}

QString countStatement(const QString& table) {
    return QStringLiteral("SELECT COUNT(*) FROM ") + table;
}

QString firstNameStatement(const QString& table, const QString& name, const Escape& escape) {
    return QStringLiteral("SELECT Prenom FROM ") + table + QStringLiteral(" WHERE Nom=") +
           quoted(name, escape);
}

// For example, stored " Léa " and typed "léa" do not differ once trimmed and compared without
// case. "NA" against "Tom" also gives false, because "NA" names nobody.
bool firstNameDiffers(const QString& stored, const QString& typed) {
    const auto none = [](const QString& firstName) {
        return firstName.isEmpty() || firstName == QLatin1String("NA");
    };
    const QString a = stored.trimmed();
    const QString b = typed.trimmed();
    if (none(a) || none(b))
        return false;
    return a.compare(b, Qt::CaseInsensitive) != 0;
}

// For example, the mode "STRICT_TRANS_TABLES,ANSI_QUOTES" is framed as
// ",STRICT_TRANS_TABLES,ANSI_QUOTES,". The replace turns this into ",STRICT_TRANS_TABLES,", and
// the trim leaves "STRICT_TRANS_TABLES". Each REPLACE wraps the previous one, so the names are
// removed one after another.
QString stringquotesstatement() {
    // Each name is taken out between commas, the mode framed by commas first, so that no name is
    // cut out of a longer one (ANSI out of ANSI_QUOTES).
    QString mode = QStringLiteral("CONCAT(',', @@SESSION.sql_mode, ',')");
    for (const char* name : {"ANSI_QUOTES", "ANSI", "DB2", "MAXDB", "MSSQL", "ORACLE", "POSTGRESQL"})
        mode = QStringLiteral("REPLACE(%1, ',%2,', ',')").arg(mode, QLatin1String(name));
    return QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM %1)").arg(mode);
}

QString studentrowstatement(const QString& table, const QString& name, const Escape& escape) {
    return contentsstatement(table) + QStringLiteral(" WHERE Nom=") + quoted(name, escape);
}
