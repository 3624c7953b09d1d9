// Writes numbered journal lines ("line <n> <padding>") to the journal file
// given, for a test that kills it. With a count it writes that many, says
// "written <count>" on standard output and waits to be killed; with count 0
// it writes until it is killed.
//
//   journal_writer PATH COUNT PADDING
#include "journal/Journal.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace talvoris::journal;
namespace journal = talvoris::journal;

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    journal::open(QString::fromLocal8Bit(argv[1]));
    const long count = std::atol(argv[2]);
    const QString padding(std::atoi(argv[3]), u'x');
    for (long n = 0; count == 0 || n < count; ++n)
        journal::write(QStringLiteral("line %1 %2").arg(n).arg(padding));
    std::printf("written %ld\n", count);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
