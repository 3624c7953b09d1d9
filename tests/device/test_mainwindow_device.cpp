// The main window's device control end to end, against the in-process
// simulated device: the start-up sequence the window shows, and what the
// window's read-outs and switch make of the device's answers. The station's
// own cases (catalogue, status monitor, commands, failures) are in
// tests/station/test_station_device.cpp.
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "support/MainWindowControls.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <set>

using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::station;
using namespace talvoris::ui;

using SteadyClock = std::chrono::steady_clock;

namespace {

const char *const StatusPath = "/Status_cfg.xml";
const char *const OutputModePath = "/Pages/STGen_cfg.xml";

// Whole milliseconds, rounded towards zero; negative if b lies before a.
long long msBetween(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

class DeviceControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before the window is built, so that settings looked up under this variable come from
        // the temporary directory and not from the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ASSERT_TRUE(device.start());
        form = std::make_unique<WindowWithStation>();
        ui.emplace(*form);
        // The simulator's address is known only once it has started, so it is handed to the
        // station afterwards. The tests then drive loads and ticks through the seam instead of
        // waiting for timers.
        StationCoreTestSeam::setDeviceAddress(form->station, qs(device.address()));
    }

    // Counts only the two command paths. Document reads are left out, because polling produces
    // them all the time and they change nothing on the device.
    std::size_t commandsSent() const
    {
        std::size_t n = 0;
        for (const auto &r : device.requests()) {
            if (r.path == "/syscmd.cgi" || r.path == "/dspcmd.cgi")
                ++n;
        }
        return n;
    }

    // One tick that polls the output mode as well.
    void outputModeTick()
    {
        // The output mode is not read on every tick, so the due flag is forced first; without it a
        // tick could read the status alone.
        StationCoreTestSeam::setOutputModePollDue(form->station, true);
        StationCoreTestSeam::statusTick(form->station);
    }

    // Members are destroyed in reverse order: the controls, then the window, then the simulator it
    // talks to, and the directory last.
    QTemporaryDir config;
    DeviceSimulator device;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
};

} // namespace

// --- start-up sequence ------------------------------------------------------

TEST(DeviceStartTest, CatalogueOneSecondAfterStartThenStatusEveryTickOutputModeEverySecond)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    DeviceSimulator device;
    ASSERT_TRUE(device.start());
    AppPaths::initialise();
    // Written before the window exists, because this test relies on the normal start-up finding
    // the address in the settings.
    Settings::writeText(Settings::Section, Settings::HostIpKey, qs(device.address()));

    // Taken before the window is built, so the time measured to the first request includes its
    // construction.
    const auto started = SteadyClock::now();
    WindowWithStation own;
    const MainWindowControls ui(own);
    EXPECT_TRUE(ui.catalogueTimer->isActive());
    EXPECT_FALSE(ui.statusTimer->isActive());
    // Six requests need about five seconds: the catalogue at 1 s, then ticks at about 2, 3, 4 and
    // 5 s, the second of which sends two. Ten seconds leave room for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return device.requestCount() >= 6; }, 10000));
    const auto requests = device.requests();

    // The first StatusPath is the catalogue load, which reads the same document as the status
    // ticks. The output mode follows the status of the second tick.
    const std::vector<std::string> expected = {StatusPath,     StatusPath, StatusPath,
                                               OutputModePath, StatusPath, StatusPath};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].target, expected[i]) << i;
        EXPECT_EQ(requests[i].method, "GET");
        // Names are compared as a complete set in lower case, so an additional header fails the
        // test just as a missing one does.
        std::set<std::string> names;
        for (const auto &[name, value] : requests[i].headers)
            names.insert(QString::fromStdString(name).toLower().toStdString());
        EXPECT_EQ(names, (std::set<std::string>{"host", "accept", "user-agent"})) << i;
        EXPECT_EQ(requests[i].header("Accept"),
                  std::string("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
        EXPECT_EQ(requests[i].header("User-Agent"),
                  std::string("Mozilla/3.0 (compatible; Indy Library)"));
    }
    // The catalogue one second after start, then a tick every second; the
    // output mode in the same tick as the status before it.
    EXPECT_GE(msBetween(started, requests[0].arrival), 900);
    EXPECT_LT(msBetween(started, requests[0].arrival), 2500);
    // 800 ms rather than 1000 allows for timer and network jitter between two ticks.
    EXPECT_GE(msBetween(requests[0].arrival, requests[1].arrival), 800);
    EXPECT_GE(msBetween(requests[1].arrival, requests[2].arrival), 800);
    // Far less than a tick apart: the two requests belong to the same tick.
    EXPECT_LT(msBetween(requests[2].arrival, requests[3].arrival), 300);
    // Measured from the output mode request, which may come up to 300 ms into its tick, so less
    // than a full second remains until the next one.
    EXPECT_GE(msBetween(requests[3].arrival, requests[4].arrival), 650);

    // The catalogue timer has done its single job and hands over to the status timer.
    EXPECT_FALSE(ui.catalogueTimer->isActive());
    EXPECT_TRUE(ui.statusTimer->isActive());
    EXPECT_EQ(ui.statusTimer->interval(), 1000);
    EXPECT_EQ(ui.presetList->count(), 32);
    // Presets are shown counting from 1, so the device's preset 0 appears as 1.
    EXPECT_EQ(ui.currentPresetLabel->text(), QStringLiteral("1 Factory: Rock"));
}

TEST_F(DeviceControlTest, TextsFromTheDeviceAreShownAsPlainText)
{
    device.setFactoryPresetCount(1);
    device.setUserPresets({});
    device.setPresetName(0, "<b>Bold</b><img src=x>");
    StationCoreTestSeam::loadPresetCatalogue(form->station);
    EXPECT_EQ(ui->currentPresetLabel->text(), QStringLiteral("1 Factory: <b>Bold</b><img src=x>"));
    // text() returns the same string whether or not the label renders the markup; only the format
    // shows that the tags are displayed literally.
    EXPECT_EQ(ui->currentPresetLabel->textFormat(), Qt::PlainText);
}

TEST_F(DeviceControlTest, OutputModeFollowsTheDeviceWithoutSendingCommands)
{
    struct Case
    {
        std::optional<std::string> monoCfg; // nullopt: element left out
        bool switchBefore;
        const char *readOut;
        bool switchAfter;
    };
    // Only the exact text "01" means mono. "1", "001", an empty element and a missing one all read
    // as stereo, and the switch follows whatever it showed before.
    const Case cases[] = {
        {std::string("01"), false, "Mono", true},    {std::string("01"), true, "Mono", true},
        {std::string("00"), true, "Stereo", false},  {std::string("1"), true, "Stereo", false},
        {std::string("001"), true, "Stereo", false}, {std::string(""), true, "Stereo", false},
        {std::nullopt, true, "Stereo", false},       {std::nullopt, false, "Stereo", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.monoCfg ? "STG_MONO_CFG " + *c.monoCfg : std::string("no STG_MONO_CFG"));
        {
            // Setting up the starting position must not look like the operator's flip, which would
            // send a command. The block ends with this scope, so the switch's signals are live
            // again during the tick.
            const QSignalBlocker quiet(ui->monoSwitch);
            ui->monoSwitch->setOn(c.switchBefore);
        }
        // A marker that no answer produces, so a read-out left over from the previous row cannot
        // pass.
        StationCoreTestSeam::setOutputModeText(form->station, QStringLiteral("?"));
        device.overrideMonoCfg(c.monoCfg);
        outputModeTick();
        EXPECT_EQ(ui->outputModeLabel->text(), QString::fromLatin1(c.readOut));
        EXPECT_EQ(ui->monoSwitch->isOn(), c.switchAfter);
    }
    // Covers all the rows: moving the switch to match the device must not send that state back to
    // it.
    EXPECT_EQ(commandsSent(), 0u);
    // The switch handler is attached again: the operator's flip sends.
    ui->monoSwitch->setOn(!ui->monoSwitch->isOn());
    // Checked without waiting, so the command has to be out by the time setOn() returns.
    EXPECT_EQ(commandsSent(), 1u);
}
