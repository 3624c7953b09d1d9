// The main window's "Discovery..." button: a modal dialog, and on "Select"
// the chosen device becomes the controlled one. The simulated device runs on
// 127.0.0.1; the dialog's own discovery is kept on loopback as well.
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "station/AppPaths.h"
#include "support/DiscoveryDialogTestSeam.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DiscoveryDialog.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace talvoris::devicesim;
using namespace talvoris::discovery;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

class MainWindowDiscoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ASSERT_TRUE(device.start());
        device.setFactoryPresetCount(10);
        device.setCurrentPreset(34);
        address = QString::fromStdString(device.address());

        form = std::make_unique<WindowWithStation>();
        ui.emplace(*form);
        DiscoveryEnvironment loopback;
        loopback.requestDestination = QStringLiteral("127.0.0.1");
        loopback.listInterfaces = [] { return QStringList{"0.0.0.0", "127.0.0.1"}; };
        loopback.localIP = [] { return QStringLiteral("192.0.2.250"); };
        MainWindowTestSeam::setDiscoveryEnvironment(form->window, loopback);
    }

    // Runs `act` on the dialog once it is shown by the modal run that the
    // button starts, then clicks the button and returns when the run is over.
    void clickDiscoveryWith(const std::function<void(DiscoveryDialog *)> &act)
    {
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = form->window.findChild<DiscoveryDialog *>();
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            seenDialog = dialog;
            EXPECT_TRUE(dialog->isModal());
            EXPECT_EQ(dialog->parent(), &form->window) << "owned by the main window";
            // Nothing is to be found on loopback; the answer comes from the test.
            dialog->findChild<StableTimer *>("autoDiscoveryTimer")->setEnabled(false);
            act(dialog);
        });
        poll.start();
        QTest::mouseClick(ui->discoveryButton, Qt::LeftButton);
        poll.stop();
    }

    QTemporaryDir config;
    DeviceSimulator device;
    QString address;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    QPointer<DiscoveryDialog> seenDialog;
};

TEST_F(MainWindowDiscoveryTest, SelectShowsTheDeviceLoadsItsPresetsAndPollsEverySecond)
{
    // A monitor slowed down by an earlier failure, and no address stored yet.
    ui->statusTimer->setIntervalMs(15000);
    ASSERT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), QString());

    clickDiscoveryWith([&](DiscoveryDialog *dialog) {
        DiscoveryDialogTestSeam::receiveAnswer(*dialog, "SIMULATOR\r\n00-04-A3-12-34-56\r\n",
                                               address);
        dialog->findChild<DiscoveryListBox *>("answerList")->setSelectedIndex(6);
        QTest::mouseClick(dialog->findChild<QPushButton *>("selectButton"), Qt::LeftButton);
    });

    EXPECT_TRUE(seenDialog.isNull()) << "the dialog is destroyed after its run";
    EXPECT_TRUE(form->window.findChildren<DiscoveryDialog *>().isEmpty());

    EXPECT_EQ(ui->deviceAddressLabel->text(), address);
    EXPECT_EQ(form->window.deviceAddress(), address);
    // The window handed the choice to its station, which stored it.
    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), address);

    // The catalogue came from the chosen device at once.
    const auto requests = device.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, "/Status_cfg.xml");
    EXPECT_EQ(ui->presetList->count(), 26);
    EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(form->station), 10);
    EXPECT_EQ(ui->presetList->selectedIndex(), 12);
    EXPECT_EQ(ui->currentPresetLabel->text(), ui->presetList->itemText(12));

    EXPECT_EQ(ui->statusTimer->interval(), 1000);
    EXPECT_TRUE(ui->statusTimer->isActive());
    // The status monitor ticks on this thread's event loop.
    ASSERT_TRUE(waitUntil([&] { return device.requestCount() > requests.size(); }, 5000))
        << "the status monitor polls the new device";
}

TEST_F(MainWindowDiscoveryTest, CancelAndTheCloseBoxLeaveEverythingAsItWas)
{
    StationCoreTestSeam::setDeviceAddress(form->station, QStringLiteral("previous"));
    for (const bool byFrame : {false, true}) {
        clickDiscoveryWith([&](DiscoveryDialog *dialog) {
            DiscoveryDialogTestSeam::receiveAnswer(*dialog, "SIMULATOR\r\n00-04-A3-12-34-56\r\n",
                                                   address);
            dialog->findChild<DiscoveryListBox *>("answerList")->setSelectedIndex(4);
            if (byFrame)
                dialog->close();
            else
                QTest::mouseClick(dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        });
        EXPECT_TRUE(seenDialog.isNull());
        EXPECT_TRUE(form->window.findChildren<DiscoveryDialog *>().isEmpty());
        EXPECT_EQ(ui->deviceAddressLabel->text(), QStringLiteral("previous"));
        EXPECT_FALSE(QFile::exists(AppPaths::settingsFile()));
        EXPECT_EQ(ui->presetList->count(), 0);
        EXPECT_FALSE(ui->statusTimer->isActive());
        EXPECT_EQ(device.requestCount(), 0u);
    }
}

// A command belongs to the device it was meant for. Device A is away with a
// preset (in A's numbering) and a mono command waiting; the operator picks
// device B: B gets none of them, A's absence is forgotten, and the journal
// says what was dropped and why.
TEST_F(MainWindowDiscoveryTest, ChoosingAnotherDeviceDropsTheCommandsMeantForTheOldOne)
{
    QTemporaryDir state;
    const QString journal = state.path() + "/talvoris.log";
    journal::open(journal);
    DeviceSimulator deviceA;
    ASSERT_TRUE(deviceA.start());
    StationCoreTestSeam::setDeviceAddress(form->station, QString::fromStdString(deviceA.address()));
    // As the choice of A stored it.
    Settings::writeText(Settings::Section, Settings::HostIpKey, qs(deviceA.address()));
    StationCoreTestSeam::loadPresetCatalogue(form->station); // 16 factory presets, all user presets
    ASSERT_TRUE(deviceA.setDown(true));
    StationCoreTestSeam::statusTick(form->station); // "Device not found."
    ui->presetList->setSelectedIndex(19);           // A's user preset 35
    ui->monoSwitch->setOn(true);

    clickDiscoveryWith([&](DiscoveryDialog *dialog) {
        DiscoveryDialogTestSeam::receiveAnswer(*dialog, "SIMULATOR\r\n00-04-A3-12-34-56\r\n",
                                               address);
        dialog->findChild<DiscoveryListBox *>("answerList")->setSelectedIndex(4);
        QTest::mouseClick(dialog->findChild<QPushButton *>("selectButton"), Qt::LeftButton);
    });
    ui->statusTimer->stop(); // the test runs the ticks
    ASSERT_EQ(form->window.deviceAddress(), address);
    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey), address)
        << "the station stores B in A's place";
    ASSERT_EQ(ui->presetList->count(), 26) << "B's catalogue";
    for (int i = 0; i < 4; ++i)
        StationCoreTestSeam::statusTick(form->station);
    journal::close();

    std::vector<std::string> commands;
    for (const auto &r : device.requests()) {
        if (r.path != "/Status_cfg.xml" && r.path != "/Pages/STGen_cfg.xml")
            commands.push_back(r.target);
    }
    EXPECT_TRUE(commands.empty()) << commands.front();
    EXPECT_EQ(device.currentPreset(), 34);
    EXPECT_FALSE(device.mono());

    const QString lines = readFile(journal);
    EXPECT_TRUE(lines.contains(
        "pending preset 35 (4 User: My preset 4) dropped: device changed to " + address))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("pending mono on dropped: device changed to " + address))
        << lines.toStdString();
    EXPECT_FALSE(lines.contains("found again")) << lines.toStdString();
}

} // namespace
