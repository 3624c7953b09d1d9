#pragma once

// A window attached to a service: the service's station (a StationCore on
// this process's session-bus connection, as `talvoris --service` runs it)
// follows the device simulator; the window shows it through a StationProxy
// on a second connection to the same bus, as a window started beside the
// service does. CTest runs each binary that includes this under a private
// dbus-run-session.
#include "control/ControlState.h"
#include "control/ServiceStarter.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "station/StationProxy.h"
#include "support/DiscoveryDialogTestSeam.h"
#include "support/JournalReader.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/ScheduleEditorTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFolders.h"
#include "support/TestSupport.h"
#include "ui/DesktopIntegration.h"
#include "ui/DiscoveryDialog.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The status and output-mode polls: what the station asks, not what it sends.
inline const std::set<std::string> Polls = {
    talvoris::device::DevicePaths::StatusDocument.toStdString(),
    talvoris::device::DevicePaths::OutputModeDocument.toStdString()};

// Well past the time a call and its announcement take on a local bus: a
// duplicate or a stray request would have arrived meanwhile.
constexpr int SettleMs = 500;

inline void settle()
{
    waitUntil([] { return false; }, SettleMs);
}

// The colour a read-out is drawn in, "#rrggbb".
inline std::string colourOf(const QLabel *label)
{
    return label->palette().color(label->foregroundRole()).name().toStdString();
}

// The journal's events, without their time stamps.
inline QStringList journalLines()
{
    return journalEvents(talvoris::journal::pathIn(qEnvironmentVariable("XDG_STATE_HOME")));
}

// The controls of the window the tests look at and use.
struct AttachedControls
{
    explicit AttachedControls(talvoris::ui::MainWindow &window)
        : deviceAddressLabel(findMainWindowControl<QLabel>(window, "deviceAddressLabel")),
          currentPresetLabel(findMainWindowControl<QLabel>(window, "currentPresetLabel")),
          outputModeLabel(findMainWindowControl<QLabel>(window, "outputModeLabel")),
          scheduleFileLabel(findMainWindowControl<QLabel>(window, "scheduleFileLabel")),
          scheduleModeLabel(findMainWindowControl<QLabel>(window, "scheduleModeLabel")),
          discoveryButton(findMainWindowControl<QPushButton>(window, "discoveryButton")),
          scheduleButton(findMainWindowControl<QPushButton>(window, "scheduleButton")),
          monoSwitch(findMainWindowControl<talvoris::platform_widgets::SwitchControl>(
              window, "monoSwitch")),
          scheduleSwitch(findMainWindowControl<talvoris::platform_widgets::SwitchControl>(
              window, "scheduleSwitch")),
          presetList(findMainWindowControl<talvoris::platform_widgets::PresetComboBox>(
              window, "presetList")),
          startServiceButton(findMainWindowControl<QPushButton>(window, "startServiceButton"))
    {
    }

    // The read-outs that show what the station reported.
    std::vector<QLabel *> readOuts() const
    {
        return {currentPresetLabel, outputModeLabel, scheduleFileLabel};
    }

    QStringList presetEntries() const
    {
        QStringList entries;
        for (int i = 0; i < presetList->count(); ++i)
            entries << presetList->itemText(i);
        return entries;
    }

    // Every control the operator changes the station with.
    std::vector<QWidget *> stationControls() const
    {
        return {discoveryButton, scheduleButton, monoSwitch, scheduleSwitch, presetList};
    }

    QLabel *deviceAddressLabel;
    QLabel *currentPresetLabel;
    QLabel *outputModeLabel;
    QLabel *scheduleFileLabel;
    QLabel *scheduleModeLabel;
    QPushButton *discoveryButton;
    QPushButton *scheduleButton;
    talvoris::platform_widgets::SwitchControl *monoSwitch;
    talvoris::platform_widgets::SwitchControl *scheduleSwitch;
    talvoris::platform_widgets::PresetComboBox *presetList;
    QPushButton *startServiceButton;
};

class AttachedWindowTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    talvoris::devicesim::DeviceSimulator device;
    std::unique_ptr<talvoris::station::StationCore> service; // the service's station
    QDBusConnection windowBus = QDBusConnection(QString());
    std::unique_ptr<talvoris::station::StationProxy> proxy;
    std::unique_ptr<talvoris::ui::MainWindow> window;
    std::unique_ptr<AttachedControls> ui;
    QStringList errorBoxes;
    // How long a start of the service may take, short so that one that
    // fails fails soon.
    static constexpr int StartBoundMs = 1500;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        talvoris::journal::open(talvoris::journal::pathIn(state.path()));
        talvoris::platform_widgets::ErrorBox::setPresenter(
            [this](const QString &text) { errorBoxes << text; });
        // The data folder is worked out once per process: what an earlier
        // test stored there (a device address, a timetable) goes.
        emptyDataFolder();
        ASSERT_TRUE(device.start());

        startService();
        windowBus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("attached"));
        ASSERT_TRUE(windowBus.isConnected());
        // As the program's attached window does, which the service tells by it.
        ASSERT_TRUE(windowBus.registerService(talvoris::control::ControlBus::AttachedWindowName));
        talvoris::station::StationReadingBounds bounds;
        bounds.startMs = StartBoundMs;
        proxy = std::make_unique<talvoris::station::StationProxy>(windowBus, nullptr, bounds);
        window = std::make_unique<talvoris::ui::MainWindow>(*proxy);
        ui = std::make_unique<AttachedControls>(*window);
        ASSERT_TRUE(waitUntil([&] { return ui->presetList->count() == 32; }))
            << "the window never showed the service's presets";
        device.clearRequests();
    }

    void TearDown() override
    {
        ui.reset();
        window.reset();
        proxy.reset();
        service.reset();
        windowBus.unregisterService(talvoris::control::ControlBus::AttachedWindowName);
        windowBus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("attached"));
        talvoris::journal::close();
        talvoris::platform_widgets::ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }

    // The service starts, offers its station on the bus and reads the
    // simulator: its presets and one status answer.
    void startService()
    {
        service = std::make_unique<talvoris::station::StationCore>();
        ASSERT_TRUE(service->isOnSessionBus());
        StationCoreTestSeam::stopScheduleTicks(*service);
        StationCoreTestSeam::setDeviceAddress(*service, qs(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(*service);
        StationCoreTestSeam::statusTick(*service);
    }

    // What reached the device besides the station's polls.
    std::vector<std::string> commands() const { return device.targets(Polls); }
};
