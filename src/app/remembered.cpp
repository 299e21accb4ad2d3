#include "app/remembered.h"

#include "app/instruments.h"
#include "app/tform2.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

namespace {

// The settings keys. The password has none, on purpose.
const QString hostKey = QStringLiteral("connexion/hote");
const QString userKey = QStringLiteral("connexion/utilisateur");
const QString databaseKey = QStringLiteral("connexion/base");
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

} // namespace

Remembered recall() {
    const QSettings settings;
    Remembered remembered;
    remembered.host = settings.value(hostKey, remembered.host).toString();
    remembered.user = settings.value(userKey, remembered.user).toString();
    remembered.database = settings.value(databaseKey, remembered.database).toString();
    remembered.sheetFolder = existingFolder(settings.value(sheetFolderKey).toString());
    remembered.workbookFolder = existingFolder(settings.value(workbookFolderKey).toString());
    return remembered;
}

void rememberconnection(const QString& host, const QString& user, const QString& database) {
    QSettings settings;
    settings.setValue(hostKey, host);
    settings.setValue(userKey, user);
    settings.setValue(databaseKey, database);
}

void offerremembered(TForm2& form) {
    const Remembered remembered = recall();
    form.Edit_host->setText(remembered.host);
    form.Edit_user->setText(remembered.user);
    form.Edit_database->setText(remembered.database);
    // Connected after the window's own handler: the lamp then tells whether the connection was
    // made, and only a connection that worked is worth offering again.
    QObject::connect(form.Button_connect, &QPushButton::clicked, &form, [&form] {
        if (form.iLedDiamond2->isActive())
            rememberconnection(form.Edit_host->text(), form.Edit_user->text(), form.Edit_database->text());
    });
}

QString RememberingPrompts::openFile(const FileDialog& dialog) {
    return remembering(dialog, [this](const FileDialog& d) { return inner_.openFile(d); });
}

QString RememberingPrompts::saveFile(const FileDialog& dialog) {
    return remembering(dialog, [this](const FileDialog& d) { return inner_.saveFile(d); });
}
