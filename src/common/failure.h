#pragma once

#include <QString>
#include <stdexcept>

// A failure carrying the French message the user is shown. Handlers throw it; the handler guard
// (or the handler itself) catches it and shows the message in a plain message box.
// The message is kept whole: what() is a C string, which a NUL typed in a shown text would cut.
//
// A quiet failure ends the action without a message: the few steps whose failure the program
// leaves unsaid (a listing whose statement the server refused) still stop what follows them.
class Failure : public std::runtime_error {
public:
    enum class Shown { Yes, Quietly };
    explicit Failure(const QString& message, Shown shown = Shown::Yes)
        : std::runtime_error(message.toStdString()), message_(message), shown_(shown) {}
    QString message() const { return message_; }
    bool quiet() const { return shown_ == Shown::Quietly; }

private:
    QString message_;
    Shown shown_;
};
