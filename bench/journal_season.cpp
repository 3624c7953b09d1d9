// How many days the journal's four files (1 MiB and three rotations) hold for
// a station whose device is lost and found again every few minutes. Drives
// DevicePresence and the journal on a simulated clock, second by second as
// the status monitor polls (every second while the device answers, every
// 15 s while it does not), into a journal in a temporary folder.
//
//   bench_journal_season [CYCLE_MINUTES [AWAY_SECONDS [DAYS]]]    (10 60 1000)
//
// Two runs: the device lines alone, and with the "catalogue loaded" line the
// window writes each time the device answers again after a loss that the
// journal wrote (after a counted loss the reload is counted with it). Prints the
// bytes a day and the days held: measured as the shortest time the files
// reached back after a rotation dropped the oldest, or, when the simulated
// days never fill them, worked out from the bytes a day (3 MiB, the least
// they hold just after a rotation, and 4 MiB).
#include "device/DevicePresence.h"
#include "journal/Journal.h"
#include "journal/JournalEvents.h"
#include "journal/JournalFile.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace talvoris::device;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Day = 86400 * Second;
const QString Address = QStringLiteral("192.168.1.20");
const QDateTime Start(QDate(2026, 1, 1), QTime(0, 0));

qint64 journalBytes(const QString &path)
{
    qint64 total = QFileInfo(path).size();
    for (int generation = 1; generation <= JournalFile::KeptOldFiles; ++generation)
        total += QFileInfo(JournalFile::rotatedPath(path, generation)).size();
    return total;
}

// The time stamp of the oldest line the files hold.
QDateTime oldestLine(const QString &path)
{
    for (int generation = JournalFile::KeptOldFiles; generation >= 0; --generation) {
        QFile file(generation == 0 ? path : JournalFile::rotatedPath(path, generation));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stamp = file.read(23);
        return QDateTime::fromString(QString::fromLatin1(stamp),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    return {};
}

// The simulated clock: `now` milliseconds after Start, for the presence and
// the journal's stamps alike.
class SeasonClock final : public Clock
{
public:
    explicit SeasonClock(const qint64 &now) : m_now(now) {}
    QDateTime localTime() const override { return Start.addMSecs(m_now); }
    qint64 monotonicMs() const override { return m_now; }

private:
    const qint64 &m_now;
};

struct Result
{
    double bytesPerDay = 0;
    double daysHeld = -1; // measured; -1 when the files never filled
};

Result simulate(qint64 cycle, qint64 away, int days, bool catalogueLine)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/talvoris.log");
    qint64 now = 0;
    const SeasonClock clock(now);
    const journal::ClockScope stamps(clock);
    journal::open(path);

    Result result;
    {
        DevicePresence presence(clock);
        QDateTime oldest = Start;
        qint64 nextSample = Day;
        bool dropped = false;
        while (now < days * Day) {
            for (const qint64 end = now + away; now < end; now += 15 * Second)
                presence.notFound(Address);
            for (const qint64 end = now - away + cycle; now < end; now += Second) {
                const bool cameBack = presence.isLost();
                presence.answered(Address);
                // As the window does: the reload after a return the journal
                // only counted finds the same catalogue and says nothing.
                if (cameBack && catalogueLine && !presence.lastReturnCounted())
                    journal::catalogueLoaded(Address, 32);
            }
            if (now < nextSample)
                continue;
            nextSample += Day;
            const QDateTime first = oldestLine(path);
            if (first != oldest) { // the oldest file was dropped
                dropped = true;
                oldest = first;
            }
            const double reach = double(oldest.msecsTo(Start.addMSecs(now))) / Day;
            if (dropped && (result.daysHeld < 0 || reach < result.daysHeld))
                result.daysHeld = reach;
            if (!dropped)
                result.bytesPerDay = double(journalBytes(path)) * Day / now;
        }
    }
    journal::close();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    const int cycleMinutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int awaySeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int days = argc > 3 ? std::atoi(argv[3]) : 1000;
    if (cycleMinutes < 1 || awaySeconds < 1 || awaySeconds >= cycleMinutes * 60 || days < 1) {
        std::fprintf(stderr, "usage: %s [CYCLE_MINUTES [AWAY_SECONDS [DAYS]]]\n", argv[0]);
        return 2;
    }
    // No copies of a thousand days on the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("talvoris.journal.info=false"));
    std::printf("device lost every %d min for %d s, %d simulated days\n", cycleMinutes, awaySeconds,
                days);
    for (const bool catalogueLine : {false, true}) {
        const Result result =
            simulate(cycleMinutes * 60 * Second, awaySeconds * Second, days, catalogueLine);
        const double full = 4.0 * JournalFile::RotationSize;
        std::printf("%-46s %7.0f bytes a day; ",
                    catalogueLine ? "device lines and the window's catalogue line:"
                                  : "device lines only:",
                    result.bytesPerDay);
        if (result.daysHeld >= 0)
            std::printf("the four files hold %.1f days (measured)\n", result.daysHeld);
        else
            std::printf("never full; the four files hold %.0f to %.0f days\n",
                        0.75 * full / result.bytesPerDay, full / result.bytesPerDay);
    }
    return 0;
}
