#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class QProgressDialog;
class QWidget;

// Feedback while a window waits on long work (an office starting, a transfer, a server
// starting). For as long as it lives:
// - the wait cursor shows at once;
// - past half a second a progress dialog says what is being done (and which step of how many);
// - the windows open when it began keep painting but take no input (clicks, keys, shortcuts,
//   their close box), so no second action can start; message boxes shown meanwhile still work;
// - work that blocks runs through `run`, on a thread of its own while the windows keep painting;
//   work made of short steps calls `tick` between them.
// `end` (or the end of the scope) gives everything back; a Busy made while another lives only
// passes its texts on to the outer one.
class Busy {
public:
    Busy(QWidget* window, const QString& text);
    ~Busy();
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    // What is being done now: step `step` of `steps` (no count when `steps` is 0). Lets the
    // windows paint.
    void tick(const QString& text, int step = 0, int steps = 0);

    // Runs `work` aside, the event loop turning until it ends; returns its result or throws its
    // exception. `work` must not touch widgets.
    template <typename F> auto run(const QString& text, F&& work) -> std::invoke_result_t<F&> {
        tick(text);
        using Result = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<Result>) {
            wait([&] { work(); });
        } else {
            Result result{};
            wait([&] { result = work(); });
            return result;
        }
    }

    // Gives the cursor and the windows back and closes the dialog, before the scope ends (to show
    // a message box, for instance).
    void end();

    // The delay before the progress dialog shows.
    static constexpr int dialogDelayMs = 500;

private:
    class InputGate;

    // Runs `work` on a thread of its own while the event loop turns (at once when nothing is
    // busy) and throws what it threw.
    void wait(const std::function<void()>& work);
    void showDialog();

    Busy* outer_ = nullptr;
    bool active_ = false;
    QPointer<QWidget> window_;
    QString text_;
    int step_ = 0;
    int steps_ = 0;
    QTimer delay_;
    QPointer<QProgressDialog> dialog_;
    std::unique_ptr<InputGate> gate_;
};
