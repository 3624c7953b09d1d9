// The runner against a simulated device: the commands it causes go out
// through the preset list's and the mono switch's own handlers.
#include "ScheduleTestSupport.h"

#include "devicesim/DeviceSimulator.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class ScheduleDeviceTest : public ScheduleFolderTest
{
protected:
    DeviceSimulator device;
    std::unique_ptr<MainWindow> form;
    std::optional<MainWindowControls> ui;

    void SetUp() override
    {
        ScheduleFolderTest::SetUp();
        ASSERT_TRUE(device.start());
    }

    void startForm()
    {
        form = std::make_unique<MainWindow>(nullptr, clock.seam());
        ui.emplace(*form);
        ui->scheduleTimer->stop(); // the test drives the tick itself
        ui->deviceAddressLabel->setText(QString::fromStdString(device.address()));
    }
};

} // namespace

TEST_F(ScheduleDeviceTest, UserPresetBeyondAnEmptyListIsSentAsItsOwnNumber)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch", scheduleBytes({{0, {35, -1}}})));
    startForm();
    ASSERT_EQ(ui->presetList->count(), 0);
    ASSERT_EQ(MainWindowTestSeam::factoryPresetCount(*form), 16);
    ui->scheduleSwitch->setOn(true);
    clock.setTime(QTime(7, 3));
    MainWindowTestSeam::scheduleTick(*form);
    MainWindowTestSeam::scheduleTick(*form);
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
    MainWindowTestSeam::loadPresetCatalogue(
        *form); // the list as the device reports it, preset 0 selected
    ASSERT_EQ(ui->presetList->count(), 32);
    ASSERT_EQ(ui->presetList->selectedIndex(), 0);
    device.clearRequests();
    ui->scheduleSwitch->setOn(true);

    std::vector<std::string> seen;
    std::size_t recorded = 0;
    clock.set(QDate(2024, 6, 3), QTime(0, 0)); // Monday
    const QLocale c = QLocale::c();
    for (int second = 0; second < 7 * 24 * 3600; ++second) {
        MainWindowTestSeam::scheduleTick(*form);
        if (device.requestCount() != recorded) {
            const auto requests = device.requests();
            for (; recorded < requests.size(); ++recorded)
                seen.push_back(c.toString(clock.now, "ddd hh:mm:ss").toStdString() + " " +
                               requests[recorded].target);
        }
        clock.now = clock.now.addSecs(1);
    }

    const std::string preset = " /syscmd.cgi?curPST=";
    const std::string mono = " /dspcmd.cgi?STG_MONO=";
    std::vector<std::string> expected{"Mon 00:00:00" + preset + "02"};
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
// the status tick sends the newest scheduled preset and mono state once each;
// the preset they replaced never goes out.
TEST_F(ScheduleDeviceTest, ChangesMissedWhileTheDeviceWasAwayGoOutOnceWhenItAnswers)
{
    ASSERT_TRUE(writeBytes(dataDir + "/Week.sch",
                           scheduleBytes({{0, {0, 0}}, {40, {5, -1}}, {41, {7, 1}}})));
    startForm();
    MainWindowTestSeam::loadPresetCatalogue(*form); // preset 0 running and selected, stereo
    ui->scheduleSwitch->setOn(true);
    clock.setTime(QTime(9, 59));
    MainWindowTestSeam::scheduleTick(*form); // the device already runs what slot 39 carries
    ASSERT_EQ(device.targets(), std::vector<std::string>{"/Status_cfg.xml"});

    ASSERT_TRUE(device.setDown(true));
    MainWindowTestSeam::statusTick(*form); // "Device not found."
    for (const QTime &time : {QTime(10, 0), QTime(10, 15), QTime(10, 20), QTime(10, 30)}) {
        clock.setTime(time);
        MainWindowTestSeam::scheduleTick(*form);
    }
    MainWindowTestSeam::statusTick(*form);
    ASSERT_TRUE(device.setDown(false));
    device.clearRequests();

    MainWindowTestSeam::setOutputModePollDue(*form, false);
    MainWindowTestSeam::statusTick(*form);
    EXPECT_EQ(device.targets(),
              (std::vector<std::string>{"/Status_cfg.xml", "/syscmd.cgi?curPST=07",
                                        "/dspcmd.cgi?STG_MONO=01", "/Status_cfg.xml"}));
    EXPECT_EQ(device.currentPreset(), 7);
    EXPECT_TRUE(device.mono());
    EXPECT_EQ(ui->presetList->selectedIndex(), 7);

    // Later ticks and quarter hours carrying the same codes send nothing.
    MainWindowTestSeam::statusTick(*form);
    for (const QTime &time : {QTime(10, 45), QTime(11, 0)}) {
        clock.setTime(time);
        MainWindowTestSeam::scheduleTick(*form);
        MainWindowTestSeam::statusTick(*form);
    }
    EXPECT_EQ(device.targets(),
              (std::vector<std::string>{
                  "/Status_cfg.xml", "/syscmd.cgi?curPST=07", "/dspcmd.cgi?STG_MONO=01",
                  "/Status_cfg.xml", "/Status_cfg.xml", "/Pages/STGen_cfg.xml", "/Status_cfg.xml",
                  "/Status_cfg.xml", "/Pages/STGen_cfg.xml"}));
}
