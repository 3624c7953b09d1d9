// The station's device control against the in-process simulated device,
// without a window: preset catalogue, status monitor, the two commands and
// what each failure leaves behind. What the window's read-outs show is the
// station's state here: the current preset, the preset list and the choice
// in it, the output mode and the mono choice.
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "station/AppPaths.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <set>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::station;

using namespace std::chrono_literals;
using Fault = DeviceSimulator::Fault;
using SteadyClock = std::chrono::steady_clock;

namespace {

const char *const StatusPath = "/Status_cfg.xml";
const char *const OutputModePath = "/Pages/STGen_cfg.xml";

long long msBetween(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// The station as the program starts it, with its own settings written first.
using StationDeviceStartTest = StationFixture;

// A station pointed at the simulator, its catalogue not read yet.
class StationDeviceTest : public StationFixture
{
protected:
    void SetUp() override
    {
        StationFixture::SetUp();
        startAtTheDevice();
    }

    void startAtTheDevice()
    {
        start();
        StationCoreTestSeam::setDeviceAddress(*station, qs(device.address()));
    }

    std::vector<std::string> targets() const { return device.targets(); }

    std::size_t commandsSent() const
    {
        std::size_t n = 0;
        for (const auto &r : device.requests()) {
            if (r.path == "/syscmd.cgi" || r.path == "/dspcmd.cgi")
                ++n;
        }
        return n;
    }

    QStringList entries() const { return station->state().presets; }

    QString settingsText() const
    {
        QFile f(AppPaths::settingsFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Loads a catalogue of 16 factory and 16 user presets with preset 5 running.
    void loadFullCatalogue()
    {
        device.setCurrentPreset(5);
        StationCoreTestSeam::loadPresetCatalogue(*station);
        ASSERT_EQ(station->state().presets.size(), 32);
        ASSERT_EQ(station->selectedPosition(), 5);
    }

    static std::string presetTarget(int devicePresetNumber)
    {
        return presetCommandPath(devicePresetNumber).toStdString();
    }
    static std::string monoTarget(bool mono) { return monoCommandPath(mono).toStdString(); }

    // Runs one status tick and gives how long it blocked.
    long long tick()
    {
        const auto start = SteadyClock::now();
        StationCoreTestSeam::statusTick(*station);
        return msBetween(start, SteadyClock::now());
    }

    // One tick that polls the output mode as well.
    void outputModeTick()
    {
        StationCoreTestSeam::setOutputModePollDue(*station, true);
        StationCoreTestSeam::statusTick(*station);
    }
};

} // namespace

// --- start-up sequence ------------------------------------------------------

// After a power cut the PC may boot faster than the device: the catalogue
// load one second after start fails, and the list fills as soon as the
// device answers the status monitor.
TEST_F(StationDeviceStartTest, DeviceAwayAtStartIsReadAsSoonAsItAnswers)
{
    // The simulator's port is the stored address's, with nothing listening.
    const std::uint16_t port = device.port();
    device.stop();
    writeSettings();

    const auto started = SteadyClock::now();
    start();
    for (const StableTimer *each :
         {timer("catalogueTimer"), timer("statusTimer"), timer("scheduleTimer")})
        EXPECT_EQ(each->timerType(), Qt::PreciseTimer) << each->objectName().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return station->state().currentPreset == QStringLiteral("Device not found."); },
        5000));
    waitUntil([&] { return msBetween(started, SteadyClock::now()) >= 3000; }, 5000);
    ASSERT_EQ(station->state().presets.size(), 0);
    ASSERT_TRUE(device.start(port));

    const auto shown = [&] {
        return station->state().presets.size() == 32 &&
               station->state().currentPreset == QStringLiteral("1 Factory: Rock");
    };
    // The monitor is in its fifteen-second rhythm when the device appears.
    ASSERT_TRUE(waitUntil(shown, 20000)) << station->state().currentPreset.toStdString();
    const auto shownAt = SteadyClock::now();
    const auto requests = device.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_LE(msBetween(requests.front().arrival, shownAt), 2000);
    EXPECT_EQ(station->selectedPosition(), 0);
    EXPECT_EQ(timer("statusTimer")->interval(), 1000);
}

TEST_F(StationDeviceStartTest, MonitorStartsEvenWhenTheCatalogueFails)
{
    ASSERT_TRUE(device.setDown(true));
    start();
    StationCoreTestSeam::setDeviceAddress(*station, qs(device.address()));
    StationCoreTestSeam::catalogueTick(*station);
    EXPECT_FALSE(timer("catalogueTimer")->isActive());
    EXPECT_TRUE(timer("statusTimer")->isActive());
    EXPECT_EQ(station->state().currentPreset, QStringLiteral("Waiting the device..."));
    EXPECT_EQ(station->state().presets.size(), 0);
}

// --- preset catalogue -------------------------------------------------------

TEST_F(StationDeviceTest, CatalogueCases)
{
    struct Case
    {
        int factory;
        std::set<int> users;
        const char *curPst;
        int factoryCount;
        int offset;
        int entries;
        int selected;      // -1: selection untouched
        const char *label; // nullptr: the selected entry's text
    };
    std::set<int> allUsers;
    for (int n = 32; n <= 47; ++n)
        allUsers.insert(n);
    const Case cases[] = {
        {16, allUsers, "20", 16, 16, 32, 16, nullptr},
        {10, allUsers, "22", 10, 22, 26, 12, nullptr},
        {32, allUsers, "14", 32, 0, 48, 20, nullptr},
        {0, allUsers, "20", 0, 32, 16, 0, nullptr},
        {16, {32, 33, 34, 35, 36, 37, 38, 39}, "2f", 16, 16, 24, -1, "31"},
        {16, allUsers, "0A", 16, 16, 32, 10, nullptr},
        {16, allUsers, "0a", 16, 16, 32, 10, nullptr},
        {16, allUsers, "zz", 16, 16, 32, -1, "Waiting the device..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("factory ") + std::to_string(c.factory) + " CUR_PST " + c.curPst);
        startAtTheDevice();
        device.clearRequests();
        device.setFactoryPresetCount(c.factory);
        device.setUserPresets(c.users);
        device.overrideCurPst(std::string(c.curPst));

        StationCoreTestSeam::loadPresetCatalogue(*station);

        EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(*station), c.factoryCount);
        EXPECT_EQ(StationCoreTestSeam::userPresetOffset(*station), c.offset);
        ASSERT_EQ(station->state().presets.size(), c.entries);
        EXPECT_EQ(station->selectedPosition(), c.selected);
        const QString label =
            c.label ? QString::fromLatin1(c.label) : station->state().presets.value(c.selected);
        EXPECT_EQ(station->state().currentPreset, label);
        // The selection followed the device without a command going out.
        EXPECT_EQ(targets(), std::vector<std::string>{StatusPath});
    }
}

TEST_F(StationDeviceTest, CatalogueEntriesNumbersAndCache)
{
    device.setFactoryPresetCount(2);
    device.setUserPresets({32, 47});
    device.setPresetName(0, "Rock");
    device.setPresetName(32, "Talk");
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_EQ(entries(), (QStringList{"1 Factory: Rock", "2 Factory: Pop", "1 User: Talk",
                                      "16 User: My preset 16"}));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "0"), QStringLiteral("Rock"));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "32"), QStringLiteral("Talk"));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "47"), QStringLiteral("My preset 16"));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "2", "none"), QStringLiteral("none"));

    // Another device without user preset 47: the old key stays, the others are overwritten.
    device.setUserPresets({});
    device.setPresetName(0, "Jazz");
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_EQ(entries(), (QStringList{"1 Factory: Jazz", "2 Factory: Pop"}));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "0"), QStringLiteral("Jazz"));
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "47"), QStringLiteral("My preset 16"));
}

TEST_F(StationDeviceTest, ReloadRewritesTheSettingsFileOnlyForChangedNames)
{
    const auto fileId = [] {
        struct stat st
        {
        };
        return ::stat(AppPaths::settingsFile().toLocal8Bit().constData(), &st) == 0
                   ? std::pair<ino_t, off_t>(st.st_ino, st.st_size)
                   : std::pair<ino_t, off_t>(0, 0);
    };
    device.setPresetName(3, " padded ");
    StationCoreTestSeam::loadPresetCatalogue(*station);
    const auto first = fileId();
    ASSERT_NE(first.first, 0u);
    device.setPresetName(3, "plain");
    StationCoreTestSeam::loadPresetCatalogue(*station);
    const auto second = fileId();
    EXPECT_NE(second, first); // one name changed: written
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "3"), QStringLiteral("plain"));
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_EQ(fileId(), second); // nothing changed: the file is left alone
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "47"), QStringLiteral("My preset 16"));
}

TEST_F(StationDeviceTest, PresetNameCannotChangeOtherSettings)
{
    Settings::writeText(Settings::Section, Settings::HostIpKey, QStringLiteral("192.168.1.20"));
    device.setFactoryPresetCount(1);
    device.setUserPresets({32});
    device.setPresetName(0, "Evil\r\nhostIP=10.6.6.6\r\n[Settings]\r\nhostIP=10.6.6.6\r\n");
    device.setPresetName(32, "\n[Settings]\nworkMode=2\n");
    StationCoreTestSeam::loadPresetCatalogue(*station);

    EXPECT_EQ(Settings::readText(Settings::Section, Settings::HostIpKey),
              QStringLiteral("192.168.1.20"));
    EXPECT_EQ(Settings::readInt(Settings::Section, Settings::WorkModeKey, 0), 0);
    const QString cached = Settings::readText(Settings::CacheSection, "0");
    EXPECT_TRUE(cached.startsWith(QStringLiteral("Evil")));
    EXPECT_FALSE(cached.contains(u'\r'));
    EXPECT_FALSE(cached.contains(u'\n'));
    // One line per key: nothing but the two Cache keys and hostIP were written.
    const QStringList lines = settingsText().split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines
                  .filter(QRegularExpression("^\\s*hostIP\\s*=",
                                             QRegularExpression::CaseInsensitiveOption))
                  .size(),
              1)
        << settingsText().toStdString();
    EXPECT_EQ(lines.filter(QRegularExpression("^\\s*\\[")).size(), 2)
        << settingsText().toStdString();
}

TEST_F(StationDeviceTest, OverlongNamesAreCutTo255Characters)
{
    device.setFactoryPresetCount(1);
    device.setUserPresets({});
    device.setPresetName(0, std::string(1000, 'n'));
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_EQ(station->state().presets.value(0).size(), 255);
    EXPECT_EQ(station->state().currentPreset.size(), 255);
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "0").size(), 255);
}

TEST_F(StationDeviceTest, UnreadableFactoryElementKeepsWhatWasDoneBeforeIt)
{
    loadFullCatalogue();
    const QString label = station->state().currentPreset;
    device.setFactoryPresetCount(10);
    device.setRawPresetElement(5, std::string()); // <PSTN5></PSTN5>
    device.setPresetName(4, "Fresh four");
    device.setPresetName(6, "Never read");
    device.setCurrentPreset(2);
    StationCoreTestSeam::loadPresetCatalogue(*station);

    EXPECT_EQ(station->state().presets.size(), 5); // cleared and refilled up to the bad one
    EXPECT_EQ(station->state().presets.value(4), QStringLiteral("5 Factory: Fresh four"));
    EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(*station),
              16); // the factory scan never ended
    EXPECT_EQ(StationCoreTestSeam::userPresetOffset(*station), 16);
    EXPECT_EQ(Settings::readText(Settings::CacheSection, "4"), QStringLiteral("Fresh four"));
    EXPECT_NE(Settings::readText(Settings::CacheSection, "6"), QStringLiteral("Never read"));
    EXPECT_EQ(station->state().currentPreset, label); // current preset not read
    EXPECT_EQ(station->selectedPosition(), -1);
    EXPECT_EQ(commandsSent(), 0u);
}

TEST_F(StationDeviceTest, UnreadableUserElementStillSetsTheNumbering)
{
    device.setFactoryPresetCount(10);
    device.setRawPresetElement(34, std::string("<b>x</b>"));
    device.setCurrentPreset(3);
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(*station), 10);
    EXPECT_EQ(StationCoreTestSeam::userPresetOffset(*station), 22);
    EXPECT_EQ(station->state().presets.size(), 12);
    EXPECT_EQ(station->state().currentPreset, QStringLiteral("Waiting the device..."));
}

TEST_F(StationDeviceTest, FailedOrEmptyAnswerLeavesTheEarlierCatalogue)
{
    struct Case
    {
        const char *what;
        std::function<void()> fault;
    };
    const Case cases[] = {
        {"404",
         [&] {
             device.setErrorStatus(404);
             device.setFault(Fault::ErrorStatus);
         }},
        {"500",
         [&] {
             device.setErrorStatus(500);
             device.setFault(Fault::ErrorStatus);
         }},
        {"302", [&] { device.setFault(Fault::Redirect); }},
        {"malformed", [&] { device.setFault(Fault::MalformedBody); }},
        {"empty body", [&] { device.setFault(Fault::EmptyBody); }},
        {"huge", [&] { device.setFault(Fault::Huge); }},
        {"down", [&] { device.setDown(true); }},
    };
    loadFullCatalogue();
    const QStringList before = entries();
    const QString label = station->state().currentPreset;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        device.setFactoryPresetCount(4); // what a successful load would show
        const auto start = SteadyClock::now();
        StationCoreTestSeam::loadPresetCatalogue(*station);
        EXPECT_LT(msBetween(start, SteadyClock::now()), 4000);
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(station->state().currentPreset, label);
        EXPECT_EQ(station->selectedPosition(), 5);
        EXPECT_EQ(StationCoreTestSeam::factoryPresetCount(*station), 16);
        device.clearFaults();
        device.setDown(false);
        device.setFactoryPresetCount(16);
    }
    EXPECT_EQ(commandsSent(), 0u);
}

TEST_F(StationDeviceTest, SilentDeviceDuringCatalogueLoadHoldsTheStationOnlySeconds)
{
    loadFullCatalogue();
    device.setFault(Fault::Silent);
    const auto start = SteadyClock::now();
    StationCoreTestSeam::loadPresetCatalogue(*station);
    EXPECT_LT(msBetween(start, SteadyClock::now()), 5000);
    EXPECT_EQ(station->state().presets.size(), 32);
}

// --- status monitor ---------------------------------------------------------

TEST_F(StationDeviceTest, TicksAlternateTheOutputModeRequest)
{
    loadFullCatalogue();
    device.clearRequests();
    EXPECT_FALSE(StationCoreTestSeam::outputModePollDue(*station));
    tick();
    EXPECT_EQ(targets(), std::vector<std::string>{StatusPath});
    // The output mode keeps its start value until it is polled.
    device.setMono(true);
    EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Stereo"));
    tick();
    tick();
    tick();
    EXPECT_EQ(targets(), (std::vector<std::string>{StatusPath, StatusPath, OutputModePath,
                                                   StatusPath, StatusPath, OutputModePath}));
    EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Mono"));
    EXPECT_FALSE(StationCoreTestSeam::outputModePollDue(*station));
}

TEST_F(StationDeviceTest, AddressIsReadAfreshForEveryRequest)
{
    DeviceSimulator other;
    ASSERT_TRUE(other.start());
    loadFullCatalogue();
    device.clearRequests();
    tick();
    StationCoreTestSeam::setDeviceAddress(*station,
                                          qs(other.baseUrl())); // "http://..." is used as it is
    tick();
    EXPECT_EQ(device.requestCount(), 1u);
    EXPECT_EQ(other.requestCount(), 2u);
}

TEST_F(StationDeviceTest, CurrentPresetReadOut)
{
    struct Case
    {
        const char *curPst; // nullptr: element left out
        bool fullList;
        const char *label; // nullptr: entry `item` of the list
        int item;
        // The list's selection after the tick: a preset the device switched
        // to by itself becomes the station's choice; the preset it ran
        // already (05 after the catalogue, 0a after 0A) or a number no
        // device has is no change.
        int selected;
    };
    const Case cases[] = {
        {"05", true, nullptr, 5, -1},  {"0A", true, nullptr, 10, 10}, {"0a", true, nullptr, 10, -1},
        {"20", true, nullptr, 16, 16}, {"2f", true, nullptr, 31, 31}, {"1f", true, nullptr, 15, 15},
        {"123", true, nullptr, 2, 2},  {" 07", true, nullptr, 7, 7},  {"2f", false, "31", 0, 31},
        {"05", false, "5", 0, 5},      {"-3", false, "-3", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("CUR_PST ") + c.curPst + (c.fullList ? " full" : " empty"));
        if (c.fullList && station->state().presets.size() == 0)
            loadFullCatalogue();
        if (!c.fullList)
            StationCoreTestSeam::clearPresetEntries(*station);
        station->selectPreset(-1);
        device.overrideCurPst(std::string(c.curPst));
        device.clearRequests();
        StationCoreTestSeam::statusTick(*station);
        const QString expected =
            c.label ? QString::fromLatin1(c.label) : station->state().presets.value(c.item);
        EXPECT_EQ(station->state().currentPreset, expected);
        EXPECT_EQ(station->selectedPosition(), c.selected);
        EXPECT_EQ(commandsSent(), 0u) << "the station never fights a change it watched";
    }
}

TEST_F(StationDeviceTest, AnswersWithoutAUsableCurrentPresetKeepTheReadOut)
{
    timer("statusTimer")->setEnabled(true);
    StationCoreTestSeam::setCurrentPresetText(*station, QStringLiteral("before"));
    const std::vector<std::optional<std::string>> overrides = {
        std::nullopt, std::string(), std::string("<x>05</x>"), std::string("zz")};
    for (const auto &o : overrides) {
        device.overrideCurPst(o);
        timer("statusTimer")->setIntervalMs(15000);
        tick();
        EXPECT_EQ(station->state().currentPreset, QStringLiteral("before"));
        EXPECT_EQ(timer("statusTimer")->interval(), 1000); // an answer, not a failure
    }
    device.clearCurPstOverride();
    device.setFault(Fault::EmptyBody);
    timer("statusTimer")->setIntervalMs(15000);
    tick();
    EXPECT_EQ(station->state().currentPreset, QStringLiteral("before"));
    EXPECT_EQ(timer("statusTimer")->interval(), 1000);
}

TEST_F(StationDeviceTest, FailureRhythmAndRecovery)
{
    loadFullCatalogue();
    timer("statusTimer")->setEnabled(true);
    station->setMono(true);
    StationCoreTestSeam::setOutputModeText(*station, QStringLiteral("Mono"));
    device.clearRequests();
    ASSERT_TRUE(device.setDown(true));

    tick();
    EXPECT_EQ(station->state().currentPreset, QStringLiteral("Device not found."));
    EXPECT_EQ(timer("statusTimer")->interval(), 15000);
    EXPECT_TRUE(timer("statusTimer")->isActive());
    EXPECT_GT(timer("statusTimer")->remainingTime(), 14000);

    // A further failure neither changes the interval nor restarts the count.
    QThread::msleep(400);
    tick();
    EXPECT_EQ(timer("statusTimer")->interval(), 15000);
    EXPECT_LT(timer("statusTimer")->remainingTime(), 14800);
    // The rest of the state stays as it was; the output-mode poll failed silently.
    EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Mono"));
    EXPECT_TRUE(station->monoSwitchOn());
    EXPECT_EQ(station->selectedPosition(), 5);
    EXPECT_EQ(station->state().presets.size(), 32);

    // Back, running another preset (it restarted with its power-on preset):
    // one second again, and it gets what it ran before, which the read-out
    // then shows.
    ASSERT_TRUE(device.setDown(false));
    device.setCurrentPreset(33);
    tick();
    EXPECT_EQ(timer("statusTimer")->interval(), 1000);
    EXPECT_TRUE(timer("statusTimer")->isActive());
    EXPECT_LE(timer("statusTimer")->remainingTime(), 1000);
    EXPECT_EQ(device.targets({StatusPath, OutputModePath}),
              std::vector<std::string>{presetTarget(5)});
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(5));
}

TEST_F(StationDeviceTest, FailureRestartsTheCountBeforeTheOutputModeRequest)
{
    timer("statusTimer")->setEnabled(true);
    device.setFault(Fault::ErrorStatus, StatusPath);
    device.setFault(Fault::Slow, OutputModePath);
    device.setSlowDelay(700ms);
    outputModeTick();
    EXPECT_EQ(timer("statusTimer")->interval(), 15000);
    // The count began before the slow output-mode request.
    EXPECT_LT(timer("statusTimer")->remainingTime(), 14500);
    EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Stereo"));
}

TEST_F(StationDeviceTest, FailingStatusAnswersEachLeaveTheStationResponsive)
{
    struct Case
    {
        const char *what;
        std::function<void()> fault;
        long long maxMs;
    };
    const Case cases[] = {
        {"404",
         [&] {
             device.setErrorStatus(404);
             device.setFault(Fault::ErrorStatus);
         },
         1000},
        {"302", [&] { device.setFault(Fault::Redirect); }, 1000},
        {"malformed", [&] { device.setFault(Fault::MalformedBody); }, 1000},
        {"huge", [&] { device.setFault(Fault::Huge); }, 4000},
        {"silent", [&] { device.setFault(Fault::Silent); }, 4500},
        {"upper-case scheme",
         [&] { StationCoreTestSeam::setDeviceAddress(*station, qs("HTTP://" + device.address())); },
         1000},
        {"https",
         [&] {
             StationCoreTestSeam::setDeviceAddress(*station, qs("https://" + device.address()));
         },
         1000},
        {"empty address", [&] { StationCoreTestSeam::setDeviceAddress(*station, QString()); },
         1000},
    };
    loadFullCatalogue();
    timer("statusTimer")->setEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        StationCoreTestSeam::setCurrentPresetText(*station, QStringLiteral("before"));
        StationCoreTestSeam::setOutputModePollDue(*station, false); // the status request alone
        EXPECT_LT(tick(), c.maxMs);
        EXPECT_EQ(station->state().currentPreset, QStringLiteral("Device not found."));
        EXPECT_EQ(timer("statusTimer")->interval(), 15000);

        // The program goes on: the next good answer brings everything back.
        device.clearFaults();
        StationCoreTestSeam::setDeviceAddress(*station, qs(device.address()));
        tick();
        EXPECT_EQ(timer("statusTimer")->interval(), 1000);
        EXPECT_EQ(station->state().currentPreset, station->state().presets.value(5));
    }
    EXPECT_EQ(commandsSent(), 0u);
}

TEST_F(StationDeviceTest, OutputModeAnswerWithoutRootOrFailingChangesNothing)
{
    timer("statusTimer")->setEnabled(true);
    // Mono on, as an earlier answer of the device left it (no command sent).
    StationCoreTestSeam::setMonoSwitchShown(*station, true);
    StationCoreTestSeam::setOutputModeText(*station, QStringLiteral("Mono"));
    for (const Fault fault : {Fault::EmptyBody, Fault::MalformedBody, Fault::ErrorStatus}) {
        device.setFault(fault, OutputModePath);
        outputModeTick();
        EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Mono"));
        EXPECT_TRUE(station->monoSwitchOn());
        EXPECT_EQ(timer("statusTimer")->interval(), 1000); // the rhythm is the status's
    }
}

// A preset chosen on the device itself (its front panel, another program)
// is the station's choice from then on: the views show it, nothing fights
// it, and picking the entry the device ran before sends that preset.
TEST_F(StationDeviceTest, PresetChangedOnTheDeviceBecomesTheChoice)
{
    loadFullCatalogue();
    device.setCurrentPreset(9);
    tick();
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(9));
    EXPECT_EQ(station->selectedPosition(), 9);
    EXPECT_EQ(commandsSent(), 0u);
    station->selectPreset(9); // the entry chosen already
    EXPECT_EQ(commandsSent(), 0u);
    station->selectPreset(5);
    EXPECT_EQ(device.targets({StatusPath, OutputModePath}),
              std::vector<std::string>{presetTarget(5)});
}

// --- commands ---------------------------------------------------------------

TEST_F(StationDeviceTest, PresetCommandDigits)
{
    struct Case
    {
        int factory;
        int index;
        const char *digits;
    };
    const Case cases[] = {
        {16, 0, "00"},  {16, 10, "0a"},   {16, 15, "0f"}, {16, 16, "20"}, {16, 31, "2f"},
        {16, 60, "4c"}, {16, 300, "13c"}, {20, 19, "13"}, {20, 20, "20"}, {20, 35, "2f"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.factory) + " factory, index " + std::to_string(c.index));
        StationCoreTestSeam::setPresetNumbering(*station, c.factory, 32 - c.factory);
        StationCoreTestSeam::markNumberingKnown(*station);
        station->selectPreset(-1); // sends nothing
        device.clearRequests();
        station->selectPreset(c.index); // the list is empty: beyond its end
        EXPECT_EQ(targets(),
                  std::vector<std::string>{std::string("/syscmd.cgi?curPST=") + c.digits});
    }
}

TEST_F(StationDeviceTest, PresetCommandOnlyOnARealChange)
{
    loadFullCatalogue();
    device.clearRequests();
    station->selectPreset(5); // already selected
    EXPECT_EQ(device.requestCount(), 0u);
    station->selectPreset(-1);
    EXPECT_EQ(device.requestCount(), 0u);
    station->selectPreset(17);
    EXPECT_EQ(targets(), std::vector<std::string>{"/syscmd.cgi?curPST=21"});
    EXPECT_EQ(device.currentPreset(), 33);
    // The device followed; the monitor shows it at its next tick.
    tick();
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(17));
}

TEST_F(StationDeviceTest, PresetCommandFailuresAreSilent)
{
    loadFullCatalogue();
    timer("statusTimer")->setEnabled(true);
    const QString label = station->state().currentPreset;
    int index = 6;
    for (const Fault fault : {Fault::ErrorStatus, Fault::Redirect, Fault::Silent}) {
        device.setFault(fault);
        const auto start = SteadyClock::now();
        station->selectPreset(index);
        EXPECT_LT(msBetween(start, SteadyClock::now()), 4500);
        EXPECT_EQ(station->selectedPosition(), index); // keeps the new selection
        ++index;
        device.clearFaults();
    }
    ASSERT_TRUE(device.setDown(true));
    station->selectPreset(index);
    EXPECT_EQ(station->selectedPosition(), index);
    EXPECT_EQ(station->state().currentPreset, label);
    EXPECT_EQ(timer("statusTimer")->interval(), 1000);
    EXPECT_EQ(device.currentPreset(), 5); // no command got through
    // Without an address the command is tried and fails like any other.
    StationCoreTestSeam::setDeviceAddress(*station, QString());
    station->selectPreset(index + 1);
    EXPECT_EQ(station->selectedPosition(), index + 1);
}

TEST_F(StationDeviceTest, MonoCommand)
{
    // Nothing goes to a device before its preset list was read.
    station->setMono(true);
    EXPECT_EQ(device.requestCount(), 0u);
    station->setMono(false);
    loadFullCatalogue();
    device.clearRequests();
    timer("statusTimer")->setEnabled(true);
    // The output mode is read first where it is not known: a device already
    // in that mode hears nothing.
    station->setMono(true);
    EXPECT_EQ(targets(), (std::vector<std::string>{OutputModePath, "/dspcmd.cgi?STG_MONO=01"}));
    EXPECT_TRUE(device.mono());
    station->setMono(false);
    EXPECT_EQ(targets().back(), "/dspcmd.cgi?STG_MONO=00");
    EXPECT_FALSE(device.mono());
    station->setMono(false); // no change, nothing sent
    EXPECT_EQ(device.requestCount(), 3u);
}

TEST_F(StationDeviceTest, MonoCommandEndsTheFailureRhythmEvenWhenItFails)
{
    StationCoreTestSeam::markNumberingKnown(*station);
    timer("statusTimer")->setEnabled(true);
    ASSERT_TRUE(device.setDown(true));
    tick();
    ASSERT_EQ(timer("statusTimer")->interval(), 15000);
    station->setMono(true);
    EXPECT_EQ(timer("statusTimer")->interval(), 1000);
    EXPECT_TRUE(timer("statusTimer")->isActive());
    EXPECT_LE(timer("statusTimer")->remainingTime(), 1000);
    EXPECT_TRUE(station->monoSwitchOn()); // the mono choice keeps its new state
}

TEST_F(StationDeviceTest, NoMonoCommandWithoutAnAddress)
{
    StationCoreTestSeam::setDeviceAddress(*station, QString());
    timer("statusTimer")->setEnabled(true);
    timer("statusTimer")->setIntervalMs(15000);
    station->setMono(true);
    EXPECT_EQ(device.requestCount(), 0u);
    EXPECT_EQ(timer("statusTimer")->interval(), 15000); // not touched either
    EXPECT_GT(timer("statusTimer")->remainingTime(), 14000);
}

// --- catching up after the device was away ---------------------------------

TEST_F(StationDeviceTest, DeviceBackAfterNotFoundIsReadAgainOnce)
{
    loadFullCatalogue();
    ASSERT_TRUE(device.setDown(true));
    tick();
    tick();
    ASSERT_EQ(station->state().currentPreset, QStringLiteral("Device not found."));
    // It comes back from a reboot with other user presets, running its
    // power-on preset: it gets what it ran before, then its list is read.
    device.setUserPresets({32, 33});
    device.setCurrentPreset(33);
    ASSERT_TRUE(device.setDown(false));
    device.clearRequests();
    StationCoreTestSeam::setOutputModePollDue(*station, false);
    tick();
    EXPECT_EQ(targets(), (std::vector<std::string>{StatusPath, presetTarget(5), StatusPath}));
    EXPECT_EQ(station->state().presets.size(), 18);
    EXPECT_EQ(station->selectedPosition(), 5);
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(5));

    // Answering normally again: nothing but the monitor's own requests.
    device.clearRequests();
    tick();
    tick();
    tick();
    EXPECT_EQ(targets(), (std::vector<std::string>{StatusPath, OutputModePath, StatusPath,
                                                   StatusPath, OutputModePath}));
}

TEST_F(StationDeviceTest, ChoicesMadeWhileTheDeviceIsAwayGoOutWhenItAnswers)
{
    loadFullCatalogue();
    timer("statusTimer")->setEnabled(true);
    device.clearRequests();
    ASSERT_TRUE(device.setDown(true));
    tick();
    station->selectPreset(9);
    station->selectPreset(17); // the newest choice: device preset 33
    station->setMono(true);
    station->setMono(false);
    station->setMono(true);
    tick(); // still away: nothing is sent again
    ASSERT_TRUE(device.setDown(false));

    StationCoreTestSeam::setOutputModePollDue(*station, true);
    tick();
    // The output mode is read at once, so that only what the device does not
    // already run goes out.
    EXPECT_EQ(targets(), (std::vector<std::string>{StatusPath, OutputModePath, presetTarget(33),
                                                   monoTarget(true), StatusPath, OutputModePath}));
    EXPECT_EQ(device.currentPreset(), 33);
    EXPECT_TRUE(device.mono());
    // The catalogue read after the commands shows what the device runs now.
    EXPECT_EQ(station->selectedPosition(), 17);
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(17));
    EXPECT_EQ(Station::outputModeText(station->state().output), QStringLiteral("Mono"));
    EXPECT_TRUE(station->monoSwitchOn());

    tick();
    tick();
    EXPECT_EQ(commandsSent(), 2u); // once each
}

TEST_F(StationDeviceTest, OnlyACommandThatNeverGotOntoTheWireIsKept)
{
    struct Case
    {
        const char *what;
        std::function<void()> fault;
        bool kept;
    };
    const Case cases[] = {
        {"refused", [&] { ASSERT_TRUE(device.setDown(true)); }, true},
        {"sent, no answer in time",
         [&] {
             device.setFault(Fault::Silent, "/syscmd.cgi");
             device.setFault(Fault::Silent, "/dspcmd.cgi");
         },
         false},
        {"sent, connection closed after acting",
         [&] {
             device.setFault(Fault::ClosedAfterActing, "/syscmd.cgi");
             device.setFault(Fault::ClosedAfterActing, "/dspcmd.cgi");
         },
         false},
        {"500",
         [&] {
             device.setErrorStatus(500);
             device.setFault(Fault::ErrorStatus);
         },
         false},
        {"404",
         [&] {
             device.setErrorStatus(404);
             device.setFault(Fault::ErrorStatus);
         },
         false},
        {"302", [&] { device.setFault(Fault::Redirect); }, false},
    };
    loadFullCatalogue();
    StationCoreTestSeam::setReadTimeoutMs(*station, 300);
    int index = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        station->selectPreset(index);
        const bool mono = !station->monoSwitchOn();
        station->setMono(mono);
        device.clearFaults();
        ASSERT_TRUE(device.setDown(false));
        // The device runs something else now, so a kept command would go out.
        device.setCurrentPreset(1);
        device.setMono(!mono);

        device.clearRequests();
        StationCoreTestSeam::setOutputModePollDue(*station, false);
        tick();
        std::vector<std::string> expected{StatusPath};
        if (c.kept) {
            expected.push_back(OutputModePath);
            expected.push_back(presetTarget(index));
            expected.push_back(monoTarget(mono));
        }
        EXPECT_EQ(targets(), expected);
        ++index;
    }
}

// A command that met no answer is not tried again: the device may have
// carried it out, and the status read-back shows whether it did.
TEST_F(StationDeviceTest, PendingCommandMetWithNoAnswerIsNotSentAgain)
{
    loadFullCatalogue();
    StationCoreTestSeam::setReadTimeoutMs(*station, 300);
    device.clearRequests();
    ASSERT_TRUE(device.setDown(true));
    station->selectPreset(12);
    ASSERT_TRUE(device.setDown(false));
    device.setFault(Fault::Silent, "/syscmd.cgi");
    StationCoreTestSeam::setOutputModePollDue(*station, false);
    tick(); // the status answers, the pending command is sent and meets no answer
    device.clearFaults();
    tick();
    tick();
    EXPECT_EQ(targets(), (std::vector<std::string>{StatusPath, presetTarget(12), StatusPath,
                                                   OutputModePath, StatusPath}));
}

// A real processor may load a preset for seconds before its CGI answers, or
// drop the connection once it has acted. The command reached it: it is sent
// once, journaled as sent without a complete answer, and the monitor goes on.
TEST_F(StationDeviceTest, ACommandOnTheWireIsSentOnceWhateverBecomesOfItsAnswer)
{
    loadFullCatalogue();
    device.setSlowDelay(5000ms);
    device.setFault(Fault::LateAnswer, "/syscmd.cgi");
    device.setFault(Fault::ClosedAfterActing, "/dspcmd.cgi");
    timer("statusTimer")->setEnabled(true);
    device.clearRequests();

    const auto start = SteadyClock::now();
    station->selectPreset(17); // blocks for the 3 s read bound
    station->setMono(true);
    waitUntil([&] { return SteadyClock::now() - start >= 15s; }, 16000);
    journal::close();

    std::size_t presets = 0;
    std::size_t monos = 0;
    std::size_t polls = 0;
    for (const auto &r : device.requests()) {
        presets += r.path == "/syscmd.cgi";
        monos += r.path == "/dspcmd.cgi";
        polls += r.path == StatusPath;
    }
    EXPECT_EQ(presets, 1u);
    EXPECT_EQ(monos, 1u);
    EXPECT_GE(polls, 8u) << "the monitor kept its one-second rhythm";
    EXPECT_EQ(device.currentPreset(), 33);
    EXPECT_TRUE(device.mono());
    EXPECT_EQ(station->state().currentPreset, station->state().presets.value(17));

    const QString lines = readFile(journal);
    EXPECT_TRUE(lines.contains("preset 33 (2 User: My preset 2) sent: operator: sent, no "
                               "complete answer (No complete answer within 3000 ms)"))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("mono on sent: operator: sent, no complete answer ("))
        << lines.toStdString();
    EXPECT_FALSE(lines.contains("delivery after an outage")) << lines.toStdString();
}
