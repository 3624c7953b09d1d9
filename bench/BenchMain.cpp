/*
 * Sets up what the benchmarks share: main() creates the temporary configuration folder, then the
 * application, and hands both the arguments and the folder to runBenchmark() through a
 * BenchContext.
 */
#include "BenchMain.h"

#include "devicesim/DeviceSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace talvoris::devicesim;

BenchContext::BenchContext(int argc, char **argv, const QString &configHome)
    : m_argc(argc), m_argv(argv), m_configHome(configHome)
{
}

int BenchContext::argument(int position, int fallback, int minimum) const
{
    // Text that is no number reads as 0 and so ends at the minimum, not the fallback: "abc" with
    // fallback 1000 and minimum 10 gives 10.
    return m_argc > position ? std::max(minimum, std::atoi(m_argv[position])) : fallback;
}

QString BenchContext::dataDirectory() const
{
    const QString dataDir = m_configHome + "/Veltrona";
    QDir().mkpath(dataDir);
    return dataDir;
}

bool startSimulator(DeviceSimulator &device)
{
    if (device.start())
        return true;
    std::fprintf(stderr, "cannot start the simulated device\n");
    return false;
}

int main(int argc, char **argv)
{
    QTemporaryDir configHome;
    // Set before the application and the station exist, so that paths looked up through it later
    // fall in the temporary folder.
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    return runBenchmark(BenchContext(argc, argv, configHome.path()));
}
