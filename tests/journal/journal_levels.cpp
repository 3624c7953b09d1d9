// Writes one journal line of each level to the journal file given (which
// may be unwritable), so that a test can read what standard error got:
// "program started" (info), "device lost" (warning), "timetable save
// failed" (error), then a plain line through journal::write (info), and last
// a fatal start-up line through journal::fatal.
//
//   journal_levels PATH
#include "journal/Journal.h"
#include "journal/JournalEvents.h"

#include <QString>

using namespace talvoris::journal;
namespace journal = talvoris::journal;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    journal::open(QString::fromLocal8Bit(argv[1]));
    journal::programStarted(QStringLiteral("9.9.9"));
    journal::deviceLost(QStringLiteral("10.0.0.1"));
    journal::timetableSaveFailed(QStringLiteral("/c/Veltrona/Monday.sch"),
                                 QStringLiteral("No space left on device"));
    journal::write(QStringLiteral("a plain line"));
    journal::fatal(QStringLiteral("talvoris: not starting: a fatal line"));
    return 0;
}
