// The main window at start: what it shows of the settings the station read,
// and where a first start leads. What the station itself makes of its
// settings file is in tests/station/test_station_startup.cpp.
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

// Each test starts the main window against its own, fresh configuration folder.
class StartupTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QString dataDir = config.path() + "/Veltrona";
    QString settings = dataDir + "/Marlo.ini";

    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }

    void writeSettings(const QByteArray &content)
    {
        QDir().mkpath(dataDir);
        QFile f(settings);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray settingsContent() const
    {
        QFile f(settings);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static bool shown(const QWidget *w) { return !w->isHidden(); }
};

TEST_F(StartupTest, FirstStartWithoutSettingsFile)
{
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_EQ(AppPaths::dataDirectory(), dataDir);
    EXPECT_EQ(AppPaths::settingsFile(), settings);
    EXPECT_TRUE(QDir(dataDir).exists()) << "DataDirectory is created at start";
    EXPECT_FALSE(QFile::exists(settings)) << "reading creates no settings file";

    EXPECT_EQ(form.deviceAddress(), QString());
    EXPECT_EQ(ui.deviceAddressLabel->text(), QString());
    EXPECT_FALSE(ui.catalogueTimer->isActive());
    EXPECT_FALSE(ui.statusTimer->isActive());
    EXPECT_TRUE(ui.scheduleTimer->isActive());
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 0);
    EXPECT_FALSE(ui.scheduleSwitch->isOn());
    EXPECT_FALSE(shown(ui.scheduleFileCaption));
    EXPECT_FALSE(shown(ui.scheduleFileLabel));
    EXPECT_EQ(StationCoreTestSeam::connectTimeoutMs(own.station), 1000);
    EXPECT_FALSE(StationCoreTestSeam::lastScheduleDay(own.station).isValid());
    EXPECT_EQ(StationCoreTestSeam::lastScheduleSlot(own.station), -1);
    EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(own.station), 16);
    EXPECT_EQ(StationCoreTestSeam::userPresetOffset(own.station), 16);
    for (const ScheduleSlotCodes &slot : StationCoreTestSeam::schedule(own.station)) {
        EXPECT_EQ(slot.preset, -1);
        EXPECT_EQ(slot.mono, -1);
    }
}

// A first start has nothing to show until a device is chosen: the way there
// has the focus, and the waiting read-out says what it waits for. Its texts
// stay as they are.
TEST_F(StartupTest, FirstStartLeadsToDiscovery)
{
    struct Row
    {
        const char *what;
        QByteArray settings; // empty: no file
        bool firstStart;
    };
    const Row rows[] = {
        {"no settings file", {}, true},
        {"no address stored", "[Settings]\nworkMode=0\n", true},
        {"an address stored", "[Settings]\nhostIP=192.168.1.20\n", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QFile::remove(settings);
        if (!row.settings.isEmpty())
            writeSettings(row.settings);
        WindowWithStation own;
        MainWindow &form = own.window;
        const MainWindowControls ui(own);
        form.show();
        form.activateWindow();
        EXPECT_EQ(ui.currentPresetLabel->text(), QStringLiteral("Waiting the device..."));
        EXPECT_EQ(ui.discoveryButton->text(), QStringLiteral("Discovery..."));
        if (row.firstStart) {
            EXPECT_EQ(form.focusWidget(), ui.discoveryButton);
            EXPECT_EQ(ui.currentPresetLabel->toolTip(),
                      QStringLiteral("No device chosen yet: press Discovery..."));
        } else {
            EXPECT_NE(form.focusWidget(), ui.discoveryButton);
            EXPECT_TRUE(ui.currentPresetLabel->toolTip().isEmpty());
        }
    }
}

TEST_F(StartupTest, ScheduleModeFromSettings)
{
    writeSettings("[Settings]\nworkMode=2\n");
    WindowWithStation own;
    const MainWindowControls ui(own);
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 2);
    EXPECT_TRUE(ui.scheduleSwitch->isOn());
    EXPECT_EQ(ui.scheduleModeLabel->text(), QString("Schedule on"));
    EXPECT_TRUE(shown(ui.scheduleFileCaption));
    EXPECT_TRUE(shown(ui.scheduleFileLabel));
    EXPECT_EQ(ui.scheduleFileLabel->text(), QString("none found")) << "no timetable yet";
    EXPECT_EQ(StationCoreTestSeam::lastScheduleSlot(own.station), -1);
    // The switch handler ran as for the operator: it wrote the mode again.
    EXPECT_TRUE(settingsContent().contains("workMode=2"));

    // Turning it off hides both labels again and stores manual mode.
    ui.scheduleSwitch->setOn(false);
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 0);
    EXPECT_EQ(ui.scheduleModeLabel->text(), QString("Schedule off"));
    EXPECT_FALSE(shown(ui.scheduleFileCaption));
    EXPECT_FALSE(shown(ui.scheduleFileLabel));
    EXPECT_TRUE(settingsContent().contains("workMode=0"));
}

TEST_F(StartupTest, AnyOtherWorkModeIsManual)
{
    for (const char *value : {"1", "abc", "-2", "0", "20", ""}) {
        writeSettings(QByteArray("[Settings]\nworkMode=") + value + "\n");
        WindowWithStation own;
        const MainWindowControls ui(own);
        EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 0) << value;
        EXPECT_FALSE(ui.scheduleSwitch->isOn()) << value;
        EXPECT_FALSE(shown(ui.scheduleFileCaption)) << value;
        EXPECT_FALSE(shown(ui.scheduleFileLabel)) << value;
    }
}

TEST_F(StartupTest, StartsWhenDataDirectoryCannotBeCreated)
{
    // The configuration "folder" is a plain file, so nothing can be created below it.
    const QString blocker = config.path() + "/not-a-folder";
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
    WindowWithStation own;
    MainWindow &form = own.window;
    const MainWindowControls ui(own);
    EXPECT_EQ(form.deviceAddress(), QString());
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 0);
    ui.scheduleSwitch->setOn(true); // the settings write fails silently
    EXPECT_EQ(StationCoreTestSeam::workMode(own.station), 2);
    EXPECT_FALSE(QFileInfo::exists(blocker + "/Veltrona/Marlo.ini"));
}

} // namespace
