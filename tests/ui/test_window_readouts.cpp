// What the window shows of a station's state, on a station the test plays
// (FakeStation): the window's look, its texts and its read-outs.
#include "platform/SwitchControl.h"
#include "support/MainWindowFixture.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

using namespace talvoris::platform_widgets;
using namespace talvoris::ui;

namespace {

using WindowReadOutsTest = MainWindowFixture;

// A station that has not heard from its device yet.
TEST_F(WindowReadOutsTest, WindowAndControlsAsDescribed)
{
    MainWindow &form = *window;
    const MainWindowControls &ui = *controls;
    EXPECT_EQ(form.windowTitle(), QString("Talvoris"));
    EXPECT_EQ(form.size(), QSize(455, 253));
    // The two limits are compared with each other, so this holds only for a window of fixed size,
    // whatever that size is.
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the operator cannot resize it";

    // Each pair holds an object name and the text expected under it. findChild looks labels up by
    // that name, so renaming one in the window breaks its entry here.
    const std::pair<const char *, const char *> texts[] = {
        {"deviceAddressCaption", "Host IP:"},
        {"applicationLabel", "Talvoris"},
        {"presetListCaption", "Presets:"},
        {"currentPresetCaption", "Current preset:"},
        {"currentPresetLabel", "Waiting the device..."},
        {"outputModeCaption", "FM Output mode:"},
        {"monoSwitchCaption", "Stereo - Mono"},
        {"outputModeLabel", "Stereo"},
        {"scheduleModeLabel", "Schedule off"},
        {"alwaysOnTopCaption", "Always on top"},
        {"scheduleFileCaption", "Schedule:"},
        {"scheduleFileLabel", "none found"},
    };
    for (const auto &[name, text] : texts) {
        auto *label = form.findChild<QLabel *>(name);
        // An assertion, since the next lines use the pointer; a missing label ends the test here.
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->text(), QString(text)) << name;
        // Qt's default format guesses, and would take a text that looks like markup for rich text.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(form.findChild<QPushButton *>("scheduleButton")->text(), QString("Schedule"));
    EXPECT_EQ(form.findChild<QPushButton *>("discoveryButton")->text(), QString("Discovery..."));
    for (const char *name : {"monoSwitch", "scheduleSwitch", "alwaysOnTopSwitch"}) {
        auto *sw = form.findChild<SwitchControl *>(name);
        ASSERT_NE(sw, nullptr) << name;
        // Off agrees with the "Stereo" and "Schedule off" texts expected above.
        EXPECT_FALSE(sw->isOn()) << name;
    }
    EXPECT_EQ(ui.presetList->count(), 0);
    // With no presets there is nothing to select, which the list reports as -1 and not as the
    // first row.
    EXPECT_EQ(ui.presetList->selectedIndex(), -1);
    EXPECT_EQ(ui.logoImage->size(), QSize(215, 52));
    // The size alone would not show a missing picture.
    EXPECT_FALSE(ui.logoImage->pixmap().isNull()) << "the logo resource is bundled";

    // Every control lies inside the client area.
    for (QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(form.rect().contains(child->geometry())) << child->objectName().toStdString();
}

} // namespace
