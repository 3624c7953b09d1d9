// How late a new quarter hour's preset command reaches the device.
//
// The station alone, as the service runs it, in schedule mode against the
// in-process device simulator, on a clock that reads the real time plus an
// offset. The offset puts a quarter-hour boundary a second or two ahead;
// once that quarter hour's preset command has arrived, the offset jumps
// forward so that the next quarter hour is again 1.3 to 2.3 s ahead (a random
// fraction of a second, so the boundary falls anywhere against the program's
// own rhythm). The figure is the time from the quarter-hour instant, by the
// station's clock, to the command's arrival at the simulator, by the same clock.
//
//   bench_schedule_timing [changes]      default 30
#include "BenchMain.h"

#include "devicesim/DeviceSimulator.h"
#include "platform/Clock.h"
#include "schedule/ScheduleFile.h"
#include "station/StationCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace talvoris::devicesim;
using namespace talvoris::platform;
using namespace talvoris::schedule;
using namespace talvoris::station;

namespace {

// Slot k runs preset 2 when k is even and preset 5 when it is odd, so every
// quarter hour sends exactly one preset command.
ScheduleTable alternatingTimetable()
{
    ScheduleTable table;
    for (int k = 0; k < ScheduleSlotCount; ++k)
        table[k].preset = k % 2 == 0 ? 2 : 5;
    return table;
}

std::string presetTarget(int slot)
{
    return slot % 2 == 0 ? "/syscmd.cgi?curPST=02" : "/syscmd.cgi?curPST=05";
}

bool writeSettings(const QString &dataDir, const std::string &address)
{
    QFile f(dataDir + "/Marlo.ini");
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text =
        "[Settings]\r\nhostIP=" + QByteArray::fromStdString(address) + "\r\nworkMode=2\r\n";
    return f.write(text) == text.size();
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    // Nearest rank: the smallest value with at least p of the values at or below it.
    const std::size_t rank = std::size_t(std::max(1.0, std::ceil(p * double(v.size()))));
    return v[std::min(v.size(), rank) - 1];
}

// The system's time plus an offset the benchmark moves; the monotonic count
// is the system's, so every move of the offset is a step of the clock.
class OffsetClock final : public Clock
{
public:
    QDateTime localTime() const override
    {
        return QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() +
                                              offsetMs.load());
    }
    qint64 monotonicMs() const override { return Clock::system().monotonicMs(); }

    std::atomic<qint64> offsetMs{0};
};

} // namespace

int runBenchmark(const BenchContext &bench)
{
    const int changes = bench.argument(1, 30, 1);

    const QString dataDir = bench.dataDirectory();
    DeviceSimulator device;
    if (!startSimulator(device))
        return 1;
    if (!writeSettings(dataDir, device.address()) ||
        !writeScheduleFile(dataDir + "/Week.sch", alternatingTimetable())) {
        std::fprintf(stderr, "cannot set up the simulator, the settings or the timetable\n");
        return 1;
    }

    OffsetClock clock;
    std::atomic<qint64> &offsetMs = clock.offsetMs;

    // The quarter hour being waited for, and what arrived for it.
    QDateTime boundary(QDate(2024, 6, 3), QTime(2, 15)); // a Monday, slot 9
    std::atomic<qint64> boundaryMs{boundary.toMSecsSinceEpoch()};
    std::atomic<int> boundarySlot{9};
    std::vector<double> delays;
    int misses = 0;

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> fraction(0, 999);
    const auto aimAt = [&](qint64 leadMs) {
        offsetMs = boundaryMs.load() - leadMs - QDateTime::currentMSecsSinceEpoch();
    };
    // The first boundary leaves time for the catalogue load (one second after
    // start) and the first tick's application of the current quarter hour.
    aimAt(3300 + fraction(random));

    StationCore station(nullptr, clock);

    QTimer deadline; // a boundary whose command never comes counts as a miss
    deadline.setSingleShot(true);
    const auto nextBoundary = [&] {
        if (int(delays.size()) + misses >= changes) {
            QCoreApplication::quit();
            return;
        }
        boundary = boundary.addSecs(15 * 60);
        boundaryMs = boundary.toMSecsSinceEpoch();
        boundarySlot = (boundarySlot + 1) % ScheduleSlotCount;
        aimAt(1300 + fraction(random));
        deadline.start(5000);
    };
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        ++misses;
        nextBoundary();
    });

    QObject context;
    device.setRequestObserver([&](const DeviceSimulator::Request &request) {
        const qint64 arrival = QDateTime::currentMSecsSinceEpoch() + offsetMs.load();
        const qint64 late = arrival - boundaryMs.load();
        if (request.target != presetTarget(boundarySlot.load()) || late < 0)
            return; // the start's own application, or a status request
        QMetaObject::invokeMethod(
            &context,
            [&, late] {
                delays.push_back(double(late));
                nextBoundary();
            },
            Qt::QueuedConnection);
    });
    deadline.start(8000);
    QCoreApplication::exec();
    device.setRequestObserver({});

    if (delays.empty()) {
        std::fprintf(stderr, "no quarter-hour command arrived (%d misses)\n", misses);
        return 1;
    }
    double sum = 0;
    for (double d : delays)
        sum += d;
    std::printf("quarter hour -> preset command at the device: changes=%zu misses=%d "
                "median=%.0f ms p95=%.0f ms min=%.0f ms max=%.0f ms mean=%.0f ms\n",
                delays.size(), misses, percentile(delays, 0.5), percentile(delays, 0.95),
                *std::min_element(delays.begin(), delays.end()),
                *std::max_element(delays.begin(), delays.end()), sum / double(delays.size()));
    return misses == 0 ? 0 : 2;
}
