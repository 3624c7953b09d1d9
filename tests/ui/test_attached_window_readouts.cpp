// What a window attached to a service shows: the service's station as the
// service announces it, and its device lost and found again, with nothing
// sent. The service's station and the window's proxy of it are on two
// connections to the test's own bus (AttachedWindowFixture.h).
#include "AttachedWindowFixture.h"

using namespace talvoris::control;

namespace {

// The window shows the service's station as the service announces it, and
// showing what the device runs never sends a command.
TEST_F(AttachedWindowTest, FollowsTheServiceWithoutSendingAnything)
{
    EXPECT_TRUE(proxy->isAvailable());
    EXPECT_EQ(ui->deviceAddressLabel->text(), qs(device.address()));
    EXPECT_EQ(ui->presetEntries(), service->state().presets);
    EXPECT_EQ(ui->presetList->itemText(16), "1 User: My preset 1");
    EXPECT_EQ(ui->currentPresetLabel->text(), "1 Factory: Rock");
    EXPECT_EQ(ui->presetList->selectedIndex(), 0);
    EXPECT_EQ(ui->outputModeLabel->text(), "Stereo");
    for (QWidget *control : ui->stationControls())
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();

    // The device changes what it runs; the service's status ticks read it
    // (the output mode every second tick).
    device.setCurrentPreset(33);
    device.setMono(true);
    StationCoreTestSeam::statusTick(*service);
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->outputModeLabel->text() == "Mono"; }))
        << ui->outputModeLabel->text().toStdString();
    EXPECT_EQ(ui->currentPresetLabel->text(), "2 User: My preset 2");
    EXPECT_EQ(ui->presetList->selectedIndex(), 17);
    EXPECT_TRUE(ui->monoSwitch->isOn());
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
    // The device's own change is the station's choice now, and it is the
    // device's, not the window's: no choice came back from the window.
    EXPECT_EQ(service->selectedPosition(), 17);
    EXPECT_TRUE(service->state().intendedBy.startsWith("device "))
        << service->state().intendedBy.toStdString();
}

// The service's device stops answering: the window learns it from the bus's
// texts alone and draws the read-outs as no longer current, and no longer
// once the device answers again.
TEST_F(AttachedWindowTest, DrawsTheServicesLostDeviceAsLost)
{
    EXPECT_FALSE(ui->currentPresetLabel->property("deviceLost").toBool());
    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "Device not found."; }));
    EXPECT_EQ(proxy->state().reachability, Reachability::NotFound);
    EXPECT_TRUE(ui->currentPresetLabel->property("deviceLost").toBool());
    EXPECT_TRUE(ui->outputModeLabel->property("deviceLost").toBool());

    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "1 Factory: Rock"; }));
    EXPECT_EQ(proxy->state().reachability, Reachability::Answering);
    EXPECT_FALSE(ui->currentPresetLabel->property("deviceLost").toBool());
    EXPECT_FALSE(ui->outputModeLabel->property("deviceLost").toBool());
}

} // namespace
