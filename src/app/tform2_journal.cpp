// The journal of grades typed and not yet recorded: what the sheet's student would lose if the
// program stopped now (a crash, a power cut, the session ended), kept in the data folder and offered
// back at the next start.
#include "app/instruments.h"
#include "app/tform2.h"
#include "sheetfile/sheetmemory.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

#include <array>
#include <optional>

namespace {

// The journal is written this long after the last change: typing a row of grades writes it once.
constexpr int journalDelay = 1000; // ms

const QString writtenKey = QStringLiteral("ecrit");

// What the journal holds, read back; empty when the file is no journal of ours.
struct Journal {
    QString activity, surname, firstName;
    std::array<int, levelRows> levels{};
    double row16mark = 10;
    double slider = 0;
    std::array<QString, questionCount> grades;
    QDateTime written;
};

std::optional<Journal> readJournal(const QByteArray& content) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonArray levels = o.value(QStringLiteral("niveaux")).toArray();
    const QJsonArray grades = o.value(QStringLiteral("notes")).toArray();
    Journal journal;
    journal.written = QDateTime::fromString(o.value(writtenKey).toString(), Qt::ISODate);
    if (levels.size() != levelRows || grades.size() != questionCount || !journal.written.isValid() ||
        !o.value(QStringLiteral("note16")).isDouble() || !o.value(QStringLiteral("curseur")).isDouble())
        return std::nullopt;
    journal.activity = o.value(QStringLiteral("activite")).toString();
    journal.surname = o.value(QStringLiteral("nom")).toString();
    journal.firstName = o.value(QStringLiteral("prenom")).toString();
    for (int k = 0; k < levelRows; ++k)
        journal.levels[k] = levels.at(k).toInt(-1);
    journal.row16mark = o.value(QStringLiteral("note16")).toDouble();
    journal.slider = o.value(QStringLiteral("curseur")).toDouble();
    for (int n = 0; n < questionCount; ++n)
        journal.grades[n] = grades.at(n).toString();
    return journal;
}

} // namespace

QString TForm2::journalPath() {
    return dataFolder() + QStringLiteral("/saisie-en-cours.json");
}

void TForm2::startJournal() {
    const QString path = journalPath();
    QFile file(path);
    if (file.exists()) {
        const std::optional<Journal> journal =
            file.open(QIODevice::ReadOnly) ? readJournal(file.read(1 << 20)) : std::nullopt;
        file.close();
        if (!journal) {
            // Kept aside rather than lost: the teacher may still read the grades in it.
            const QString aside = path + QStringLiteral(".illisible");
            QFile::remove(aside);
            QFile::rename(path, aside);
            prompts().message(
                QStringLiteral("Le journal des notes saisies « %1 » est illisible : les notes qu'il contient "
                               "n'ont pas été reprises. Il a été mis de côté sous « %2 ».")
                    .arg(path, aside));
        } else {
            const QString who = journal->surname.isEmpty()
                                    ? QStringLiteral("(%1)").arg(journal->activity)
                                    : QStringLiteral("pour %1 (%2)").arg(journal->surname, journal->activity);
            const QDateTime at = journal->written.toLocalTime();
            if (prompts().ask(
                    QStringLiteral("Des notes saisies %1 n'ont pas été enregistrées avant l'arrêt de "
                                   "Grille le %2 à %3. Les reprendre ?")
                        .arg(who, at.toString(QStringLiteral("dd/MM")), at.toString(QStringLiteral("HH:mm"))),
                    QStringLiteral("Notes non enregistrées"))) {
                Edit1->setText(journal->activity);
                Edit2->setText(journal->surname);
                Edit4->setText(journal->firstName);
                for (int k = 0; k < levelRows; ++k)
                    levelGroups[k]->setItemIndex(journal->levels[k]);
                row16mark = static_cast<float>(journal->row16mark);
                iSevenSegmentAnalog3->setValue(row16mark);
                iSlider2->setPosition(journal->slider);
                for (int n = 1; n <= questionCount; ++n)
                    setCellText(questionGrid(n), questionplace(n).row, gradeColumn, journal->grades[n - 1]);
                // Still not recorded: the journal stays until they are.
                gradesTyped = true;
                // The sheet kept for the activity, when it is not the one shown.
                reloadActivitySheet();
            } else {
                QFile::remove(path);
            }
        }
    }
    if (!journalTimer_) {
        journalTimer_ = new QTimer(this);
        journalTimer_->setSingleShot(true);
        journalTimer_->setInterval(journalDelay);
        connect(journalTimer_, &QTimer::timeout, this, [this] {
            if (gradesTyped)
                writeJournal();
        });
    }
}

void TForm2::journalChanged() {
    if (journalTimer_ && gradesTyped)
        journalTimer_->start();
}

void TForm2::flushJournal() {
    if (journalTimer_ && journalTimer_->isActive()) {
        journalTimer_->stop();
        writeJournal();
    }
}

void TForm2::dropJournal() {
    if (!journalTimer_)
        return;
    journalTimer_->stop();
    QFile::remove(journalPath());
}

void TForm2::writeJournal() {
    QJsonArray levels;
    for (const LevelGroup* group : levelGroups)
        levels.append(group->itemIndex());
    QJsonArray grades;
    for (int n = 1; n <= questionCount; ++n)
        grades.append(cellText(questionGrid(n), questionplace(n).row, gradeColumn));
    const QJsonObject journal{
        {writtenKey, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("activite"), Edit1->text()},
        {QStringLiteral("nom"), Edit2->text()},
        {QStringLiteral("prenom"), Edit4->text()},
        {QStringLiteral("niveaux"), levels},
        {QStringLiteral("note16"), static_cast<double>(row16mark)},
        {QStringLiteral("curseur"), iSlider2->position()},
        {QStringLiteral("notes"), grades},
    };
    const QByteArray content = QJsonDocument(journal).toJson();
    // Written whole or not at all, readable by the teacher alone: a half-written journal would
    // lose what the previous one kept.
    QSaveFile file(journalPath());
    const bool written = makeDataFolder() && file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(content) == content.size() && file.commit();
    if (!written)
        showDone(QStringLiteral("Les notes saisies n'ont pas pu être mises de côté dans « %1 » (%2) : "
                                "enregistrez l'élève.")
                     .arg(journalPath(), file.errorString()));
}
