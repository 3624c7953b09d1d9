#include "app/StationService.h"

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/SystemdNotifier.h"
#include "app/TerminationSignals.h"
#include "control/ControlState.h"
#include "control/SessionBus.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/Guarded.h"
#include "station/StationThread.h"

#include <QCoreApplication>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace talvoris::app {

namespace StationService {

QString runningWithoutBusText()
{
    return control::SessionBus::SilenceText +
           QStringLiteral("; running without it: no bus methods, only the lock file keeps a "
                          "second program out");
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Talvoris"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrona"));
    QCoreApplication::setApplicationVersion(CommandLine::version());
}

namespace {

// Waits for the window program that holds the program's name to end, then
// claims the station; `onRun` starts it. A refusal meanwhile ends the program.
class ProgramWatch : public QObject
{
public:
    ProgramWatch(SingleInstance &instance, std::function<void()> onRun)
        : m_instance(instance), m_onRun(std::move(onRun)),
          m_watcher(control::ControlBus::ServiceName, control::SessionBus::connection(),
                    QDBusServiceWatcher::WatchForUnregistration)
    {
        connect(&m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { platform::runGuarded([this] { claimAgain(); }); });
        // The program may have ended before the watch began.
        QTimer::singleShot(0, this, [this] { platform::runGuarded([this] { claimAgain(); }); });
    }

private:
    void claimAgain()
    {
        if (m_done)
            return;
        switch (m_instance.claim()) {
        case SingleInstance::Outcome::Run:
            m_done = true;
            m_onRun();
            return;
        case SingleInstance::Outcome::WaitForProgram:
        case SingleInstance::Outcome::HandedOver:
            return;
        case SingleInstance::Outcome::Refused:
            m_done = true;
            journal::fatal(m_instance.refusal());
            QCoreApplication::exit(CommandLine::ExitFailure);
            return;
        }
    }

    SingleInstance &m_instance;
    std::function<void()> m_onRun;
    QDBusServiceWatcher m_watcher;
    bool m_done = false;
};

} // namespace

int run(int argc, char **argv)
{
    const bool busSilent = control::SessionBus::silent();
    if (busSilent)
        std::fprintf(stderr, "talvoris: %s.\n", qPrintable(runningWithoutBusText()));
    QCoreApplication app(argc, argv);
    nameApplication();

    SingleInstance instance(SingleInstance::Role::Service);
    const SingleInstance::Outcome outcome = instance.claim();
    if (outcome == SingleInstance::Outcome::Refused ||
        outcome == SingleInstance::Outcome::HandedOver) {
        journal::fatal(instance.refusal());
        return CommandLine::ExitFailure;
    }
    // Caught from before the journal says the program started, so that every
    // "program started" a signal ends is followed by its "program ended".
    TerminationSignals::quitOnSignal();
    journal::open(journal::defaultPath());
    journal::programStarted(CommandLine::version());
    if (busSilent)
        journal::write(runningWithoutBusText(), journal::Level::Warning);

    // Under systemd (Type=notify) the service counts as started once it says
    // so, and a loop that stops turning stops feeding the watchdog.
    SystemdNotifier manager;
    int status = 0;
    platform::runGuarded([&] {
        // On a thread of its own: the bus is answered at once whatever the
        // device does. It holds the program's names and offers its
        // interfaces once it is made: from then on the bus answers as the
        // service.
        std::unique_ptr<station::StationThread> station;
        const auto startStation = [&station, &manager, busSilent] {
            station = std::make_unique<station::StationThread>();
            manager.ready(busSilent ? QStringLiteral("running the station, without the session bus")
                                    : QStringLiteral("running the station"));
        };
        std::unique_ptr<ProgramWatch> watch;
        if (outcome == SingleInstance::Outcome::Run) {
            startStation();
        } else {
            journal::waitingForWindowProgram(instance.holderPid());
            // Waiting is how this service runs beside a window program, not a
            // start still under way: a start that never ended would be killed
            // after TimeoutStartSec and started again and again.
            manager.ready(journal::waitingForWindowProgramText(instance.holderPid()));
            watch = std::make_unique<ProgramWatch>(instance, startStation);
        }
        status = QCoreApplication::exec();
    });
    manager.stopping();
    const QString signalName = TerminationSignals::caughtSignalName();
    journal::programEnded(CommandLine::version(),
                          signalName.isEmpty() ? journal::EndReason::Unknown
                                               : journal::EndReason::Signal,
                          signalName);
    return status;
}

QString programPath()
{
    const QString name = QStringLiteral("talvoris-service");
    const QString beside =
        QFileInfo(QFile::decodeName(QByteArrayLiteral("/proc/self/exe"))).canonicalFilePath();
    if (!beside.isEmpty()) {
        const QString candidate = QFileInfo(beside).absolutePath() + u'/' + name;
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return QStringLiteral(TALVORIS_SERVICE_PROGRAM);
}

void execProgram(char **argv)
{
    const QByteArray path = QFile::encodeName(programPath());
    ::execv(path.constData(), argv);
}

} // namespace StationService

} // namespace talvoris::app
