#pragma once

#include <QString>
#include <stdexcept>

// A failure carrying the French message the user is shown. Handlers throw it; the handler guard
// (or the handler itself) catches it and shows the message in a plain message box.
// The message is kept whole: what() is a C string, which a NUL typed in a shown text would cut.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};
