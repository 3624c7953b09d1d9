#pragma once

#include <QStringList>

class QTextStream;
namespace talvoris::discovery {
struct DiscoveryEnvironment;
}

namespace talvoris::app {

// The program's command line. Options that only report something or change
// something outside the window (help, version, the journal, start at login) are carried
// out here, before any window exists and without needing a display; with
// none of them the program starts as usual. Qt's own toolkit options
// (-platform, -style, ...) are left for the application object.
//
// To add an option: declare it in Options (CommandLine.cpp), and either
// carry it out in run() when it ends the program, or hand its value on in
// Outcome when the window needs it.
namespace CommandLine {

enum ExitStatus {
    ExitSuccess = 0,
    ExitFailure = 1,  // an option's work failed (e.g. the autostart entry could not be written)
    ExitUsage = 2,    // an unknown option, a missing or bad value, a stray argument,
                      // two actions at once, a preset position outside the list
    ExitNotTaken = 3, // the running program sent the command, but the device did not take it
};

// What main() does after the command line was read.
struct Outcome
{
    bool startProgram = true;     // go on and build the window
    int exitStatus = ExitSuccess; // the process's exit status when not startProgram
    bool service = false;         // run the station without a window (--service)
};

// Reads `arguments` (the first names the program) and carries out the
// options that end the program, reporting on `out` and `err`. Needs a
// QCoreApplication (or a QApplication) to exist.
Outcome run(const QStringList &arguments, QTextStream &out, QTextStream &err);

// For main(), before the application object exists: without arguments it
// does nothing; otherwise it runs run() under a core application of its own
// that is gone again when it returns.
Outcome runBeforeWindow(int argc, char **argv);

// The first steps both programs take: a write beyond the file-size limit
// fails instead of ending the process, the command line is carried out
// (runBeforeWindow), and a start without a folder for the settings and
// timetables ends with a message. The outcome says whether to go on.
Outcome startProgram(int argc, char **argv);

// `arguments` without Qt's toolkit options and their values, which the
// application object reads and takes out itself.
QStringList withoutToolkitOptions(const QStringList &arguments);

// Where --discover sends its request and which interfaces it knows: the
// program never changes the defaults (the broadcast); tests point it at a
// loopback receiver.
void setDiscoveryEnvironment(const discovery::DiscoveryEnvironment &environment);

// The program's version as --version shows it.
QString version();

} // namespace CommandLine

} // namespace talvoris::app
