#include "app/remembered.h"

#include "app/instruments.h"
#include "app/tform2.h"
#include "common/failure.h"
#include "db/privateserver.h"
#include "workbook/automation.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// The settings keys. The password has none, on purpose.
const QString hostKey = QStringLiteral("connexion/hote");
const QString userKey = QStringLiteral("connexion/utilisateur");
const QString databaseKey = QStringLiteral("connexion/base");
const QString privateServerKey = QStringLiteral("connexion/serveurprive");
const QString activityKey = QStringLiteral("activite/nom");
const QString workbookKey = QStringLiteral("classeurs/dernier");
const QString sheetFolderKey = QStringLiteral("dossiers/fiches");
const QString workbookFolderKey = QStringLiteral("dossiers/classeurs");

// Which remembered folder a dialog of the window opens in: empty for a dialog that has none.
QString folderKey(const FileDialog& dialog) {
    if (dialog.name == QLatin1String("OpenDialog1") || dialog.name == QLatin1String("SaveDialog1"))
        return sheetFolderKey;
    if (dialog.name == QLatin1String("OpenDialog2") || dialog.name == QLatin1String("SaveDialog2"))
        return workbookFolderKey;
    return QString();
}

// A remembered folder that no longer exists is not offered.
QString existingFolder(const QString& folder) {
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

template <typename Run> QString remembering(const FileDialog& dialog, Run run) {
    const QString key = folderKey(dialog);
    if (key.isEmpty())
        return run(dialog);
    FileDialog shown = dialog;
    if (shown.directory.isEmpty())
        shown.directory = existingFolder(QSettings().value(key).toString());
    const QString chosen = run(shown);
    if (!chosen.isEmpty())
        QSettings().setValue(key, QDir::cleanPath(QFileInfo(chosen).absolutePath()));
    return chosen;
}

// Whether the window still shows the connection remembered, unconnected: the teacher has not
// connected, nor typed another connection, meanwhile.
bool stillAsRemembered(const TForm2& form, const Remembered& remembered) {
    return form.Button_connect->isEnabled() && !form.iLedDiamond2->isActive() &&
           form.Edit_host->text() == remembered.host && form.Edit_user->text() == remembered.user &&
           form.Edit_database->text() == remembered.database && form.Edit_password->text().isEmpty();
}

// Connects the window as the click on "Connexion" does, once nothing else keeps it busy.
void connectWhenFree(TForm2& form, const Remembered& remembered) {
    if (!stillAsRemembered(form, remembered))
        return;
    if (QApplication::overrideCursor()) {
        QTimer::singleShot(100, &form, [&form, remembered] { connectWhenFree(form, remembered); });
        return;
    }
    form.Button_connect->click();
}

// Finds or starts the private server on a thread of its own; the window connects on its own thread
// once the server answers.
void connectWithoutClick(TForm2& form, const Remembered& remembered) {
    struct Outcome {
        bool privateOne = false;
        QString problem;
    };
    const auto outcome = std::make_shared<Outcome>();
    QThread* start = QThread::create([host = remembered.host, outcome] {
        try {
            outcome->privateOne = !PrivateServer().locate(host, [] {}).socket.isEmpty();
        } catch (const Failure& failure) {
            outcome->problem = failure.message();
        } catch (const std::exception& failure) {
            outcome->problem = QString::fromLocal8Bit(failure.what());
        }
    });
    QObject::connect(start, &QThread::finished, start, &QObject::deleteLater);
    QObject::connect(start, &QThread::finished, &form, [&form, remembered, outcome] {
        if (!outcome->problem.isEmpty()) {
            if (stillAsRemembered(form, remembered))
                form.prompts().message(outcome->problem);
            return;
        }
        // A server of the school's answering at 127.0.0.1 since is left to the teacher's click.
        if (outcome->privateOne)
            connectWhenFree(form, remembered);
    });
    start->start();
}

// « Rouvrir <classeur> »: its text names the file; greyed when the file is gone, absent when no
// workbook is remembered.
void showReopening(QAction* reopen, const QString& path) {
    reopen->setText(QStringLiteral("Rouvrir %1").arg(QFileInfo(path).fileName()));
    reopen->setStatusTip(path);
    reopen->setVisible(!path.isEmpty());
    reopen->setEnabled(QFileInfo(path).isFile());
}

void offerReopening(TForm2& form) {
    showReopening(form.rouvrirclasseur, QSettings().value(workbookKey).toString());
    const auto rememberOpened = [&form] {
        if (!form.openWorkbook)
            return;
        QSettings().setValue(workbookKey, form.workbookFileName);
        showReopening(form.rouvrirclasseur, form.workbookFileName);
    };
    // After the window's own handler: only a workbook that opened is worth opening again.
    QObject::connect(form.Button8, &QPushButton::clicked, &form, rememberOpened);
    QObject::connect(form.rouvrirclasseur, &QAction::triggered, &form, [&form, rememberOpened] {
        const QString path = QSettings().value(workbookKey).toString();
        if (!QFileInfo(path).isFile()) {
            showReopening(form.rouvrirclasseur, path);
            form.prompts().message(QStringLiteral("Le classeur %1 n'est plus là : il n'a pas été ouvert. "
                                                  "Ouvrez-le où il se trouve maintenant avec « ouverture "
                                                  "fichier excel ».")
                                       .arg(path));
            return;
        }
        form.guarded([&form, &path] { form.ouvrirclasseur(path); });
        rememberOpened();
    });
}

} // namespace

Remembered recall() {
    const QSettings settings;
    Remembered remembered;
    remembered.host = settings.value(hostKey, remembered.host).toString();
    remembered.user = settings.value(userKey, remembered.user).toString();
    remembered.database = settings.value(databaseKey, remembered.database).toString();
    remembered.privateServer = settings.value(privateServerKey, false).toBool();
    remembered.activity = settings.value(activityKey).toString();
    remembered.workbook = settings.value(workbookKey).toString();
    remembered.sheetFolder = existingFolder(settings.value(sheetFolderKey).toString());
    remembered.workbookFolder = existingFolder(settings.value(workbookFolderKey).toString());
    return remembered;
}

void rememberconnection(const QString& host, const QString& user, const QString& database,
                        bool privateServer) {
    QSettings settings;
    settings.setValue(hostKey, host);
    settings.setValue(userKey, user);
    settings.setValue(databaseKey, database);
    settings.setValue(privateServerKey, privateServer);
}

void offerremembered(TForm2& form) {
    const Remembered remembered = recall();
    form.Edit_host->setText(remembered.host);
    form.Edit_user->setText(remembered.user);
    form.Edit_database->setText(remembered.database);
    form.Edit1->setText(remembered.activity);
    // Connected after the window's own handler: the lamp then tells whether the connection was
    // made, and only a connection that worked is worth offering again.
    QObject::connect(form.Button_connect, &QPushButton::clicked, &form, [&form] {
        if (form.iLedDiamond2->isActive())
            rememberconnection(form.Edit_host->text(), form.Edit_user->text(), form.Edit_database->text(),
                               form.database().privateServer());
    });
    QObject::connect(form.Edit1, &QLineEdit::textChanged, &form,
                     [](const QString& name) { QSettings().setValue(activityKey, name); });
    offerReopening(form);
    // Once the window shows: nothing of this holds it.
    QTimer::singleShot(0, &form, [&form, remembered] {
        if (remembered.privateServer)
            connectWithoutClick(form, remembered);
        if (QFileInfo(remembered.workbook).isFile())
            form.automation().prepare();
    });
}

QString RememberingPrompts::openFile(const FileDialog& dialog) {
    return remembering(dialog, [this](const FileDialog& d) { return inner_.openFile(d); });
}

QString RememberingPrompts::saveFile(const FileDialog& dialog) {
    return remembering(dialog, [this](const FileDialog& d) { return inner_.saveFile(d); });
}
