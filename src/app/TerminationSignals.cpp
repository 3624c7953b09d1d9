#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace talvoris::app {

namespace {

// The handler may do next to nothing, so it only writes a byte into a pipe
// that the event loop watches; the quitting is done there.
int g_pipe[2] = {-1, -1};
// The first signal that ended the event loop; 0: none.
int g_caught = 0;

void onSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

void quitOnPipe()
{
    char byte;
    while (::read(g_pipe[0], &byte, 1) > 0) {
        if (g_caught == 0)
            g_caught = static_cast<unsigned char>(byte);
    }
    QCoreApplication::exit(0);
}

} // namespace

namespace TerminationSignals {

void quitOnSignal()
{
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier =
        new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { quitOnPipe(); });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

QString caughtSignalName()
{
    switch (g_caught) {
    case 0:
        return {};
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(g_caught);
    }
}

} // namespace TerminationSignals

} // namespace talvoris::app
