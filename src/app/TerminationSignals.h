#pragma once

#include <QString>

namespace talvoris::app {

// SIGTERM, SIGINT and SIGHUP end the event loop the way closing the main
// window does, so that a program stopped by the session, the system or a
// Ctrl-C in its terminal still ends in order and its journal says so. A
// journal with "program started" and no "program ended" then means a crash
// or a kill that could not be caught.
namespace TerminationSignals {

// Call once, after the application object exists.
void quitOnSignal();

// The name of the signal that ended the event loop ("SIGTERM"); empty when
// none did.
QString caughtSignalName();

} // namespace TerminationSignals

} // namespace talvoris::app
