#include "CommandLine.h"
#include "ErrorBox.h"
#include "Journal.h"
#include "JournalEvents.h"
#include "MainForm.h"
#include "TerminationSignals.h"

#include <csignal>
#include <memory>

int main(int argc, char **argv)
{
    // A write beyond the process's file-size limit is to fail like one on a
    // full disk (the old file stays, the write reports it), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const CommandLine::Outcome commandLine = CommandLine::runBeforeWindow(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;

    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("Talvoris"));
    Application::setOrganizationName(QStringLiteral("Veltrona"));
    Application::setWindowIcon(QIcon(QStringLiteral(":/talvoris/icon.png")));
    Journal::open(Journal::defaultPath());
    Journal::programStarted(CommandLine::version());
    TerminationSignals::quitOnSignal();

    // An error that escapes start-up or the message loop is shown in the
    // standard box; the program then ends normally.
    runGuarded([] {
        auto form = std::make_unique<TForm1>();
        form->show();
        QApplication::exec();
    });
    Journal::programEnded(CommandLine::version());
    return 0;
}
