// talvoris-service: the station without a window, which `talvoris --service`
// (and the user unit) runs. It links no GUI library.
#include "app/CommandLine.h"
#include "app/StationService.h"

namespace talvoris::app {

int runServiceProgram(int argc, char **argv)
{
    const CommandLine::Outcome commandLine = CommandLine::startProgram(argc, argv);
    if (!commandLine.startProgram)
        return commandLine.exitStatus;
    return StationService::run(argc, argv);
}

} // namespace talvoris::app

int main(int argc, char **argv)
{
    return talvoris::app::runServiceProgram(argc, argv);
}
