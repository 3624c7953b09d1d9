// One simulated week of schedule ticks (604,800, one per second) in the
// station against the in-process device simulator: how many requests the
// runner caused and what the ticks cost in CPU time.
//
//   bench_schedule_week [weeks]
//
// Two timetables: the real set of week, Wednesday, Saturday and Sunday files
// the tests use, and a busy one that changes preset and mono at every quarter
// hour (the most the runner can ever send).
#include "BenchMain.h"

#include "devicesim/DeviceSimulator.h"
#include "schedule/ScheduleFile.h"
#include "station/StationCore.h"
#include "support/FakeClock.h"
#include "support/StationCoreTestSeam.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace talvoris::devicesim;
using namespace talvoris::schedule;
using namespace talvoris::station;

namespace {

double cpuSeconds(clockid_t which)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallSeconds()
{
    return cpuSeconds(CLOCK_MONOTONIC);
}

struct Figures
{
    long long ticks = 0;
    std::size_t requests = 0;
    double wall = 0;
    double threadCpu = 0;
    double processCpu = 0;
};

Figures runWeeks(int weeks)
{
    DeviceSimulator device;
    if (!startSimulator(device))
        std::exit(1);
    FakeClock clock; // Monday, 3 June 2024, midnight
    StationCore station(nullptr, clock);
    StationCoreTestSeam::setDeviceAddress(station, QString::fromStdString(device.address()));
    StationCoreTestSeam::loadPresetCatalogue(station);
    station.setScheduleMode(true);
    StationCoreTestSeam::stopScheduleTicks(station); // driven below, not by real seconds
    device.clearRequests();

    Figures f;
    const long long ticks = 7LL * 24 * 3600 * weeks;
    const double wall0 = wallSeconds();
    const double thread0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (long long i = 0; i < ticks; ++i) {
        StationCoreTestSeam::scheduleTick(station);
        clock.advance(1000);
    }
    f.wall = wallSeconds() - wall0;
    f.threadCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    f.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    f.ticks = ticks;
    f.requests = device.requestCount();
    return f;
}

void report(const char *name, const Figures &f)
{
    std::printf(
        "%-9s ticks=%lld requests=%zu wall=%.3f s station-thread-cpu=%.3f s process-cpu=%.3f s "
        "cpu-per-tick=%.2f us\n",
        name, f.ticks, f.requests, f.wall, f.threadCpu, f.processCpu,
        f.threadCpu / double(f.ticks) * 1e6);
}

bool copyInto(const QString &from, const QString &dir, const char *name)
{
    QFile::remove(dir + "/" + name);
    return QFile::copy(from + "/" + name, dir + "/" + name);
}

} // namespace

int runBenchmark(const BenchContext &bench)
{
    const int weeks = bench.argument(1, 1, 1);
    const QString dataDir = bench.dataDirectory();

    // The real timetables.
    for (const char *name : {"Week.sch", "Wednesday.sch", "Saturday.sch", "Sunday.sch"}) {
        if (!copyInto(QStringLiteral(TALVORIS_WEEK_FIXTURES), dataDir, name)) {
            std::fprintf(stderr, "cannot copy %s\n", name);
            return 1;
        }
    }
    report("real", runWeeks(weeks));

    // The busy timetable: a new preset and a flipped mono state every quarter hour.
    for (const char *name : {"Wednesday.sch", "Saturday.sch", "Sunday.sch"})
        QFile::remove(dataDir + "/" + name);
    ScheduleTable busy;
    for (int k = 0; k < ScheduleSlotCount; ++k)
        busy[k] = {k % 2 == 0 ? k % 32 : 32 + k % 16, k % 2};
    if (!writeScheduleFile(dataDir + "/Week.sch", busy)) {
        std::fprintf(stderr, "cannot write the busy timetable\n");
        return 1;
    }
    report("busy", runWeeks(weeks));
    return 0;
}
