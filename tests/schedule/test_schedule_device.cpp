// The runner against a simulated device: the commands it causes go out
// through the preset list's and the mono switch's own handlers.
#include "ScheduleTestSupport.h"

#include "station/AppPaths.h"

#include "devicesim/DeviceSimulator.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace talvoris::devicesim;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

class ScheduleDeviceTest : public ScheduleFolderTest
{
protected:
    DeviceSimulator device;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;

    void SetUp() override
    {
        ScheduleFolderTest::SetUp();
        ASSERT_TRUE(device.start());
    }

    void startForm()
    {
        form = std::make_unique<WindowWithStation>(clock);
        ui.emplace(*form);
        ui->scheduleTimer->stop(); // the test drives the tick itself
        StationCoreTestSeam::setDeviceAddress(form->station,
                                              QString::fromStdString(device.address()));
    }
};

} // namespace

TEST_F(ScheduleDeviceTest, UserPresetBeyondAnEmptyListIsSentAsItsOwnNumber)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes({{0, {35, -1}}})));
    startForm();
    StationCoreTestSeam::markNumberingKnown(form->station); // the default numbering, no list
    ASSERT_EQ(ui->presetList->count(), 0);
    ASSERT_EQ(StationCoreTestSeam::factoryPresetCount(form->station), 16);
    ui->scheduleSwitch->setOn(true);
    clock.setTime(QTime(7, 3));
    StationCoreTestSeam::scheduleTick(form->station);
    StationCoreTestSeam::scheduleTick(form->station);
    EXPECT_EQ(ui->presetList->selectedIndex(), 19);
    EXPECT_EQ(device.targets(), std::vector<std::string>{"/syscmd.cgi?curPST=23"});
    EXPECT_EQ(device.currentPreset(), 35);
}

// A week of ticks, one a second, over a real set of timetables: every change
// the timetables make reaches the device once, at its quarter hour, in order.
TEST_F(ScheduleDeviceTest, SimulatedWeekSendsEveryChangeOnceAndInOrder)
{
    for (const char *name : {"Week.sch", "Wednesday.sch", "Saturday.sch", "Sunday.sch"})
        ASSERT_TRUE(QFile::copy(fixturePath(QString("week/") + name), dataDir + "/" + name))
            << name;

    startForm();
    StationCoreTestSeam::loadPresetCatalogue(
        form->station); // the list as the device reports it, preset 0 selected
    ASSERT_EQ(ui->presetList->count(), 32);
    ASSERT_EQ(ui->presetList->selectedIndex(), 0);
    device.clearRequests();
    ui->scheduleSwitch->setOn(true);

    std::vector<std::string> seen;
    std::size_t recorded = 0;
    clock.set(QDate(2024, 6, 3), QTime(0, 0)); // Monday
    const QLocale c = QLocale::c();
    for (int second = 0; second < 7 * 24 * 3600; ++second) {
        StationCoreTestSeam::scheduleTick(form->station);
        if (device.requestCount() != recorded) {
            const auto requests = device.requests();
            for (; recorded < requests.size(); ++recorded)
                seen.push_back(c.toString(clock.localTime(), "ddd hh:mm:ss").toStdString() + " " +
                               requests[recorded].target);
        }
        clock.step(1000);
    }

    const std::string preset = " /syscmd.cgi?curPST=";
    const std::string mono = " /dspcmd.cgi?STG_MONO=";
    // The device's output mode, not known before, is read once for the mono
    // code in force.
    std::vector<std::string> expected{"Mon 00:00:00" + preset + "02",
                                      "Mon 00:00:00 /Pages/STGen_cfg.xml"};
    const std::vector<std::string> weekDay{
        "06:00:00" + preset + "23", // user preset 35
        "09:00:00" + preset + "05", "09:00:00" + mono + "01", "12:00:00" + mono + "00",
        "18:00:00" + preset + "28", // user preset 40
        "22:00:00" + preset + "02",
    };
    for (const std::string &s : weekDay)
        expected.push_back("Mon " + s);
    for (const std::string &s : weekDay)
        expected.push_back("Tue " + s);
    expected.push_back("Wed 07:00:00" + preset + "0a");
    expected.push_back("Wed 10:00:00" + mono + "01");
    expected.push_back("Wed 23:45:00" + mono + "00");
    expected.push_back("Thu 00:00:00" + preset + "02");
    for (const std::string &s : weekDay)
        expected.push_back("Thu " + s);
    for (const std::string &s : weekDay)
        expected.push_back("Fri " + s);
    expected.push_back("Sat 00:00:00" + preset + "2f");
    expected.push_back("Sat 21:00:00" + preset + "00");
    expected.push_back("Sat 21:00:00" + mono + "01");
    expected.push_back("Sun 12:00:00" + preset + "0f");
    expected.push_back("Sun 12:00:00" + mono + "00");

    EXPECT_EQ(seen, expected);
    EXPECT_EQ(device.currentPreset(), 15);
    EXPECT_FALSE(device.mono());
    EXPECT_EQ(ui->scheduleFileLabel->text(), "Sunday.sch");
}

// The device is away when two quarter hours begin. When it answers again,
// the status tick sends what the timetable has in force, once each; the
// preset it replaced never goes out.
TEST_F(ScheduleDeviceTest, ChangesMissedWhileTheDeviceWasAwayGoOutOnceWhenItAnswers)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch",
                           scheduleBytes({{0, {0, 0}}, {40, {5, -1}}, {41, {7, 1}}})));
    startForm();
    StationCoreTestSeam::loadPresetCatalogue(
        form->station); // preset 0 running and selected, stereo
    ui->scheduleSwitch->setOn(true);
    clock.setTime(QTime(9, 59));
    // The device already runs what slot 39 carries: its output mode is read
    // for the day's mono code in force, and nothing is sent.
    StationCoreTestSeam::scheduleTick(form->station);
    ASSERT_EQ(device.targets(),
              (std::vector<std::string>{"/Status_cfg.xml", "/Pages/STGen_cfg.xml"}));

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(form->station); // "Device not found."
    for (const QTime &time : {QTime(10, 0), QTime(10, 15), QTime(10, 20), QTime(10, 30)}) {
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(form->station);
    }
    StationCoreTestSeam::statusTick(form->station);
    ASSERT_TRUE(device.setDown(false));
    device.clearRequests();

    StationCoreTestSeam::setOutputModePollDue(form->station, false);
    StationCoreTestSeam::statusTick(form->station);
    EXPECT_EQ(device.targets(),
              (std::vector<std::string>{"/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                        "/syscmd.cgi?curPST=07", "/dspcmd.cgi?STG_MONO=01",
                                        "/Status_cfg.xml"}));
    EXPECT_EQ(device.currentPreset(), 7);
    EXPECT_TRUE(device.mono());
    EXPECT_EQ(ui->presetList->selectedIndex(), 7);

    // Later ticks and quarter hours carrying the same codes send nothing.
    StationCoreTestSeam::statusTick(form->station);
    for (const QTime &time : {QTime(10, 45), QTime(11, 0)}) {
        clock.setTime(time);
        StationCoreTestSeam::scheduleTick(form->station);
        StationCoreTestSeam::statusTick(form->station);
    }
    EXPECT_EQ(device.targets(), (std::vector<std::string>{
                                    "/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                    "/syscmd.cgi?curPST=07", "/dspcmd.cgi?STG_MONO=01",
                                    "/Status_cfg.xml", "/Status_cfg.xml", "/Pages/STGen_cfg.xml",
                                    "/Status_cfg.xml", "/Status_cfg.xml", "/Pages/STGen_cfg.xml"}));
}

namespace {

const std::set<std::string> Polls{"/Status_cfg.xml", "/Pages/STGen_cfg.xml"};

// 09:00 preset 5 and stereo, 10:00 preset 7 and mono, 10:15 preset 9.
const SlotMap MorningTable{{36, {5, 0}}, {40, {7, 1}}, {41, {9, -1}}};

} // namespace

// When the device answers after "Device not found." it is given what is in
// force at that moment: in schedule mode the slot in force (or a choice made
// by hand in this quarter hour), in manual mode the newest pending choice,
// each only where the device does not already report it.
TEST_F(ScheduleDeviceTest, AfterAnOutageTheDeviceGetsWhatIsInForceNow)
{
    struct Case
    {
        const char *what;
        bool scheduleMode;
        QTime awayAt;
        std::function<void()> at1017; // while the device is away
        int backPreset;
        bool backMono;
        std::vector<std::string> commands; // at the first answer
    };
    const std::function<void()> chooseByHand = [this] {
        ui->presetList->setSelectedIndex(12);
        ui->monoSwitch->setOn(true);
    };
    const std::function<void()> scheduleOff = [this] { ui->scheduleSwitch->setOn(false); };
    const std::string mono = "/dspcmd.cgi?STG_MONO=01";
    const Case cases[] = {
        {"away across two quarter hours, back with another preset, stereo",
         true,
         QTime(9, 50),
         {},
         3,
         false,
         {"/syscmd.cgi?curPST=09", mono}},
        {"away across two quarter hours, back already running them",
         true,
         QTime(9, 50),
         {},
         9,
         true,
         {}},
        {"away within one quarter hour, back from a restart",
         true,
         QTime(10, 16),
         {},
         3,
         false,
         {"/syscmd.cgi?curPST=09", mono}},
        {"away within one quarter hour, back as it was", true, QTime(10, 16), {}, 9, true, {}},
        {"a choice by hand in this quarter hour wins",
         true,
         QTime(9, 50),
         chooseByHand,
         3,
         false,
         {"/syscmd.cgi?curPST=0c", mono}},
        {"schedule mode switched off while away", true, QTime(9, 50), scheduleOff, 3, false, {}},
        {"manual: the pending choice",
         false,
         QTime(9, 50),
         chooseByHand,
         3,
         false,
         {"/syscmd.cgi?curPST=0c", mono}},
        {"manual: the device already runs the pending choice",
         false,
         QTime(9, 50),
         chooseByHand,
         12,
         true,
         {}},
    };
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes(MorningTable)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        device.setCurrentPreset(5);
        device.setMono(false);
        ASSERT_TRUE(device.setDown(false));
        clock.setTime(QTime(9, 45));
        startForm();
        StationCoreTestSeam::loadPresetCatalogue(form->station); // preset 5 running, stereo
        ui->scheduleSwitch->setOn(c.scheduleMode);
        for (const QTime &time : {QTime(9, 50), QTime(10, 0), QTime(10, 15), QTime(10, 16),
                                  QTime(10, 17), QTime(10, 20)}) {
            clock.setTime(time);
            if (time == c.awayAt) {
                ASSERT_TRUE(device.setDown(true));
                StationCoreTestSeam::statusTick(form->station); // "Device not found."
                ASSERT_EQ(ui->currentPresetLabel->text(), "Device not found.");
            }
            StationCoreTestSeam::scheduleTick(form->station);
            if (time == QTime(10, 17) && c.at1017)
                c.at1017();
        }
        // It comes back, perhaps from a power cut with its power-on state.
        device.setCurrentPreset(c.backPreset);
        device.setMono(c.backMono);
        ASSERT_TRUE(device.setDown(false));
        device.clearRequests();
        StationCoreTestSeam::setOutputModePollDue(form->station, false);
        StationCoreTestSeam::statusTick(form->station);
        EXPECT_EQ(device.targets(Polls), c.commands);

        // Once only: later ticks of the same quarter hour send nothing more.
        for (const QTime &time : {QTime(10, 20, 30), QTime(10, 21), QTime(10, 22)}) {
            clock.setTime(time);
            StationCoreTestSeam::scheduleTick(form->station);
            StationCoreTestSeam::statusTick(form->station);
        }
        EXPECT_EQ(device.targets(Polls), c.commands);
        form.reset();
    }
}

// Timetable codes are device preset numbers. On a device with 20 factory
// presets code 18 is a factory preset; read with the default numbering it
// would be sent as user preset 34. Nothing is applied before a catalogue
// load has read the device, whether it answers at start or only later.
TEST_F(ScheduleDeviceTest, NoScheduledPresetBeforeTheDevicesNumberingIsKnown)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes({{0, {18, -1}}})));
    device.setFactoryPresetCount(20);
    device.setCurrentPreset(2);
    AppPaths::initialise();
    Settings::writeText(Settings::Section, Settings::HostIpKey, qs(device.address()));
    Settings::writeText(Settings::Section, Settings::WorkModeKey, "2");
    // Half a second into the clock's second, so that the schedule tick comes
    // before the catalogue load one second after start.
    clock.setTime(QTime(10, 7, 0, 500));

    SCOPED_TRACE("the device answers at start: its own timers");
    {
        WindowWithStation own(clock);
        MainWindow &window = own.window;
        ASSERT_TRUE(waitUntil([&] { return !device.targets(Polls).empty(); }, 5000));
        waitUntil([] { return false; }, 1500); // any further command would come now
        EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
        EXPECT_EQ(device.currentPreset(), 18);
    }

    SCOPED_TRACE("the device away at start, answering later");
    device.setCurrentPreset(2);
    ASSERT_TRUE(device.setDown(true));
    device.clearRequests();
    startForm();
    ui->catalogueTimer->stop();
    ui->statusTimer->stop();
    StationCoreTestSeam::catalogueTick(form->station); // fails
    ui->statusTimer->stop();
    StationCoreTestSeam::scheduleTick(form->station);
    StationCoreTestSeam::statusTick(form->station); // "Device not found."
    clock.setTime(QTime(10, 15));
    StationCoreTestSeam::scheduleTick(form->station);
    EXPECT_FALSE(StationCoreTestSeam::numberingKnown(form->station));
    ASSERT_TRUE(device.setDown(false));
    // The catalogue read with the first answer makes the numbering known:
    // the slot in force goes out at once, and only once.
    StationCoreTestSeam::statusTick(form->station);
    EXPECT_TRUE(StationCoreTestSeam::numberingKnown(form->station));
    EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
    StationCoreTestSeam::scheduleTick(form->station);
    EXPECT_EQ(device.targets(Polls), std::vector<std::string>{"/syscmd.cgi?curPST=12"});
    EXPECT_EQ(device.currentPreset(), 18);
}
