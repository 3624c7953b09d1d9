// What the station makes of its settings file at start, without a window:
// the stored device, the schedule mode, the time-out, and defaults for
// whatever is unreadable. What the window shows at start stays in
// tests/ui/test_mainwindow_startup.cpp.
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

using namespace talvoris::control;
using namespace talvoris::station;

namespace {

// Each case writes the settings file, then starts the station on it.
using StationStartupTest = StationFixture;

} // namespace

TEST_F(StationStartupTest, StoredAddressIsTakenAndCatalogueTimerPending)
{
    writeData(QStringLiteral("Marlo.ini"), "[Settings]\nhostIP=192.168.1.20\n");
    start();
    EXPECT_EQ(station->state().deviceAddress, QString("192.168.1.20"));
    EXPECT_TRUE(timer("catalogueTimer")->isActive());
    EXPECT_EQ(timer("catalogueTimer")->interval(), 1000);
    EXPECT_FALSE(timer("statusTimer")->isActive());
}

// A stored address longer than a host name can be is refused, not cut to
// another host's name: the station starts without a device.
TEST_F(StationStartupTest, OverlongStoredAddressIsRefused)
{
    writeData(QStringLiteral("Marlo.ini"), "[Settings]\nhostIP=" + QByteArray(300, 'h') + "\n");
    start();
    EXPECT_EQ(station->state().deviceAddress, QString());
}

TEST_F(StationStartupTest, TimeOutReachesTheHttpClient)
{
    writeData(QStringLiteral("Marlo.ini"), "[Settings]\ntimeOut=2500\n");
    start();
    EXPECT_EQ(StationCoreTestSeam::connectTimeoutMs(*station), 2500);
}

TEST_F(StationStartupTest, NamesWrittenInOtherCaseAreFound)
{
    writeData(QStringLiteral("Marlo.ini"),
              "[SETTINGS]\r\nHOSTIP=10.9.8.7\r\nWORKMODE=2\r\nTIMEOUT=700\r\n");
    start();
    EXPECT_EQ(station->state().deviceAddress, QString("10.9.8.7"));
    EXPECT_EQ(StationCoreTestSeam::workMode(*station), 2);
    EXPECT_EQ(StationCoreTestSeam::connectTimeoutMs(*station), 700);
}

TEST_F(StationStartupTest, BrokenSettingsFileGivesDefaults)
{
    QByteArray binary;
    for (int i = 0; i < 2048; ++i)
        binary.append(char((i * 37 + 11) & 0xff));
    const QByteArray cases[] = {
        binary,
        QByteArray(6 * 1024 * 1024, '['),                            // huge
        "[Settings]\ntimeOut=99999999999999\nworkMode=2147483650\n", // out of range
        "[Settings\nhostIP\n=\n[]\n==\n",
    };
    for (const QByteArray &content : cases) {
        writeData(QStringLiteral("Marlo.ini"), content);
        start();
        EXPECT_EQ(StationCoreTestSeam::workMode(*station), 0);
        EXPECT_EQ(station->state().deviceAddress, QString());
        EXPECT_GT(StationCoreTestSeam::connectTimeoutMs(*station), 0);
    }
}
