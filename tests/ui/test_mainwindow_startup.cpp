#include "app/AppPaths.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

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
    MainWindow form;
    EXPECT_EQ(AppPaths::dataDirectory(), dataDir);
    EXPECT_EQ(AppPaths::settingsFile(), settings);
    EXPECT_TRUE(QDir(dataDir).exists()) << "DataDirectory is created at start";
    EXPECT_FALSE(QFile::exists(settings)) << "reading creates no settings file";

    EXPECT_EQ(form.DeviceAddress(), QString());
    EXPECT_EQ(form.Label_HostIP_Value->text(), QString());
    EXPECT_FALSE(form.Timer_LoadPrograms->isActive());
    EXPECT_FALSE(form.Timer_UpdateStatus->isActive());
    EXPECT_TRUE(form.Timer_Schedulle->isActive());
    EXPECT_EQ(form.WorkMode, 0);
    EXPECT_FALSE(form.SwitchSchedulle->isOn());
    EXPECT_FALSE(shown(form.Label_schedule));
    EXPECT_FALSE(shown(form.Label_scheduleValue));
    EXPECT_EQ(form.IdHTTP1.connectTimeoutMs(), 1000);
    EXPECT_FALSE(form.LastScheduleDay.isValid());
    EXPECT_EQ(form.LastScheduleSlot, -1);
    EXPECT_EQ(form.FactoryPresetCount, 16);
    EXPECT_EQ(form.UserPresetOffset, 16);
    for (const ScheduleSlotCodes &slot : form.Schedule) {
        EXPECT_EQ(slot.preset, -1);
        EXPECT_EQ(slot.mono, -1);
    }
}

TEST_F(StartupTest, WindowAndControlsAsDescribed)
{
    MainWindow form;
    EXPECT_EQ(form.windowTitle(), QString("Talvoris"));
    EXPECT_EQ(form.size(), QSize(455, 253));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the operator cannot resize it";

    const std::pair<const char *, const char *> texts[] = {
        {"Label_HostIP", "Host IP:"},
        {"LabelApplication", "Talvoris"},
        {"Label_Programs", "Presets:"},
        {"Label_CurrentProgram", "Current preset:"},
        {"LabelNumPrograma", "Waiting the device..."},
        {"LabelChannels", "FM Output mode:"},
        {"Label_MonoStereo", "Stereo - Mono"},
        {"Label_FM_Output_Mode_Value", "Stereo"},
        {"Label_Switch_Value", "Schedule off"},
        {"Label_AlwaysOnTop", "Always on top"},
        {"Label_schedule", "Schedule:"},
        {"Label_scheduleValue", "Label_scheduleValue"},
    };
    for (const auto &[name, text] : texts) {
        auto *label = form.findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString(text)) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(form.findChild<QPushButton *>("ButtonSchedulle")->text(), QString("Schedule"));
    EXPECT_EQ(form.findChild<QPushButton *>("ButtonDiscover")->text(), QString("Discovery..."));
    for (const char *name : {"SwitchMono", "SwitchSchedulle", "Switch_AlwaysOnTop"}) {
        auto *sw = form.findChild<SwitchControl *>(name);
        ASSERT_NE(sw, nullptr) << name;
        EXPECT_FALSE(sw->isOn()) << name;
    }
    EXPECT_EQ(form.ComboBox_Programs->count(), 0);
    EXPECT_EQ(form.ComboBox_Programs->selectedIndex(), -1);
    EXPECT_EQ(form.ImageControl1->size(), QSize(215, 52));
    EXPECT_FALSE(form.ImageControl1->pixmap().isNull()) << "the logo resource is bundled";

    // Every control lies inside the client area.
    for (QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(form.rect().contains(child->geometry())) << child->objectName().toStdString();
}

TEST_F(StartupTest, StoredAddressIsShownAndCatalogueTimerPending)
{
    writeSettings("[Settings]\nhostIP=192.168.1.20\n");
    MainWindow form;
    EXPECT_EQ(form.DeviceAddress(), QString("192.168.1.20"));
    EXPECT_TRUE(form.Timer_LoadPrograms->isActive());
    EXPECT_EQ(form.Timer_LoadPrograms->interval(), 1000);
    EXPECT_FALSE(form.Timer_UpdateStatus->isActive());
}

TEST_F(StartupTest, LongAddressIsCutTo255Characters)
{
    writeSettings("[Settings]\nhostIP=" + QByteArray(300, 'h') + "\n");
    MainWindow form;
    EXPECT_EQ(form.DeviceAddress(), QString(255, u'h'));
}

TEST_F(StartupTest, ScheduleModeFromSettings)
{
    writeSettings("[Settings]\nworkMode=2\n");
    MainWindow form;
    EXPECT_EQ(form.WorkMode, 2);
    EXPECT_TRUE(form.SwitchSchedulle->isOn());
    EXPECT_EQ(form.Label_Switch_Value->text(), QString("Schedule on"));
    EXPECT_TRUE(shown(form.Label_schedule));
    EXPECT_TRUE(shown(form.Label_scheduleValue));
    EXPECT_EQ(form.Label_scheduleValue->text(), QString("Label_scheduleValue"));
    EXPECT_EQ(form.LastScheduleSlot, -1);
    // The switch handler ran as for the operator: it wrote the mode again.
    EXPECT_TRUE(settingsContent().contains("workMode=2"));

    // Turning it off hides both labels again and stores manual mode.
    form.SwitchSchedulle->setOn(false);
    EXPECT_EQ(form.WorkMode, 0);
    EXPECT_EQ(form.Label_Switch_Value->text(), QString("Schedule off"));
    EXPECT_FALSE(shown(form.Label_schedule));
    EXPECT_FALSE(shown(form.Label_scheduleValue));
    EXPECT_TRUE(settingsContent().contains("workMode=0"));
}

TEST_F(StartupTest, AnyOtherWorkModeIsManual)
{
    for (const char *value : {"1", "abc", "-2", "0", "20", ""}) {
        writeSettings(QByteArray("[Settings]\nworkMode=") + value + "\n");
        MainWindow form;
        EXPECT_EQ(form.WorkMode, 0) << value;
        EXPECT_FALSE(form.SwitchSchedulle->isOn()) << value;
        EXPECT_FALSE(shown(form.Label_schedule)) << value;
        EXPECT_FALSE(shown(form.Label_scheduleValue)) << value;
    }
}

TEST_F(StartupTest, TimeOutReachesTheHttpClient)
{
    writeSettings("[Settings]\ntimeOut=2500\n");
    MainWindow form;
    EXPECT_EQ(form.IdHTTP1.connectTimeoutMs(), 2500);
}

TEST_F(StartupTest, NamesWrittenInOtherCaseAreFound)
{
    writeSettings("[SETTINGS]\r\nHOSTIP=10.9.8.7\r\nWORKMODE=2\r\nTIMEOUT=700\r\n");
    MainWindow form;
    EXPECT_EQ(form.DeviceAddress(), QString("10.9.8.7"));
    EXPECT_EQ(form.WorkMode, 2);
    EXPECT_EQ(form.IdHTTP1.connectTimeoutMs(), 700);
}

TEST_F(StartupTest, BrokenSettingsFileGivesDefaults)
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
        writeSettings(content);
        MainWindow form;
        EXPECT_EQ(form.WorkMode, 0);
        EXPECT_EQ(form.DeviceAddress(), QString());
        EXPECT_GT(form.IdHTTP1.connectTimeoutMs(), 0);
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
    MainWindow form;
    EXPECT_EQ(form.DeviceAddress(), QString());
    EXPECT_EQ(form.WorkMode, 0);
    form.SwitchSchedulle->setOn(true); // the settings write fails silently
    EXPECT_EQ(form.WorkMode, 2);
    EXPECT_FALSE(QFileInfo::exists(blocker + "/Veltrona/Marlo.ini"));
}

} // namespace
