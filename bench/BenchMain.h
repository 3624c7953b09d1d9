#pragma once

#include <QString>

namespace talvoris::devicesim {
class DeviceSimulator;
}

// The station's benchmarks share one main (BenchMain.cpp): a core
// application, as the service runs the station, with a configuration folder
// of its own that goes away at the end; then the benchmark's runBenchmark().
// They measure the station alone: no window, no GUI library.
class BenchContext
{
public:
    BenchContext(int argc, char **argv, const QString &configHome);

    // The command-line argument at `position` (1 is the first) as a number,
    // at least `minimum`; `fallback` when it is not given.
    int argument(int position, int fallback, int minimum) const;
    // The program's data folder in the benchmark's configuration folder, created.
    QString dataDirectory() const;

private:
    int m_argc;
    char **m_argv;
    QString m_configHome;
};

// Each benchmark's own part; its result is the program's exit code.
int runBenchmark(const BenchContext &bench);

// Starts the simulated device on 127.0.0.1; says so on stderr when it cannot.
bool startSimulator(talvoris::devicesim::DeviceSimulator &device);
