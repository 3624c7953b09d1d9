#include "app/StationService.h"

#include "app/CommandLine.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "control/SessionBus.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/Guarded.h"
#include "station/StationCore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace StationService {

QString runningWithoutBusText()
{
    return SessionBus::SilenceText +
           QStringLiteral("; running without it: no bus methods, only the lock file keeps a "
                          "second program out");
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Talvoris"));
    QCoreApplication::setOrganizationName(QStringLiteral("Veltrona"));
    QCoreApplication::setApplicationVersion(CommandLine::version());
}

int run(int argc, char **argv)
{
    const bool busSilent = SessionBus::silent();
    if (busSilent)
        std::fprintf(stderr, "talvoris: %s.\n", qPrintable(runningWithoutBusText()));
    QCoreApplication app(argc, argv);
    nameApplication();

    SingleInstance instance(SingleInstance::Role::Service);
    if (instance.claim() != SingleInstance::Outcome::Run) {
        std::fprintf(stderr, "%s\n", qPrintable(instance.refusal()));
        return CommandLine::ExitFailure;
    }
    // Caught from before the journal says the program started, so that every
    // "program started" a signal ends is followed by its "program ended".
    TerminationSignals::quitOnSignal();
    Journal::open(Journal::defaultPath());
    Journal::programStarted(CommandLine::version());
    if (busSilent)
        Journal::write(runningWithoutBusText(), Journal::Level::Warning);

    runGuarded([] {
        StationCore station;
        QCoreApplication::exec();
    });
    const QString signalName = TerminationSignals::caughtSignalName();
    Journal::programEnded(CommandLine::version(),
                          signalName.isEmpty() ? Journal::EndReason::Unknown
                                               : Journal::EndReason::Signal,
                          signalName);
    return 0;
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
