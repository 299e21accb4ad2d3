#pragma once
// Texts the user is shown, written out once for the tests that expect them: never built by the
// code under test.
#include <QString>

inline const QString noConnection = QStringLiteral("pas de connexion à la base de données");

// What the user is told of an activity name that is no table name.
inline QString notATableName(const QString& name) {
    return QStringLiteral("le nom de l'activité « ") + name +
           QStringLiteral(" » n'est pas un nom de table valide : lettres, chiffres, _ ou $ seulement, "
                          "64 caractères au plus");
}
