// The main window as an operator meets it, against the in-process simulated
// device: the preset list goes on air only on a deliberate pick, every control
// is reached and worked from the keyboard, and screen readers get a name, a
// role, a state and a value for each control.
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <optional>

using namespace talvoris::device;
using namespace talvoris::devicesim;

namespace {

class OperatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ASSERT_TRUE(device.start());
        form = std::make_unique<WindowWithStation>();
        ui.emplace(*form);
        StationCoreTestSeam::setDeviceAddress(form->station, qs(device.address()));
        // 16 factory and 16 user presets, preset 5 running and selected.
        device.setCurrentPreset(5);
        StationCoreTestSeam::loadPresetCatalogue(form->station);
        ASSERT_EQ(ui->presetList->count(), 32);
        ASSERT_EQ(ui->presetList->selectedIndex(), 5);
        form->window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form->window));
        device.clearRequests();
    }

    void TearDown() override
    {
        if (ui)
            ui->presetList->hidePopup();
    }

    // The preset and mono commands the device received since SetUp.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const auto &r : device.requests()) {
            if (r.path == "/syscmd.cgi" || r.path == "/dspcmd.cgi")
                out.push_back(r.target);
        }
        return out;
    }

    bool listOpen() const { return ui->presetList->view()->isVisible(); }

    // Opens the list as the operator does (Alt+Down) and waits until it shows.
    void openList()
    {
        QTest::keyClick(ui->presetList, Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return listOpen(); }, 2000));
    }

    // Keys pressed where the operator's keyboard sends them: to the focus widget
    // of the popup while the list is open, to `target` otherwise.
    void press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(listOpen() ? ui->presetList->view() : target, key, modifiers);
    }

    static std::string presetTarget(int devicePresetNumber)
    {
        return presetCommandPath(devicePresetNumber).toStdString();
    }

    QTemporaryDir config;
    DeviceSimulator device;
    std::unique_ptr<WindowWithStation> form;
    std::optional<MainWindowControls> ui;
};

void scroll(QWidget *target, int notches)
{
    const QPointF at = QRectF(target->rect()).center();
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

// --- the preset list goes on air only on a pick in the open list ----------------

TEST_F(OperatorTest, WheelOverTheClosedListSendsNothing)
{
    for (const int notches : {-1, 1, -3, 3}) {
        scroll(ui->presetList, notches);
        EXPECT_EQ(ui->presetList->selectedIndex(), 5) << notches << " notches";
        EXPECT_FALSE(listOpen()) << notches << " notches";
    }
    QApplication::processEvents();
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(device.currentPreset(), 5);
}

TEST_F(OperatorTest, SteppingKeysOnTheClosedListOpenItAndEscapeSendsNothing)
{
    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Up", Qt::Key_Up, Qt::NoModifier},
        {"Down", Qt::Key_Down, Qt::NoModifier},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier},
        {"Home", Qt::Key_Home, Qt::NoModifier},
        {"End", Qt::Key_End, Qt::NoModifier},
        {"Ctrl+Down", Qt::Key_Down, Qt::ControlModifier},
        {"a letter", Qt::Key_U, Qt::NoModifier},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(listOpen());
        QTest::keyClick(ui->presetList, c.key, c.modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return listOpen(); }, 2000)) << "the list opens";
        EXPECT_EQ(ui->presetList->selectedIndex(), 5);
        // Moving the highlight in the open list and leaving with Escape sends nothing.
        press(ui->presetList, Qt::Key_Down);
        press(ui->presetList, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000)) << "Escape closes it";
        EXPECT_EQ(ui->presetList->selectedIndex(), 5);
        EXPECT_EQ(ui->presetList->currentText(), ui->presetList->itemText(5));
    }
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(device.currentPreset(), 5);
}

TEST_F(OperatorTest, EnterOnTheHighlightedEntrySendsItOnce)
{
    openList();
    press(ui->presetList, Qt::Key_Down);
    press(ui->presetList, Qt::Key_Down);
    EXPECT_TRUE(commands().empty()) << "highlighting is not picking";
    press(ui->presetList, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(ui->presetList->selectedIndex(), 7);
    EXPECT_EQ(commands(), std::vector<std::string>{presetTarget(7)});
    EXPECT_EQ(device.currentPreset(), 7);

    // Picking the entry that is already selected sends nothing again.
    openList();
    press(ui->presetList, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(OperatorTest, ClickOnAnEntrySendsItOnce)
{
    openList();
    QAbstractItemView *view = ui->presetList->view();
    const QModelIndex entry = view->model()->index(17, 0);
    view->scrollTo(entry);
    // A release right after the list opened belongs to the click that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint at = view->visualRect(entry).center();
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(ui->presetList->selectedIndex(), 17);
    EXPECT_EQ(commands(), std::vector<std::string>{presetTarget(33)});
}

// --- the keyboard alone -------------------------------------------------------

TEST_F(OperatorTest, KeyboardAloneReachesAndWorksEveryControl)
{
    form->window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form->window));
    ui->discoveryButton->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->discoveryButton->hasFocus(); }, 2000));

    // Tab walks the controls in reading order and comes back round.
    QStringList order{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(order,
              (QStringList{"discoveryButton", "scheduleButton", "monoSwitch", "scheduleSwitch",
                           "alwaysOnTopSwitch", "presetList", "discoveryButton"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), ui->presetList);

    // The switch with the focus draws a ring around itself.
    ui->monoSwitch->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ui->monoSwitch->hasFocus());
    const QImage focused = ui->monoSwitch->grab().toImage();
    ui->scheduleSwitch->setFocus(Qt::TabFocusReason);
    ASSERT_FALSE(ui->monoSwitch->hasFocus());
    const QImage unfocused = ui->monoSwitch->grab().toImage();
    EXPECT_NE(focused, unfocused) << "the focus does not show on the switch";

    // Space flips the focused switch, which sends the mono command once.
    ui->monoSwitch->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui->monoSwitch, Qt::Key_Space);
    EXPECT_TRUE(ui->monoSwitch->isOn());
    EXPECT_EQ(commands(), std::vector<std::string>{monoCommandPath(true).toStdString()});
    QTest::keyClick(ui->scheduleSwitch, Qt::Key_Space);
    EXPECT_TRUE(ui->scheduleSwitch->isOn());
    EXPECT_EQ(ui->scheduleModeLabel->text(), "Schedule on");

    // Space opens the preset list, Escape closes it without a pick, Enter picks.
    ui->presetList->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui->presetList, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listOpen(); }, 2000));
    press(ui->presetList, Qt::Key_Up);
    press(ui->presetList, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(ui->presetList->selectedIndex(), 5);
    EXPECT_EQ(commands().size(), 1u);
    press(ui->presetList, Qt::Key_Up);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listOpen(); }, 2000));
    press(ui->presetList, Qt::Key_Up);
    press(ui->presetList, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(ui->presetList->selectedIndex(), 4);
    EXPECT_EQ(commands().back(), presetTarget(4));
    EXPECT_EQ(commands().size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), ui->presetList) << "the focus stays on the list";
}

// --- what a screen reader sees ---------------------------------------------------

TEST_F(OperatorTest, ScreenReadersGetNamesRolesStatesAndValues)
{
    struct Case
    {
        QWidget *control;
        const char *name;
        QAccessible::Role role;
        QLabel *caption;
    };
    const Case cases[] = {
        {ui->monoSwitch, "Stereo - Mono", QAccessible::CheckBox, ui->monoSwitchCaption},
        {ui->scheduleSwitch, "Schedule", QAccessible::CheckBox, ui->scheduleModeLabel},
        {ui->alwaysOnTopSwitch, "Always on top", QAccessible::CheckBox, ui->alwaysOnTopCaption},
        {ui->presetList, "Presets", QAccessible::ComboBox, ui->presetListCaption},
        {ui->discoveryButton, "Discovery...", QAccessible::Button, nullptr},
        {ui->scheduleButton, "Schedule", QAccessible::Button, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(control->role(), c.role);
        EXPECT_TRUE(control->state().focusable);
        EXPECT_FALSE(control->state().invisible);
        if (!c.caption)
            continue;
        // The caption labels its control, both ways round.
        EXPECT_EQ(c.caption->buddy(), c.control);
        QAccessibleInterface *caption = QAccessible::queryAccessibleInterface(c.caption);
        bool labelled = false;
        for (const auto &[other, relation] : control->relations(QAccessible::Label))
            labelled = labelled || (other->object() == c.caption && relation & QAccessible::Label);
        EXPECT_TRUE(labelled) << "no label relation from the caption";
        bool labels = false;
        for (const auto &[other, relation] : caption->relations(QAccessible::Labelled))
            labels = labels || other->object() == c.control;
        EXPECT_TRUE(labels) << "the caption does not say what it labels";
    }

    // The switches are check boxes whose state follows them; the schedule
    // switch keeps its name while its caption shows the mode.
    QAccessibleInterface *schedule = QAccessible::queryAccessibleInterface(ui->scheduleSwitch);
    EXPECT_TRUE(schedule->state().checkable);
    EXPECT_FALSE(schedule->state().checked);
    ui->scheduleSwitch->setOn(true);
    EXPECT_TRUE(schedule->state().checked);
    EXPECT_EQ(ui->scheduleModeLabel->text(), "Schedule on");
    EXPECT_EQ(schedule->text(QAccessible::Name), "Schedule");

    // The preset list's value is the entry it shows, and follows the device.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(ui->presetList);
    EXPECT_EQ(list->text(QAccessible::Value), ui->presetList->itemText(5));
    ui->presetList->setSelectedIndex(20);
    EXPECT_EQ(list->text(QAccessible::Value), ui->presetList->itemText(20));
    EXPECT_EQ(list->text(QAccessible::Name), "Presets");
    EXPECT_TRUE(list->state().collapsed);
    ASSERT_EQ(list->childCount(), 1);
    EXPECT_EQ(list->child(0)->object(), ui->presetList->view());
    EXPECT_EQ(list->indexOfChild(list->child(0)), 0);
    list->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return listOpen(); }, 2000));
    EXPECT_TRUE(list->state().expanded);
    list->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listOpen(); }, 2000));
    EXPECT_EQ(ui->presetList->selectedIndex(), 20);
}

// The timetable's row means nothing in manual mode and is hidden: a screen
// reader does not meet it in the panel at all, and meets it again once
// schedule mode shows it.
TEST_F(OperatorTest, HiddenStatusRowsAreNotPresented)
{
    QAccessibleInterface *panel = QAccessible::queryAccessibleInterface(ui->deviceFrame);
    ASSERT_NE(panel, nullptr);
    const auto presented = [panel] {
        QList<QObject *> objects;
        for (int i = 0; i < panel->childCount(); ++i) {
            QAccessibleInterface *child = panel->child(i);
            objects << (child ? child->object() : nullptr);
            EXPECT_EQ(panel->indexOfChild(child), i);
        }
        return objects;
    };
    ASSERT_FALSE(ui->scheduleSwitch->isOn());
    QList<QObject *> manual = presented();
    EXPECT_FALSE(manual.contains(ui->scheduleFileCaption));
    EXPECT_FALSE(manual.contains(ui->scheduleFileLabel));
    EXPECT_TRUE(manual.contains(ui->currentPresetLabel));
    EXPECT_EQ(panel->indexOfChild(QAccessible::queryAccessibleInterface(ui->scheduleFileCaption)),
              -1);

    ui->scheduleSwitch->setOn(true);
    const QList<QObject *> scheduled = presented();
    EXPECT_TRUE(scheduled.contains(ui->scheduleFileCaption));
    EXPECT_TRUE(scheduled.contains(ui->scheduleFileLabel));
    EXPECT_EQ(scheduled.size(), manual.size() + 2);
}
