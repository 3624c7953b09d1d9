// The journal of the device going away and coming back, as the station
// writes it: measured on the station's clock, with the catalogue read after
// a return, and quiet about the repeats of a flapping link.
#include "schedule/ScheduleTestSupport.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"

#include <gtest/gtest.h>

namespace {

class StationPresenceTest : public StationFixture
{
protected:
    // The station against the simulator, its presets read and three status
    // ticks done: the second reads the output mode, so what the device runs
    // of both kinds is known, and the next tick is an output-mode tick again.
    void startAnswering()
    {
        start();
        StationCoreTestSeam::setDeviceAddress(*station, QString::fromLatin1(deviceAddress()));
        StationCoreTestSeam::loadPresetCatalogue(*station);
        ASSERT_EQ(station->state().presets.size(), 32);
        for (int tick = 0; tick < 3; ++tick)
            StationCoreTestSeam::statusTick(*station);
        device.clearRequests();
    }
};

} // namespace

TEST_F(StationPresenceTest, JournalOfAnOutageAndTheRecovery)
{
    startAnswering();
    const qsizetype before = journalEvents(journal).size();

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);
    station->selectPreset(17); // the operator, while it is away
    clock.advance(125000);
    StationCoreTestSeam::statusTick(*station);
    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);

    const QString at = " at " + QString::fromStdString(device.address());
    const QStringList lines = journalEvents(journal).mid(before);
    ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("device lost" + at + ": not reachable ("))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("preset 33 (2 User: My preset 2) sent: operator: not taken ("));
    EXPECT_EQ(lines[2], "device found again" + at + ", away 2 min 5 s");
    // The choice that waited goes out as the operator's.
    EXPECT_EQ(lines[3], "preset 33 (2 User: My preset 2) sent: operator: taken");
    EXPECT_EQ(lines[4],
              "catalogue loaded from " + QString::fromStdString(device.address()) + ": 32 presets");
}

// A flapping link: the second loss within the hour is only counted, and so is
// the catalogue read after its return; a device that comes back with other
// presets is journaled all the same.
TEST_F(StationPresenceTest, AFlappingLinkDoesNotRepeatTheCatalogueLine)
{
    startAnswering();
    const qsizetype before = journalEvents(journal).size();
    const auto outage = [&] {
        ASSERT_TRUE(device.setDown(true));
        StationCoreTestSeam::statusTick(*station);
        clock.advance(60000);
        ASSERT_TRUE(device.setDown(false));
        StationCoreTestSeam::statusTick(*station);
        clock.advance(60000);
    };
    const auto count = [&](const QString &event) {
        return journalEvents(journal).mid(before).filter(event).size();
    };

    outage();
    outage();
    EXPECT_EQ(count("device lost"), 1);
    EXPECT_EQ(count("device found again"), 1);
    EXPECT_EQ(count("catalogue loaded"), 1) << "the counted return's reload is a repeat too";

    device.setPresetName(0, "Classic");
    outage();
    EXPECT_EQ(count("catalogue loaded"), 2) << "another catalogue is news";
    EXPECT_EQ(station->state().presets.value(0), "1 Factory: Classic");
}
