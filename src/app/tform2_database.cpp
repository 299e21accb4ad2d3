// The connection to the results server and the one routine every statement goes through.
#include "app/busy.h"
#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/connectoptions.h"
#include "db/resultsdatabase.h"
#include "db/statements.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The caption tells while the grades cross the network unencrypted.
QString captionWith(const QString& note) {
    const QString caption = QStringLiteral("Grille d'évaluation et gestion des notes ");
    return note.isEmpty() ? caption : caption + QStringLiteral("— ") + note;
}

// A failure the variant leaves unsaid is thrown quiet. A server that gave no answer in time is
// reported whatever the variant: the teacher must not take that silence for a recording.
[[noreturn]] void reportedAs(TForm2::Reporting reporting, const DatabaseFailure& failure) {
    const bool pingFailed = failure.step() == DatabaseFailure::Step::Ping;
    if (failure.timedOut() || pingFailed == (reporting == TForm2::Reporting::Ping))
        throw failure;
    throw Failure(failure.message(), Failure::Shown::Quietly);
}

const QString reconnectHint = QStringLiteral("Reconnectez-vous avec « Connexion base de donnée ».");

QString undoneOrAny(const QString& undone) {
    return undone.isEmpty() ? QStringLiteral("l'opération demandée n'a pas été faite") : undone;
}

QString lostForGood(const QString& undone) {
    return QStringLiteral("La connexion à la base de données est perdue et n'a pas pu être rétablie : %1. %2")
        .arg(undoneOrAny(undone), reconnectHint);
}

} // namespace

void TForm2::connexionbdd() {
    // The client library takes C strings: a NUL would cut the text there. Such a text is refused
    // before anything changes.
    const std::pair<const char*, const QLineEdit*> fields[] = {
        {"host", Edit_host}, {"user", Edit_user}, {"password", Edit_password}, {"database", Edit_database}};
    for (const auto& [label, edit] : fields)
        if (edit->text().contains(QChar(0)))
            throw Failure(QStringLiteral("le champ « %1 » ne doit pas contenir de caractère nul")
                              .arg(QLatin1String(label)));
    const ConnectionRequest request{Edit_host->text(), Edit_user->text(), Edit_password->text(),
                                    Edit_database->text(), connectionsettings()};
    Transport transport = Transport::Local;
    QString problem;
    {
        // Until the server has answered; a message is shown after it.
        Busy busy(this, QStringLiteral("Connexion à la base de données…"));
        try {
            transport = database().open(
                request, [&busy] { busy.tick(QStringLiteral("Démarrage du serveur de résultats…")); });
        } catch (const Failure& failure) {
            problem = failure.message();
        }
    }
    if (problem.isEmpty()) {
        sessionRequest_ = request;
        iLedDiamond2->setActive(true);
        iLedDiamond2->setToolTip(transportnote(transport));
        setWindowTitle(captionWith(transportnote(transport)));
        Button_connect->setEnabled(false);
        Button_close->setEnabled(true);
        showDone(QStringLiteral("Connecté à la base « %1 » sur %2").arg(request.database, request.host));
        return;
    }
    sessionRequest_.reset();
    prompts().message(problem);
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
}

void TForm2::fermeturebdd() {
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
    iLedDiamond2->setActive(false);
    iLedDiamond2->setToolTip(QString());
    setWindowTitle(captionWith(QString()));
    database().close();
    sessionRequest_.reset();
    showDone(QStringLiteral("Connexion à la base de données fermée"));
}

void TForm2::requireConnection() const {
    if (!database().attempted())
        throw Failure(QStringLiteral("pas de connexion à la base de données"));
}

ResultRows TForm2::executerequete(const QString& statement, Reporting reporting, const QString& undone) {
    ResultRows rows;
    onSession(reporting, undone, [&] { rows = database().query(statement); });
    return rows;
}

quint64 TForm2::executeWrite(const QString& statement, const QString& undone) {
    quint64 matched = 0;
    onSession(Reporting::Query, undone, [&] { matched = database().execute(statement); });
    changedSinceCopy = true;
    return matched;
}

void TForm2::onSession(Reporting reporting, const QString& undone, const std::function<void()>& send) {
    requireConnection();
    for (bool again = false;; again = true) {
        try {
            send();
            return;
        } catch (const DatabaseFailure& failure) {
            // Only a session that was open is made again: after a failed attempt the teacher
            // connects.
            if (!sessionRequest_ || !failure.sessionGone())
                reportedAs(reporting, failure);
            // Ended during the statement: what the server did with it is not known, and nothing is
            // sent again.
            if (failure.step() == DatabaseFailure::Step::Statement)
                loseSession(QStringLiteral("La connexion à la base de données a été perdue pendant "
                                           "l'opération : %1. %2")
                                .arg(undoneOrAny(undone), reconnectHint));
            if (again)
                loseSession(lostForGood(undone));
        }
        // Found ended before the statement was sent: made again once, then the statement is sent.
        reconnect(undone);
    }
}

void TForm2::reconnect(const QString& undone) {
    bool failed = false;
    {
        Busy busy(this, QStringLiteral("Reconnexion à la base de données…"));
        try {
            database().open(*sessionRequest_,
                            [&busy] { busy.tick(QStringLiteral("Démarrage du serveur de résultats…")); });
        } catch (const Failure&) {
            failed = true;
        }
    }
    if (failed)
        loseSession(lostForGood(undone));
}

void TForm2::loseSession(const QString& message) {
    fermeturebdd();
    throw SessionLost(message);
}

Escape TForm2::quoting() const {
    return [this](const QString& value) { return database().escape(value); };
}

QString TForm2::activityTable() const {
    // Without a connection the user learns that first, whatever the name.
    requireConnection();
    const QString name = Edit1->text();
    if (!plainidentifier(name))
        throw Failure(badactivitymessage(name));
    return name;
}
