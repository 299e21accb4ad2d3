#pragma once

#include <QByteArray>
#include <QString>

// What the teacher does in an office Grille handed over: saves the documents it holds, where they
// were loaded from, over a UNO connection of the test's own on the office's pipe. Gives "" when
// every document was saved, the failure otherwise.
QString saveKeptDocuments(const QByteArray& pipe);
