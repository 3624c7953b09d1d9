#pragma once

#include <QString>

namespace talvoris::app {

// The station without a window, as the user service runs it (talvoris
// --service): no display, no GUI application object, the same lock, bus name,
// interfaces and journal as the program with its window. It ends on SIGTERM
// (systemctl stop) or SIGINT.
//
// It runs in a small program of its own that links no GUI library at all, so
// a service left running for months holds only the memory it uses; the
// window program hands --service over to it (exec, same process).
namespace StationService {

// What the program says on standard error and in the journal when the
// session bus does not answer.
QString runningWithoutBusText();

// Names the application as the window program does (folders, bus).
void nameApplication();

// Runs the service until it is told to end; returns the exit status. The
// command line has been read already.
int run(int argc, char **argv);

// Where the program of its own is: beside the running executable (a build
// tree), else where the package installs it.
QString programPath();

// Replaces this process with that program, passing `argv` on; returns only
// when it could not be started.
void execProgram(char **argv);

} // namespace StationService

} // namespace talvoris::app
