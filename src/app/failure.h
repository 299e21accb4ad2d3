#pragma once

#include <QString>
#include <stdexcept>

// A failure carrying the French message the user is shown. Handlers throw it; the handler guard
// (or the handler itself) catches it and shows the message in a plain message box.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
