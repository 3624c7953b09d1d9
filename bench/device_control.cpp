// Device control on loopback, against the in-process simulated device:
//  - the CPU cost of one status tick with a 48-preset status document
//    (request, parse, read-outs), on the station's thread;
//  - the time from the operator's choice of a preset to the command's
//    arrival at the device.
// The station alone, as the service runs it: no window.
// Usage: bench_device_control [ticks] [changes]
#include "BenchMain.h"

#include "device/DeviceWeb.h"
#include "device/PresetNumbering.h"
#include "device/StatusMonitor.h"
#include "devicesim/DeviceSimulator.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "support/StationCoreTestSeam.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::platform;
using namespace talvoris::station;

namespace {

// CPU time of the calling thread alone, in microseconds. Time spent blocked on an answer does not
// count, nor does the work of other threads, so a tick's figure leaves out the simulator.
double threadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// The same unit summed over all threads of the process, which brings in the simulator's threads as
// well.
double processCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Summary
{
    double median = 0, p90 = 0, max = 0, mean = 0;
};

// Takes its own copy because it sorts. An empty series gives all zeros, which matters when no tick
// fell into one of the two groups.
Summary summarise(std::vector<double> v)
{
    Summary s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    // With an even count this is the upper of the two middle values: of 10 samples, the sixth
    // smallest.
    s.median = v[v.size() / 2];
    // Index by whole-number division: 1000 samples give index 900, and 10 samples give index 9,
    // the largest.
    s.p90 = v[std::min(v.size() - 1, v.size() * 9 / 10)];
    s.max = v.back();
    double sum = 0;
    for (double x : v)
        sum += x;
    s.mean = sum / double(v.size());
    return s;
}

void print(const char *what, const Summary &s, const char *unit)
{
    std::printf("%-52s median %8.1f  p90 %8.1f  max %8.1f  mean %8.1f %s\n", what, s.median, s.p90,
                s.max, s.mean, unit);
}

} // namespace

// Runs the phases in a fixed order on one station and one simulator: catalogue loads, warm-up,
// timed ticks, parsing alone, then preset changes. The later phases need the catalogue's names. A
// failed check ends the run with 1, so that figures from a station that read the wrong thing are
// not reported as a result.
int runBenchmark(const BenchContext &bench)
{
    const int ticks = bench.argument(1, 1000, 10);
    const int changes = bench.argument(2, 500, 10);

    DeviceSimulator device;
    device.setFactoryPresetCount(32); // 32 factory + 16 user = 48 presets
    // Index 40 lies past the 32 factory presets, so the read-out has to go through the numbering
    // of the user presets; both read-out checks below expect it.
    device.setCurrentPreset(40);
    if (!startSimulator(device))
        return 1;

    StationCore station;
    StationCoreTestSeam::setDeviceAddress(station, QString::fromStdString(device.address()));
    // The catalogue load writes one settings key per preset; time a few loads.
    std::vector<double> loadWall, loadCpu;
    for (int i = 0; i < 10; ++i) {
        const auto wall0 = std::chrono::steady_clock::now();
        // The CPU span lies inside the wall span, so the wall figure also includes the CPU clock
        // reads.
        const double cpu0 = threadCpuUs();
        StationCoreTestSeam::loadPresetCatalogue(station);
        loadCpu.push_back(threadCpuUs() - cpu0);
        loadWall.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0)
                .count());
    }
    const QStringList presets = station.state().presets;
    // Also guards the at(40) calls below, which need at least 41 entries.
    if (presets.size() != 48) {
        std::fprintf(stderr, "catalogue not loaded (%d entries)\n", int(presets.size()));
        return 1;
    }
    std::printf("status document: %zu bytes, 48 presets; output-mode document: %zu bytes\n",
                device.statusDocument().size(), device.outputModeDocument().size());

    // Warm-up: first connections, lazy initialisation.
    for (int i = 0; i < 20; ++i)
        StationCoreTestSeam::statusTick(station);

    std::vector<double> statusOnlyCpu, withOutputCpu, statusOnlyWall, withOutputWall;
    const double processBefore = processCpuUs();
    for (int i = 0; i < ticks; ++i) {
        // Asked before the tick, since the tick may change the answer. It decides which series the
        // sample joins: ticks with a second request cost more and would blur the median of the
        // plain ones.
        const bool both = StationCoreTestSeam::outputModePollDue(station);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = threadCpuUs();
        StationCoreTestSeam::statusTick(station);
        const double cpu = threadCpuUs() - cpu0;
        const double wall =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0)
                .count();
        (both ? withOutputCpu : statusOnlyCpu).push_back(cpu);
        (both ? withOutputWall : statusOnlyWall).push_back(wall);
    }
    // Covers the whole loop, including the clock reads and the bookkeeping. The minimum of 10
    // ticks keeps the divisor above zero.
    const double processPerTick = (processCpuUs() - processBefore) / ticks;
    // Shows that the ticks really brought back the device's state; failed exchanges would give
    // times that mean nothing.
    if (station.state().currentPreset != presets.at(40)) {
        std::fprintf(stderr, "unexpected read-out: %s\n",
                     qPrintable(station.state().currentPreset));
        return 1;
    }

    // The parse and read-out alone, without the exchange.
    const QByteArray body = QByteArray::fromStdString(device.statusDocument());
    std::vector<double> parseCpu;
    QString readOut;
    for (int i = 0; i < ticks; ++i) {
        const double cpu0 = threadCpuUs();
        const DeviceDocument doc = DeviceDocument::parse(body);
        // A document without a current preset leaves readOut as it was, so if none is ever found
        // it stays empty and the check after the loop fails.
        if (const auto n = StatusMonitor::readCurrentPreset(doc)) {
            readOut = PresetNumbering::currentPresetText(
                *n, StationCoreTestSeam::factoryPresetCount(station),
                StationCoreTestSeam::userPresetOffset(station), int(presets.size()),
                [&](int k) { return presets.at(k); });
        }
        // Read while doc still exists, so freeing the parsed document is not part of the sample.
        parseCpu.push_back(threadCpuUs() - cpu0);
    }
    if (readOut != presets.at(40)) {
        std::fprintf(stderr, "unexpected parsed read-out: %s\n", qPrintable(readOut));
        return 1;
    }

    std::printf("\nstatus tick, %d ticks (station thread CPU):\n", ticks);
    print("  status request only: CPU", summarise(statusOnlyCpu), "us");
    print("  status + output-mode requests: CPU", summarise(withOutputCpu), "us");
    print("  status request only: wall", summarise(statusOnlyWall), "us");
    print("  status + output-mode requests: wall", summarise(withOutputWall), "us");
    print("  parse 48-preset document + read-out only: CPU", summarise(parseCpu), "us");
    std::printf("  whole process CPU per tick (simulator threads included): %.1f us\n",
                processPerTick);

    // From the operator's choice to the command's arrival at the device.
    std::vector<double> latency;
    device.clearRequests();
    int index = 0;
    for (int i = 0; i < changes; ++i) {
        // Starts with 3 because the device is on 40, then alternates, so that each choice differs
        // from the one before and is a real change.
        index = (i % 2) ? 40 : 3;
        // Counted before the choice: a command that arrives before the wait begins is then still
        // seen as the one awaited.
        const std::size_t before = device.requestCount();
        const auto changed = std::chrono::steady_clock::now();
        station.selectPreset(index);
        if (!device.waitForRequests(before + 1, std::chrono::seconds(5))) {
            std::fprintf(stderr, "command %d never arrived\n", i);
            return 1;
        }
        // The device's own arrival stamp, so the time this thread takes to wake from the wait is
        // left out. The newest request is taken to be the command, so no status tick may run
        // inside this loop.
        const auto arrived = device.requests().back().arrival;
        latency.push_back(std::chrono::duration<double, std::micro>(arrived - changed).count());
    }
    // index still holds the last choice: with 500 changes the last i is 499, which is odd, so 40
    // is expected.
    if (device.currentPreset() != index) {
        std::fprintf(stderr, "the device did not follow the commands\n");
        return 1;
    }
    std::printf("\ncatalogue load, 48 presets, 10 loads (the first writes 48 settings keys):\n");
    print("  wall", summarise(loadWall), "us");
    print("  CPU", summarise(loadCpu), "us");

    std::printf("\npreset choice to command arrival, %d changes:\n", changes);
    print("  operator's choice -> request at the device", summarise(latency), "us");
    return 0;
}
