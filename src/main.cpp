#include "app/AppPaths.h"
#include "app/CommandLine.h"
#include "app/TerminationSignals.h"
#include "control/SessionBus.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "platform/ErrorBox.h"
#include "ui/MainWindow.h"
#include "ui/SingleInstance.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// A second start in the same session brings up the running program's window
// and ends at once. Decided before the main window exists, so that a second
// program never talks to the device or writes the settings. Gives the exit
// status when this start ends, nothing when it is the program.
std::optional<int> leaveToRunningProgram(SingleInstance &instance)
{
    switch (instance.claim()) {
    case SingleInstance::Outcome::Run:
        break;
    case SingleInstance::Outcome::HandedOver:
        return CommandLine::ExitSuccess;
    case SingleInstance::Outcome::Refused:
        std::fprintf(stderr, "%s\n", qPrintable(instance.refusal()));
        return CommandLine::ExitFailure;
    }
    return std::nullopt;
}

// What the program does without an answering bus, on stderr before the
// window and in the journal once it is open.
const QString RunningWithoutBus =
    SessionBus::SilenceText +
    QStringLiteral("; running without it: no bus methods, only the lock file keeps a second "
                   "program out");

} // namespace

int main(int argc, char **argv)
{
    // A write beyond the process's file-size limit is to fail like one on a
    // full disk (the old file stays, the write reports it), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const CommandLine::Outcome commandLine = CommandLine::runBeforeWindow(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;

    // The settings and timetables need a folder of the user's; there is no
    // sensible place for them otherwise (least of all the file system root).
    const QString noFolder = AppPaths::missingFolderReason();
    if (!noFolder.isEmpty()) {
        std::fprintf(
            stderr,
            "talvoris: not starting: %s, so there is no folder for the settings and timetables.\n",
            qPrintable(noFolder));
        return CommandLine::ExitFailure;
    }

    // Decided before the application object exists: Qt itself asks the bus
    // while it starts (accessibility, the tray icon), and a silent bus would
    // keep it waiting there.
    const bool busSilent = SessionBus::silent();
    if (busSilent)
        std::fprintf(stderr, "talvoris: %s.\n", qPrintable(RunningWithoutBus));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvoris"));
    QApplication::setOrganizationName(QStringLiteral("Veltrona"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/talvoris/icon.png")));

    SingleInstance instance;
    if (const std::optional<int> status = leaveToRunningProgram(instance))
        return *status;

    // Only the program that stays writes the journal; a second start that
    // handed over to it leaves no trace there.
    Journal::open(Journal::defaultPath());
    Journal::programStarted(CommandLine::version());
    if (busSilent)
        Journal::write(RunningWithoutBus);
    TerminationSignals::quitOnSignal();

    // An error that escapes start-up or the message loop is shown in the
    // standard box; the program then ends normally.
    runGuarded([&instance] {
        auto form = std::make_unique<MainWindow>();
        connectGuarded(&instance, &SingleInstance::showRequested, form.get(),
                       &MainWindow::showFromTray);
        form->show();
        QApplication::exec();
    });
    Journal::programEnded(CommandLine::version());
    return 0;
}
