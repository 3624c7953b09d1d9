// The window program as it runs: the window shows a station on a thread of
// its own. The operator's picks reach the device once each while the window
// keeps showing them, and a silent device never holds up the window. CTest
// runs this binary under a private dbus-run-session.
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "station/StationThread.h"
#include "support/MainWindowControls.h"
#include "support/TestSupport.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform_widgets;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

const std::set<std::string> Polls = {DevicePaths::StatusDocument.toStdString(),
                                     DevicePaths::OutputModeDocument.toStdString()};

// The two controls the tests use; the station's timers are not the window's.
struct Controls
{
    explicit Controls(MainWindow &window)
        : presetList(findMainWindowControl<PresetComboBox>(window, "presetList")),
          monoSwitch(findMainWindowControl<SwitchControl>(window, "monoSwitch"))
    {
    }
    PresetComboBox *presetList;
    SwitchControl *monoSwitch;
};

class ThreadedWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    DeviceSimulator device;
    std::unique_ptr<StationThread> station;
    std::unique_ptr<MainWindow> window;
    QStringList errorBoxes;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        journal::open(journal::pathIn(state.path()));
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        AppPaths::initialise();
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(Settings::writeText(Settings::Section, Settings::HostIpKey,
                                        QString::fromStdString(device.address())));
        station = std::make_unique<StationThread>();
        window = std::make_unique<MainWindow>(*station);
        ASSERT_TRUE(waitUntil([&] { return station->state().presets.size() == 32; }, 10000));
    }

    void TearDown() override
    {
        device.clearFaults();
        window.reset();
        station.reset();
        journal::close();
        ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }
};

TEST_F(ThreadedWindowTest, PicksReachTheDeviceOnceAndStayShown)
{
    const Controls ui(*window);
    ASSERT_TRUE(waitUntil([&] { return ui.presetList->count() == 32; }));
    device.clearRequests();
    ui.presetList->setSelectedIndex(16); // device preset 32
    EXPECT_EQ(ui.presetList->selectedIndex(), 16) << "the pick stays shown while it is sent";
    ASSERT_TRUE(waitUntil([&] { return !device.targets(Polls).empty(); }));
    ui.monoSwitch->setOn(true);
    ASSERT_TRUE(waitUntil([&] { return device.targets(Polls).size() == 2; }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(
        device.targets(Polls),
        (std::vector<std::string>{"/syscmd.cgi?curPST=20", monoCommandPath(true).toStdString()}));
    EXPECT_EQ(ui.presetList->selectedIndex(), 16);
    EXPECT_TRUE(ui.monoSwitch->isOn());
    EXPECT_EQ(station->selectedPosition(), 16);
    EXPECT_TRUE(station->monoSwitchOn());
}

// While the device says nothing, the window's event loop runs on: a timer
// of 20 ms is never late by more than 50 ms.
TEST_F(ThreadedWindowTest, ASilentDeviceNeverHoldsUpTheWindow)
{
    const Controls ui(*window);
    device.setFault(DeviceSimulator::Fault::Silent);
    ui.presetList->setSelectedIndex(3); // the command waits behind the silent status request
    qint64 worst = 0;
    QElapsedTimer since;
    since.start();
    QTimer beat;
    beat.setInterval(20);
    QObject::connect(&beat, &QTimer::timeout,
                     [&] { worst = std::max(worst, since.restart() - 20); });
    beat.start();
    waitUntil([] { return false; }, 4000);
    beat.stop();
    EXPECT_LT(worst, 50);
    EXPECT_EQ(ui.presetList->selectedIndex(), 3);
}

// A command the device did not take is told from the station's thread to
// the window's, as the desktop's notice needs it.
TEST_F(ThreadedWindowTest, ACommandNotTakenIsToldToTheWindow)
{
    const Controls ui(*window);
    ASSERT_TRUE(waitUntil([&] { return ui.presetList->count() == 32; }));
    QList<QPair<bool, journal::CommandSource>> told;
    QObject::connect(station.get(), &Station::commandNotTaken,
                     [&](bool mono, journal::CommandSource source) {
                         told.append({mono, source});
                     });
    device.setErrorStatus(500);
    device.setFault(DeviceSimulator::Fault::ErrorStatus, "/syscmd.cgi");
    ui.presetList->setSelectedIndex(4);
    ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told.constFirst(), qMakePair(false, journal::CommandSource::Operator));
}

} // namespace
