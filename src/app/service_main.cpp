// talvoris-service: the station without a window, which `talvoris --service`
// (and the user unit) runs. It links no GUI library.
#include "app/CommandLine.h"
#include "app/StationService.h"

int main(int argc, char **argv)
{
    const CommandLine::Outcome commandLine = CommandLine::startProgram(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;
    return StationService::run(argc, argv);
}
