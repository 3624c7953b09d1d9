// The window's own settings file, "Window.ini" beside the settings file: what
// the window restores, and where its changes go. An earlier version's [Window]
// section in "Marlo.ini" gives the values while the window's file has none,
// and is never changed.
#include "journal/Journal.h"
#include "station/AppPaths.h"
#include "support/MainWindowControls.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/WindowSettings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <optional>

using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform_widgets;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

// "Marlo.ini" as an earlier version left it: the station's sections around
// the window's.
const QByteArray EarlierSettings = "[Settings]\r\nhostIP=192.0.2.10\r\nworkMode=2\r\n"
                                   "[Window]\r\nalwaysOnTop=1\r\nleft=120\r\ntop=-5\r\n"
                                   "[Cache]\r\n16=User 1\r\n";

class WindowSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir config;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        AppPaths::initialise();
        ASSERT_FALSE(AppPaths::windowSettingsFile().isEmpty());
        EXPECT_EQ(QFileInfo(AppPaths::windowSettingsFile()).dir(), QDir(AppPaths::dataDirectory()));
    }

    static QString settingsFile() { return AppPaths::settingsFile(); }
    static QString windowFile() { return AppPaths::windowSettingsFile(); }
};

WindowSettings::Values values(std::optional<bool> onTop, std::optional<QPoint> corner)
{
    return WindowSettings::Values{onTop, corner};
}

} // namespace

// GoogleTest finds a printer in the namespace of the value's type.
namespace talvoris::ui::WindowSettings {

void PrintTo(const Values &v, std::ostream *out)
{
    *out << "alwaysOnTop " << (v.alwaysOnTop ? (*v.alwaysOnTop ? "1" : "0") : "absent")
         << ", corner ";
    if (v.corner)
        *out << v.corner->x() << "," << v.corner->y();
    else
        *out << "absent";
}

} // namespace talvoris::ui::WindowSettings

namespace {

// What is restored from which file; reading changes neither file and
// creates none.
TEST_F(WindowSettingsTest, ReadsTheWindowsFileElseTheEarlierSection)
{
    struct Case
    {
        const char *name;
        QByteArray settings; // empty: no file
        QByteArray window;   // empty: no file
        WindowSettings::Values expected;
    };
    const Case cases[] = {
        {"first start: neither file", {}, {}, values({}, {})},
        {"an earlier version's section", EarlierSettings, {}, values(true, QPoint(120, -5))},
        {"section and keys in other case",
         "[WINDOW]\r\nALWAYSONTOP=1\r\nLeft=7\r\nTOP=8\r\n",
         {},
         values(true, QPoint(7, 8))},
        {"an earlier section without a corner",
         "[Window]\r\nalwaysOnTop=0\r\nleft=3\r\n",
         {},
         values(false, {})},
        {"the settings file without a window section",
         "[Settings]\r\nworkMode=2\r\n",
         {},
         values({}, {})},
        {"the window's file alone",
         {},
         "[Window]\r\nalwaysOnTop=1\r\nleft=40\r\ntop=30\r\n",
         values(true, QPoint(40, 30))},
        // Once the window's file holds a value, the earlier section is past.
        {"the window's file before the earlier section", EarlierSettings,
         "[Window]\r\nalwaysOnTop=0\r\n", values(false, {})},
        {"a lone left in the window's file", EarlierSettings, "[Window]\r\nleft=9\r\n",
         values({}, {})},
        {"the window's file without a window section", EarlierSettings, "[Other]\r\nleft=1\r\n",
         values(true, QPoint(120, -5))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(settingsFile());
        QFile::remove(windowFile());
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(writeBytes(settingsFile(), c.settings));
        }
        if (!c.window.isEmpty()) {
            ASSERT_TRUE(writeBytes(windowFile(), c.window));
        }

        EXPECT_EQ(WindowSettings::read(), c.expected);

        EXPECT_EQ(QFile::exists(settingsFile()), !c.settings.isEmpty());
        EXPECT_EQ(QFile::exists(windowFile()), !c.window.isEmpty());
        if (!c.settings.isEmpty()) {
            EXPECT_EQ(readBytes(settingsFile()), c.settings);
        }
        if (!c.window.isEmpty()) {
            EXPECT_EQ(readBytes(windowFile()), c.window);
        }
    }
}

// The first change takes the earlier section's values over into the window's
// file; from then on the settings file is neither read nor written.
TEST_F(WindowSettingsTest, ChangesGoToTheWindowsFileOnly)
{
    ASSERT_TRUE(writeBytes(settingsFile(), EarlierSettings));

    ASSERT_TRUE(WindowSettings::writeCorner(QPoint(300, 200)));
    EXPECT_EQ(readBytes(windowFile()), "[Window]\nalwaysOnTop=1\nleft=300\ntop=200\n");
    EXPECT_EQ(readBytes(settingsFile()), EarlierSettings) << "left untouched";
    EXPECT_EQ(WindowSettings::read(), values(true, QPoint(300, 200)));

    // The settings file's section changes (an earlier version started once
    // more, or a hand edit): the window no longer reads it.
    QByteArray edited = EarlierSettings;
    edited.replace("alwaysOnTop=1", "alwaysOnTop=0").replace("left=120", "left=999");
    ASSERT_TRUE(writeBytes(settingsFile(), edited));
    EXPECT_EQ(WindowSettings::read(), values(true, QPoint(300, 200)));

    ASSERT_TRUE(WindowSettings::writeAlwaysOnTop(false));
    EXPECT_EQ(WindowSettings::read(), values(false, QPoint(300, 200)));
    ASSERT_TRUE(WindowSettings::writeCorner(QPoint(-1200, 40))); // a screen left of the first
    EXPECT_EQ(WindowSettings::read(), values(false, QPoint(-1200, 40)));
    EXPECT_EQ(readBytes(windowFile()), "[Window]\nalwaysOnTop=0\nleft=-1200\ntop=40\n");
    EXPECT_EQ(readBytes(settingsFile()), edited);
}

// Without earlier values a change stores itself alone, and the settings file
// is not created for it.
TEST_F(WindowSettingsTest, AFirstChangeWithoutEarlierValues)
{
    ASSERT_TRUE(WindowSettings::writeAlwaysOnTop(true));
    EXPECT_EQ(readBytes(windowFile()), "[Window]\nalwaysOnTop=1\n");
    EXPECT_EQ(WindowSettings::read(), values(true, {}));
    EXPECT_FALSE(QFile::exists(settingsFile()));
}

// A window's file that cannot be written (a folder in its place): not
// stored, the file and the values lost are named for the report, nothing is
// journaled here, and the settings file is not written instead.
TEST_F(WindowSettingsTest, AFailedWriteNamesWhatWasLostAndGoesNowhereElse)
{
    QTemporaryDir state;
    const QString journal = state.path() + QStringLiteral("/talvoris.log");
    journal::open(journal);
    ASSERT_TRUE(writeBytes(settingsFile(), EarlierSettings));
    ASSERT_TRUE(QDir().mkpath(windowFile()));

    const WindowSettings::Written written = WindowSettings::writeCorner(QPoint(10, 20));
    journal::close();

    EXPECT_FALSE(written);
    EXPECT_EQ(written.file, windowFile());
    EXPECT_EQ(written.values, QStringLiteral("Window/alwaysOnTop, Window/left, Window/top"));
    EXPECT_EQ(readBytes(settingsFile()), EarlierSettings);
    EXPECT_EQ(WindowSettings::read(), values(true, QPoint(120, -5)));
    EXPECT_FALSE(readFile(journal).contains("settings write failed")) << "the window's to report";
}

// The window reports a write it could not make, the one while it is built
// (the restored always-on-top is written again) once the event loop runs,
// so that the program can connect to it after building the window.
TEST_F(WindowSettingsTest, TheWindowReportsWhatItCouldNotWrite)
{
    if (!MainWindow::canKeepWindowOnTop(QGuiApplication::platformName()))
        GTEST_SKIP() << "no always-on-top on this platform";
    // No device: the station asks nobody.
    const QByteArray earlier = "[Window]\r\nalwaysOnTop=1\r\nleft=120\r\ntop=-5\r\n";
    ASSERT_TRUE(writeBytes(settingsFile(), earlier));
    ASSERT_TRUE(QDir().mkpath(windowFile()));

    WindowWithStation form;
    QSignalSpy reports(&form.window, &MainWindow::settingsNotWritten);
    ASSERT_TRUE(reports.wait(2000));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.at(0).at(0).toString(), windowFile());
    EXPECT_EQ(reports.at(0).at(1).toString(),
              QStringLiteral("Window/alwaysOnTop, Window/left, Window/top"));

    // Built: the next one at once.
    auto *onTop = findMainWindowControl<SwitchControl>(form.window, "alwaysOnTopSwitch");
    ASSERT_NE(onTop, nullptr);
    ASSERT_TRUE(onTop->isOn());
    onTop->click();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports.at(1).at(0).toString(), windowFile());
    EXPECT_EQ(readBytes(settingsFile()), earlier);
}

} // namespace
