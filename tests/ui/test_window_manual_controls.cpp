// What the window's controls hand the station, on a station the test plays
// (FakeStation): each of the operator's choices once, and nothing for what
// the window merely shows.
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowFixture.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStringList>

#include <functional>

using namespace talvoris::control;

namespace {

class WindowControlsTest : public MainWindowFixture
{
protected:
    // A station whose device answers and runs the second of three presets.
    static ControlSnapshot answering()
    {
        ControlSnapshot state = FakeStation::waitingState();
        state.deviceAddress = QStringLiteral("192.0.2.7");
        state.reachability = Reachability::Answering;
        state.deviceReachable = true;
        state.presets = {QStringLiteral("1 Factory: Rock"), QStringLiteral("2 Factory: Pop"),
                         QStringLiteral("17 User: Talk")};
        state.currentPreset = QStringLiteral("2 Factory: Pop");
        state.currentPresetPosition = 1;
        return state;
    }

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        station.position = 1;
        station.show(answering());
        ASSERT_EQ(controls->presetList->count(), 3);
        ASSERT_EQ(controls->presetList->selectedIndex(), 1);
    }
};

// Showing what the station reports moves the controls without running their
// handlers: a preset, mono or schedule the station reports is not asked for
// again.
TEST_F(WindowControlsTest, ShowingTheStationsStateAsksNothing)
{
    ControlSnapshot state = answering();
    state.presets << QStringLiteral("18 User: News");
    state.output = OutputMode::Mono;
    state.scheduleMode = true;
    station.position = 3;
    station.mono = true;
    station.show(state);

    EXPECT_EQ(controls->presetList->count(), 4);
    EXPECT_EQ(controls->presetList->selectedIndex(), 3);
    EXPECT_TRUE(controls->monoSwitch->isOn());
    EXPECT_TRUE(controls->scheduleSwitch->isOn());
    EXPECT_EQ(controls->outputModeLabel->text(), QStringLiteral("Mono"));
    EXPECT_EQ(controls->scheduleModeLabel->text(), QStringLiteral("Schedule on"));

    // And back, the list emptied as before the device's first answer.
    station.position = -1;
    station.mono = false;
    station.show(FakeStation::waitingState());
    EXPECT_EQ(controls->presetList->count(), 0);
    EXPECT_FALSE(controls->monoSwitch->isOn());
    EXPECT_FALSE(controls->scheduleSwitch->isOn());
    EXPECT_EQ(station.requests, QStringList{});
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// Each choice reaches the station once, as the operator made it. The window
// then shows what the station tells, not what it asked for: a station that
// did not take a choice puts the control back, and asks nothing.
TEST_F(WindowControlsTest, EachChoiceIsHandedOnOnce)
{
    struct Case
    {
        const char *what;
        std::function<void()> choose;
        QString request;
    };
    const Case cases[] = {
        {"a preset picked in the list", [&] { controls->presetList->setSelectedIndex(2); },
         QStringLiteral("selectPreset 2")},
        {"mono switched on", [&] { controls->monoSwitch->setOn(true); },
         QStringLiteral("setMono on")},
        {"schedule switched on", [&] { controls->scheduleSwitch->setOn(true); },
         QStringLiteral("setScheduleMode on")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        station.requests.clear();
        c.choose();
        EXPECT_EQ(station.requests, QStringList{c.request});
        station.announce(); // the station took none of them
        EXPECT_EQ(controls->presetList->selectedIndex(), 1);
        EXPECT_FALSE(controls->monoSwitch->isOn());
        EXPECT_FALSE(controls->scheduleSwitch->isOn());
        EXPECT_EQ(station.requests, QStringList{c.request}) << "putting it back asked again";
    }
    EXPECT_EQ(station.selectedPresets, QList<int>{2});
    EXPECT_EQ(station.monoRequests, QList<bool>{true});
    EXPECT_EQ(station.scheduleModeRequests, QList<bool>{true});

    // Switched off again, from a station that took them.
    station.mono = true;
    ControlSnapshot scheduled = answering();
    scheduled.scheduleMode = true;
    station.show(scheduled);
    station.requests.clear();
    controls->monoSwitch->setOn(false);
    controls->scheduleSwitch->setOn(false);
    EXPECT_EQ(station.requests,
              (QStringList{QStringLiteral("setMono off"), QStringLiteral("setScheduleMode off")}));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// A stopped station the user's service manager can start: the window offers
// the start, hands it on once per press, and shows why a start was refused.
TEST_F(WindowControlsTest, StartOfAStoppedStationIsHandedOn)
{
    QPushButton *start = findMainWindowControl<QPushButton>(*window, "startServiceButton");
    ASSERT_FALSE(start->isVisibleTo(window.get()));
    station.startable = true;
    station.setAvailable(false);
    ASSERT_TRUE(start->isVisibleTo(window.get()));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(controls->monoSwitch->isEnabled()) << "a stopped station takes no choice";
    start->click();
    EXPECT_EQ(station.requests, QStringList{QStringLiteral("start")});

    station.starting = true;
    station.announce();
    EXPECT_FALSE(start->isEnabled()) << "a start on its way is not asked twice";
    station.starting = false;
    station.startRefusalText = QStringLiteral("Unit talvoris.service not found.");
    station.announce();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(start->toolTip(), station.startRefusalText);
    start->click();
    EXPECT_EQ(station.starts, 2);
    EXPECT_TRUE(errorBoxes.isEmpty());
}

} // namespace
