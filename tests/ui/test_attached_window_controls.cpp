// What a window attached to a service hands on: the preset list, the mono
// and schedule switches, the discovery dialog's address and the timetable's
// reload reach the service's station (AttachedWindowFixture.h).
#include "AttachedWindowFixture.h"

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::discovery;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

// The operator's list choice and mono switch reach the device once each,
// through the service; the window does not wait for them.
TEST_F(AttachedWindowTest, ListChoiceAndMonoSwitchSendOnce)
{
    ui->presetList->setSelectedIndex(16); // device preset 32
    // The call is on its way: nothing has reached the device as the
    // window's handler returns.
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_EQ(ui->presetList->selectedIndex(), 16) << "the choice stays shown meanwhile";
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    settle();
    EXPECT_EQ(commands(), (std::vector<std::string>{"/syscmd.cgi?curPST=20"}));
    EXPECT_EQ(service->selectedPosition(), 16);

    device.clearRequests();
    ui->monoSwitch->setOn(true);
    ASSERT_TRUE(waitUntil([&] { return !commands().empty(); }));
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{monoCommandPath(true).toStdString()});
    EXPECT_TRUE(service->monoSwitchOn());
    EXPECT_TRUE(ui->monoSwitch->isOn());
    // The service journals both as the operator's, as the window's own station would.
    const QString journal = readFile(journal::pathIn(state.path()));
    EXPECT_EQ(journal.count(" sent: operator: taken"), 2) << journal.toStdString();

    // The device reports both; the window goes on showing them and sends nothing.
    device.clearRequests();
    StationCoreTestSeam::statusTick(*service);
    StationCoreTestSeam::statusTick(*service);
    ASSERT_TRUE(waitUntil([&] { return ui->outputModeLabel->text() == "Mono"; }));
    ASSERT_TRUE(waitUntil([&] { return ui->currentPresetLabel->text() == "1 User: My preset 1"; }));
    settle();
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_EQ(ui->presetList->selectedIndex(), 16);
    EXPECT_TRUE(ui->monoSwitch->isOn());
}

// The schedule switch, the discovery dialog's address and the editor's
// reload act on the service's station, and the window shows what follows.
TEST_F(AttachedWindowTest, ScheduleSwitchAddressAndReloadReachTheService)
{
    ui->scheduleSwitch->setOn(true);
    ASSERT_TRUE(waitUntil([&] { return service->state().scheduleMode; }));
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleFileLabel->isVisibleTo(window.get()); }));
    EXPECT_EQ(ui->scheduleModeLabel->text(), "Schedule on");
    EXPECT_EQ(ui->scheduleFileLabel->text(), "none found");

    // A timetable saved in the editor: the service reads it when told to.
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < ScheduleSlotCount; ++slot)
        week += "-1 | -1\r\n"; // changes nothing on air
    writeFile(AppPaths::dataFile("Week.sch"), week);
    proxy->reloadTimetable();
    ASSERT_TRUE(
        waitUntil([&] { return service->state().timetableState == TimetableState::Loaded; }));
    EXPECT_EQ(service->state().scheduleFile, "Week.sch");
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleFileLabel->text() == "Week.sch"; }));
    writeFile(AppPaths::dataFile("Week.sch"), "not a timetable\r\n");
    proxy->reloadTimetable();
    ASSERT_TRUE(
        waitUntil([&] { return service->state().timetableState == TimetableState::Rejected; }));

    ui->scheduleSwitch->setOn(false);
    ASSERT_TRUE(waitUntil([&] { return !service->state().scheduleMode; }));
    ASSERT_TRUE(waitUntil([&] { return ui->scheduleModeLabel->text() == "Schedule off"; }));

    // Another device chosen in the discovery dialog: the dialog writes
    // nothing, the window hands the address over the bus, and the service
    // stores it and follows it from now on.
    DeviceSimulator other;
    ASSERT_TRUE(other.start());
    other.setPresetName(0, "Jazz");
    DiscoveryEnvironment loopback;
    loopback.requestDestination = QStringLiteral("127.0.0.1");
    loopback.listInterfaces = [] { return QStringList{"0.0.0.0", "127.0.0.1"}; };
    loopback.localIP = [] { return QStringLiteral("192.0.2.250"); };
    MainWindowTestSeam::setDiscoveryEnvironment(*window, loopback);
    QTimer chooseOnceShown;
    chooseOnceShown.setInterval(10);
    QObject::connect(&chooseOnceShown, &QTimer::timeout, [&] {
        auto *dialog = window->findChild<DiscoveryDialog *>();
        if (!dialog || !dialog->isVisible())
            return;
        chooseOnceShown.stop();
        // Nothing is to be found on loopback; the answer comes from the test.
        dialog->findChild<StableTimer *>("autoDiscoveryTimer")->setEnabled(false);
        DiscoveryDialogTestSeam::receiveAnswer(*dialog, "SIMULATOR\r\n00-04-A3-12-34-56\r\n",
                                               qs(other.address()));
        dialog->findChild<DiscoveryListBox *>("answerList")->setSelectedIndex(4);
        dialog->findChild<QPushButton *>("selectButton")->click();
    });
    chooseOnceShown.start();
    ui->discoveryButton->click();
    ASSERT_TRUE(waitUntil([&] { return service->deviceAddress() == qs(other.address()); }));
    StationCoreTestSeam::stopStatusMonitor(*service);
    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), qs(other.address()));
    ASSERT_TRUE(waitUntil([&] { return ui->deviceAddressLabel->text() == qs(other.address()); }));
    ASSERT_TRUE(waitUntil([&] { return ui->presetList->itemText(0) == "1 Factory: Jazz"; }));
    EXPECT_EQ(commands(), std::vector<std::string>{});
}

} // namespace
