/*
 * Runs the step and turns whatever escapes it into a message box: a Failure's own text unless
 * quiet, what() for other exceptions, an empty text otherwise.
 */
#include "common/guard.h"

#include "common/failure.h"
#include "common/prompts.h"

bool showingFailures(Prompts& prompts, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const Failure& failure) {
        if (!failure.quiet())
            prompts.message(failure.message());
    } catch (const std::exception& error) {
        prompts.message(QString::fromUtf8(error.what()));
    } catch (...) {
        prompts.message(QString());
    }
    return false;
}
