/*
 * Runs a handler and turns an exception that leaves it into a message for the set reporter or,
 * without one, for standard error.
 */
#include "platform/Guarded.h"

#include <cstdio>
#include <exception>

namespace talvoris::platform {

namespace {

std::function<void(const QString &)> &reporter()
{
    // Built on first use, so a reporter can be set while another file's static objects are
    // initialised, as ErrorBox does.
    static std::function<void(const QString &)> r;
    return r;
}

void report(const QString &message)
{
    if (reporter()) {
        reporter()(message);
        return;
    }
    std::fprintf(stderr, "talvoris: %s\n",
                 qPrintable(message.isEmpty() ? QStringLiteral("unknown error") : message));
}

} // namespace

void setGuardedErrorReporter(std::function<void(const QString &)> r)
{
    reporter() = std::move(r);
}

void runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        // No text can be read from such an exception; report() prints an empty message as "unknown
        // error".
        report(QString());
    }
}

} // namespace talvoris::platform
