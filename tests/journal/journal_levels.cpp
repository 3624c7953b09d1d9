// Writes one journal line of each level to the journal file given (which
// may be unwritable), so that a test can read what standard error got:
// "program started" (info), "device lost" (warning), "timetable save
// failed" (error), then a plain line through Journal::write (info), and last
// a fatal start-up line through Journal::fatal.
//
//   journal_levels PATH
#include "journal/Journal.h"
#include "journal/JournalEvents.h"

#include <QString>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    Journal::open(QString::fromLocal8Bit(argv[1]));
    Journal::programStarted(QStringLiteral("9.9.9"));
    Journal::deviceLost(QStringLiteral("10.0.0.1"));
    Journal::timetableSaveFailed(QStringLiteral("/c/Veltrona/Monday.sch"),
                                 QStringLiteral("No space left on device"));
    Journal::write(QStringLiteral("a plain line"));
    Journal::fatal(QStringLiteral("talvoris: not starting: a fatal line"));
    return 0;
}
