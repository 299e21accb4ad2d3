#pragma once
// Texts the user is shown, and statement texts several tests compare, written out once for the
// tests that expect them: never built by the code under test.
#include <QString>

inline const QString noConnection = QStringLiteral("pas de connexion à la base de données");

// What the user is told of an activity name that is no table name.
inline QString notATableName(const QString& name) {
    return QStringLiteral("le nom de l'activité « ") + name +
           QStringLiteral(" » n'est pas un nom de table valide : lettres, chiffres, _ ou $ seulement, "
                          "64 caractères au plus");
}

// The final grade's refusals, and a text that is no number in the user's locale.
inline const QString notActive = QStringLiteral("la compétence est selectionné mais n'est pas active");
inline const QString notEntered = QStringLiteral("la note n'a pas été saisie");
inline const QString aboveScale = QStringLiteral("la note est supérieur au barème");
// In a French locale by default; `separator` and `example` as another locale writes them
// ("un point", "7.5" in English).
inline QString notANumber(const QString& text, const QString& separator = QStringLiteral("une virgule"),
                          const QString& example = QStringLiteral("7,5")) {
    return QStringLiteral("« ") + text + QStringLiteral(" » n'est pas un nombre valide : écrivez-le avec ") +
           separator + QStringLiteral(" (par exemple ") + example + QStringLiteral(").");
}
// A text that is no integer.
inline QString notAnInteger(const QString& text) {
    return QStringLiteral("« ") + text +
           QStringLiteral(" » n'est pas un nombre entier valide : écrivez-le en chiffres, sans virgule ni "
                          "point (par exemple 12).");
}

// The statement "creation activité" sends for table tpn1.
inline QString creationText() {
    return QStringLiteral(
        "CREATE TABLE tpn1 (Nom CHAR(20) PRIMARY KEY,Prenom CHAR(20),C1 CHAR(4),C2 CHAR(4),C3 CHAR(4),C4 "
        "CHAR(4),C5 CHAR(4),C6 CHAR(4),C7 CHAR(4),C8 CHAR(4),C9 CHAR(4),C10 CHAR(4),C11 CHAR(4),C12 "
        "CHAR(4),C13 CHAR(4),C14 CHAR(4),C15 CHAR(4),C16 CHAR(4),C17 CHAR(4),note CHAR(6),Q1 CHAR(6),Q2 "
        "CHAR(6),Q3 CHAR(6),Q4 CHAR(6),Q5 CHAR(6),Q6 CHAR(6),Q7 CHAR(6),Q8 CHAR(6),Q9 CHAR(6),Q10 "
        "CHAR(6),Q11 CHAR(6),Q12 CHAR(6),Q13 CHAR(6),Q14 CHAR(6),Q15 CHAR(6),Q16 CHAR(6),Q17 CHAR(6),Q18 "
        "CHAR(6),Q19 CHAR(6),Q20 CHAR(6),Q21 CHAR(6),Q22 CHAR(6),Q23 CHAR(6),Q24 CHAR(6),Q25 CHAR(6),Q26 "
        "CHAR(6),Q27 CHAR(6),Q28 CHAR(6),Q29 CHAR(6),Q30 CHAR(6),Q31 CHAR(6),Q32 CHAR(6),Q33 CHAR(6),Q34 "
        "CHAR(6),Q35 CHAR(6),Q36 CHAR(6),Q37 CHAR(6),Q38 CHAR(6),Q39 CHAR(6),Q40 CHAR(6),Q41 CHAR(6),Q42 "
        "CHAR(6),Q43 CHAR(6),Q44 CHAR(6),Q45 CHAR(6),Q46 CHAR(6));");
}
