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
QString captionwith(const QString& note) {
    const QString caption = QStringLiteral("Grille d'évaluation et gestion des notes ");
    return note.isEmpty() ? caption : caption + QStringLiteral("— ") + note;
}

// Runs `send` on the session; a failure the variant leaves unsaid is thrown quiet. A server that gave
// no answer in time is reported whatever the variant: the teacher must not take that silence for a
// recording.
template <typename Send> auto reportedAs(TForm2::Reporting reporting, Send send) -> decltype(send()) {
    try {
        return send();
    } catch (const DatabaseFailure& failure) {
        const bool pingFailed = failure.step() == DatabaseFailure::Step::Ping;
        if (failure.timedOut() || pingFailed == (reporting == TForm2::Reporting::Ping))
            throw;
        throw Failure(failure.message(), Failure::Shown::Quietly);
    }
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
        iLedDiamond2->setActive(true);
        iLedDiamond2->setToolTip(transportnote(transport));
        setWindowTitle(captionwith(transportnote(transport)));
        Button_connect->setEnabled(false);
        Button_close->setEnabled(true);
        return;
    }
    prompts().message(problem);
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
}

void TForm2::fermeturebdd() {
    Button_connect->setEnabled(true);
    Button_close->setEnabled(false);
    iLedDiamond2->setActive(false);
    iLedDiamond2->setToolTip(QString());
    setWindowTitle(captionwith(QString()));
    database().close();
}

void TForm2::requireConnection() const {
    if (!database().attempted())
        throw Failure(QStringLiteral("pas de connexion à la base de données"));
}

ResultRows TForm2::executerequete(const QString& statement, Reporting reporting) {
    requireConnection();
    return reportedAs(reporting, [&] { return database().query(statement); });
}

quint64 TForm2::executeWrite(const QString& statement) {
    requireConnection();
    return reportedAs(Reporting::Query, [&] { return database().execute(statement); });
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
