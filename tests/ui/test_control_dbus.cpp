// The Control interface end to end with a window: the window and its station
// run here against the device simulator, another connection (or the real
// program) talks to it over the session bus; what the window draws of it,
// and the journal of the editor's saves. The station's own bus and command
// line cases are in tests/station/test_station_bus.cpp. CTest runs this
// binary under a private dbus-run-session.
#include "ProgramProcess.h"
#include "control/ControlState.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "support/ControlBusWatcher.h"
#include "support/JournalReader.h"
#include "support/MainWindowControls.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"
#include "ui/ScheduleEditor.h"
#include "ui/Style.h"

#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform;
using namespace talvoris::platform_widgets;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

const QString Service = ControlBus::ServiceName;

class ControlDbusTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    QTemporaryDir state;
    DeviceSimulator device;
    std::unique_ptr<ControlBusWatcher> watcher;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
    QStringList errorBoxes;
    QString journal;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
        journal = journal::pathIn(state.path());
        journal::open(journal);
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        ASSERT_TRUE(device.start());
        watcher = std::make_unique<ControlBusWatcher>();
    }

    void TearDown() override
    {
        form.reset();
        watcher.reset();
        journal::close();
        ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }

    // The window against the simulator, its presets read and one status tick
    // done; what that announced is forgotten.
    void makeForm()
    {
        form = std::make_unique<WindowWithStation>();
        ui.emplace(*form);
        ASSERT_TRUE(StationCoreTestSeam::onSessionBus(form->station));
        StationCoreTestSeam::setDeviceAddress(form->station,
                                              QString::fromStdString(device.address()));
        StationCoreTestSeam::loadPresetCatalogue(form->station);
        ASSERT_EQ(ui->presetList->count(), 32);
        // Three ticks: the second reads the output mode, so what the device
        // runs of both kinds is known (and is what should be on air), and the
        // next tick is an output-mode tick again.
        for (int tick = 0; tick < 3; ++tick)
            StationCoreTestSeam::statusTick(form->station);
        waitUntil([] { return false; }, 300);
        watcher->changes.clear();
        device.clearRequests();
    }
};

// While "Device not found." shows, it is drawn in the warning colour and the
// output mode (the last one known) dimmed; the next answer draws both as usual.
TEST_F(ControlDbusTest, ALostDeviceIsDrawnAsSuch)
{
    makeForm();
    Style::apply(&form->window);
    const auto colour = [](QLabel *label) {
        return label->palette().color(label->foregroundRole()).name();
    };
    const QString normal = colour(ui->currentPresetLabel);
    ASSERT_NE(normal, QString(Style::WarningColour));
    ASSERT_EQ(colour(ui->outputModeLabel), normal);

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(form->station);
    ASSERT_EQ(ui->currentPresetLabel->text(), "Device not found.");
    EXPECT_EQ(colour(ui->currentPresetLabel), QString(Style::WarningColour));
    EXPECT_EQ(colour(ui->outputModeLabel), QString(Style::DimmedColour));
    EXPECT_EQ(ui->outputModeLabel->text(), "Stereo") << "the last one known";

    ASSERT_TRUE(device.setDown(false));
    StationCoreTestSeam::statusTick(form->station);
    EXPECT_EQ(ui->currentPresetLabel->text(), "1 Factory: Rock");
    EXPECT_EQ(colour(ui->currentPresetLabel), normal);
    EXPECT_EQ(colour(ui->outputModeLabel), normal);
}

// The command line's commands are journaled as its own, told apart from
// other programs' calls by the program file the caller runs: so the window
// here is the real program.
TEST_F(ControlDbusTest, CommandLineCommandsAreJournaledAsSuch)
{
    ASSERT_FALSE(ProgramProcess::program().isEmpty()) << "CTest names the program";
    ASSERT_TRUE(writeSettingsWithDevice(config.path(), device.address()));
    ProgramProcess program(config.path());
    program.start();
    ASSERT_TRUE(program.started());
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitUntil([&] { return bus->isServiceRegistered(Service).value(); }, 20000));
    // The presets are read a second after the start.
    ASSERT_TRUE(
        waitUntil([&] { return watcher->property("Presets").toStringList().size() == 32; }, 20000));

    EXPECT_EQ(runCommandLine({"--preset", "17"}).exitCode, 0);
    EXPECT_EQ(runCommandLine({"--mono", "on"}).exitCode, 0);
    EXPECT_EQ(watcher->callControl("SetMono", false).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(runCommandLine({"--schedule", "on"}).exitCode, 0);
    EXPECT_EQ(watcher->callControl("SetScheduleMode", false).type(), QDBusMessage::ReplyMessage);
    // The switch is replied to at once and carried out on the station's
    // thread a moment later.
    EXPECT_TRUE(
        waitUntil([&] { return readFile(journal).contains("schedule mode off by bus"); }, 5000));
    program.kill();

    const QStringList lines = journalEvents(journal);
    EXPECT_TRUE(lines.contains("preset 33 (2 User: My preset 2) sent: command line: taken"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("mono on sent: command line: taken"));
    EXPECT_TRUE(lines.contains("mono off sent: bus: taken"));
    EXPECT_EQ(lines.filter("schedule mode"),
              (QStringList{"schedule mode on by command line", "schedule mode off by bus"}));
}

// --- the journal at the window's call sites ---------------------------------------------

// The schedule editor's Save, failed and then done (journaled by the
// window's station), and a settings value that could not be written.
TEST_F(ControlDbusTest, JournalOfSavesAndFailedWrites)
{
    AppPaths::initialise();
    const QString folder = AppPaths::dataDirectory();
    StationCore station; // the window's station, which the editor saves through
    ScheduleEditor editor(nullptr, station);
    auto *dayList = editor.findChild<QComboBox *>("dayList");
    auto *saveButton = editor.findChild<QPushButton *>("saveButton");
    ASSERT_TRUE(dayList && saveButton);
    const qsizetype before = journalEvents(journal).size();

    ASSERT_TRUE(QDir(folder).mkdir("Saturday.sch")); // cannot be replaced by a file
    for (const QString day : {"Saturday.sch", "Sunday.sch"}) {
        dayList->setCurrentIndex(dayList->findText(day));
        saveButton->click();
    }
    // Seen here, so no longer an unexpected box.
    const QStringList saveErrors = std::exchange(errorBoxes, {});
    EXPECT_EQ(saveErrors, QStringList{"Save error"});

    // The settings file cannot be written where a folder stands in its way.
    ASSERT_TRUE(QDir().mkpath(AppPaths::settingsFile() + "/blocked"));
    EXPECT_FALSE(Settings::writeText(Settings::Section, Settings::WorkModeKey, "2"));

    // The saves and the failed write; the station's reading of today's
    // timetable after the save is journaled too, by the day of the week.
    QStringList lines;
    for (const QString &line : journalEvents(journal).mid(before)) {
        if (line.startsWith("timetable save") || line.startsWith("settings write"))
            lines << line;
    }
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("timetable save failed: " + folder + "/Saturday.sch ("));
    EXPECT_EQ(lines[1], "timetable saved: " + folder + "/Sunday.sch");
    EXPECT_EQ(lines[2],
              "settings write failed: " + AppPaths::settingsFile() + " (Settings/workMode)");
}

} // namespace
