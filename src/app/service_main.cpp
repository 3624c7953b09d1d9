// talvoris-service: the station without a window, which `talvoris --service`
// (and the user unit) runs. It links no GUI library.
#include "app/CommandLine.h"
#include "app/StationService.h"
#include "station/AppPaths.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // A write beyond the process's file-size limit is to fail like one on a
    // full disk (the old file stays, the write reports it), not end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    const CommandLine::Outcome commandLine = CommandLine::runBeforeWindow(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;
    const QString noFolder = AppPaths::missingFolderReason();
    if (!noFolder.isEmpty()) {
        std::fprintf(
            stderr,
            "talvoris: not starting: %s, so there is no folder for the settings and timetables.\n",
            qPrintable(noFolder));
        return CommandLine::ExitFailure;
    }
    return StationService::run(argc, argv);
}
