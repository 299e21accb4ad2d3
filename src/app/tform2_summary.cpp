// « Bilan de l'élève… »: a student's competences across the activities of the year, read from every
// activity table of the connected database and from the sheets kept with the activities.
#include "app/tform2.h"
#include "common/failure.h"
#include "db/report.h"
#include "db/statements.h"
#include "db/yearsummary.h"
#include "sheetfile/sheetdocument.h"
#include "sheetfile/sheetmemory.h"
#include "views/yearsummary.h"

#include <QCollator>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>

void TForm2::bilaneleve() {
    requireConnection();
    const QString undone = QStringLiteral("le bilan de l'élève n'a pas été fait");
    // A table of another shape in the database is no activity: the server refuses its statement,
    // which is left unsaid, and the table is passed over. A failure of the session is said.
    const auto rowsOf = [&](const QString& statement) {
        try {
            return executerequete(statement, Reporting::Ping, undone);
        } catch (const Failure& failure) {
            if (!failure.quiet())
                throw;
            return ResultRows{};
        }
    };
    QStringList tables;
    for (const QStringList& row : executerequete(showtablesstatement(), Reporting::Query, undone))
        if (plainidentifier(row.value(0)))
            tables << row.value(0);

    QStringList names;
    for (const QString& table : tables)
        for (const QStringList& row : rowsOf(liststatement(table)))
            if (!row.value(0).trimmed().isEmpty())
                names << row.value(0).trimmed();
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        if (const int order = collator.compare(a, b))
            return order < 0;
        return a < b;
    });
    names.removeDuplicates();
    if (names.isEmpty())
        throw Failure(QStringLiteral("Aucun élève n'est enregistré dans les activités de la base « %1 » : "
                                     "il n'y a pas de bilan à faire.")
                          .arg(Edit_database->text()));

    const QString name =
        prompts().chooseName(QStringLiteral("Nom de l'élève :"), QStringLiteral("Bilan de l'élève"), names);
    if (name.isEmpty())
        return;

    QList<SummarySource> sources;
    for (const QString& table : tables) {
        const ResultRows rows = rowsOf(studentrowstatement(table, name, quoting()));
        if (rows.isEmpty())
            continue;
        SummarySource source{table, storedstudent(rows.constFirst()), std::nullopt, QString()};
        const QString kept = rememberedSheet(ActivityPlace{Edit_host->text(), Edit_database->text(), table});
        if (!kept.isEmpty()) {
            try {
                source.sheet = sheetskills(readsheetfile(kept));
            } catch (const Failure& failure) {
                source.sheetProblem = failure.message();
            }
        }
        sources << source;
    }
    if (sources.isEmpty())
        throw Failure(
            QStringLiteral("Aucune activité de la base « %1 » ne contient l'élève « %2 » : vérifiez "
                           "l'orthographe du nom.")
                .arg(Edit_database->text(), name));

    // The name as stored (the server finds it whatever the letter case typed).
    const YearSummary summary = yearsummary(sources.constFirst().student.nom.trimmed(), sources);
    if (!bilanView)
        bilanView = new YearSummaryView(prompts(), this);
    bilanView->montrer(summary);
    bilanView->show();
    bilanView->raise();
    bilanView->activateWindow();
}
