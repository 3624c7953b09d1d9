#pragma once

#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "support/WindowWithStation.h"
#include "ui/MainWindow.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

// A control of the main window found by its object name, as the operator's
// tools and accessibility find it. A control that is missing or of another
// kind ends the program at once, naming it: every check after it would be void.
template <typename Control> Control *findMainWindowControl(QObject &window, const char *name)
{
    auto *control = window.findChild<Control *>(QString::fromLatin1(name));
    if (!control)
        qFatal("The main window has no control \"%s\" of the expected kind.", name);
    return control;
}

// The main window's controls, looked up once by their object names, and the
// timers of the station it shows.
struct MainWindowControls
{
    // A window and the station the test built for it: the timers are the station's.
    explicit MainWindowControls(WindowWithStation &shown)
        : MainWindowControls(shown.window, &shown.station)
    {
    }
    // A window whose station the test does not reach (one attached to a
    // service, or a station of the test's own kind): no timers.
    explicit MainWindowControls(talvoris::ui::MainWindow &window)
        : MainWindowControls(window, nullptr)
    {
    }

    MainWindowControls(talvoris::ui::MainWindow &window, QObject *station)
        : deviceFrame(findMainWindowControl<QFrame>(window, "deviceFrame")),
          applicationLabel(findMainWindowControl<QLabel>(window, "applicationLabel")),
          deviceAddressCaption(findMainWindowControl<QLabel>(window, "deviceAddressCaption")),
          deviceAddressLabel(findMainWindowControl<QLabel>(window, "deviceAddressLabel")),
          currentPresetCaption(findMainWindowControl<QLabel>(window, "currentPresetCaption")),
          currentPresetLabel(findMainWindowControl<QLabel>(window, "currentPresetLabel")),
          outputModeCaption(findMainWindowControl<QLabel>(window, "outputModeCaption")),
          outputModeLabel(findMainWindowControl<QLabel>(window, "outputModeLabel")),
          scheduleFileCaption(findMainWindowControl<QLabel>(window, "scheduleFileCaption")),
          scheduleFileLabel(findMainWindowControl<QLabel>(window, "scheduleFileLabel")),
          discoveryButton(findMainWindowControl<QPushButton>(window, "discoveryButton")),
          scheduleButton(findMainWindowControl<QPushButton>(window, "scheduleButton")),
          monoSwitchCaption(findMainWindowControl<QLabel>(window, "monoSwitchCaption")),
          monoSwitch(findMainWindowControl<talvoris::platform_widgets::SwitchControl>(
              window, "monoSwitch")),
          scheduleModeLabel(findMainWindowControl<QLabel>(window, "scheduleModeLabel")),
          scheduleSwitch(findMainWindowControl<talvoris::platform_widgets::SwitchControl>(
              window, "scheduleSwitch")),
          alwaysOnTopCaption(findMainWindowControl<QLabel>(window, "alwaysOnTopCaption")),
          alwaysOnTopSwitch(findMainWindowControl<talvoris::platform_widgets::SwitchControl>(
              window, "alwaysOnTopSwitch")),
          presetListCaption(findMainWindowControl<QLabel>(window, "presetListCaption")),
          presetList(findMainWindowControl<talvoris::platform_widgets::PresetComboBox>(
              window, "presetList")),
          logoImage(findMainWindowControl<QLabel>(window, "logoImage")),
          catalogueTimer(station ? findMainWindowControl<talvoris::platform::StableTimer>(
                                       *station, "catalogueTimer")
                                 : nullptr),
          statusTimer(station ? findMainWindowControl<talvoris::platform::StableTimer>(
                                    *station, "statusTimer")
                              : nullptr),
          scheduleTimer(station ? findMainWindowControl<talvoris::platform::StableTimer>(
                                      *station, "scheduleTimer")
                                : nullptr)
    {
    }

    QFrame *deviceFrame;
    QLabel *applicationLabel;
    QLabel *deviceAddressCaption;
    QLabel *deviceAddressLabel;
    QLabel *currentPresetCaption;
    QLabel *currentPresetLabel;
    QLabel *outputModeCaption;
    QLabel *outputModeLabel;
    QLabel *scheduleFileCaption;
    QLabel *scheduleFileLabel;
    QPushButton *discoveryButton;
    QPushButton *scheduleButton;
    QLabel *monoSwitchCaption;
    talvoris::platform_widgets::SwitchControl *monoSwitch;
    QLabel *scheduleModeLabel;
    talvoris::platform_widgets::SwitchControl *scheduleSwitch;
    QLabel *alwaysOnTopCaption;
    talvoris::platform_widgets::SwitchControl *alwaysOnTopSwitch;
    QLabel *presetListCaption;
    talvoris::platform_widgets::PresetComboBox *presetList;
    QLabel *logoImage;
    talvoris::platform::StableTimer *catalogueTimer;
    talvoris::platform::StableTimer *statusTimer;
    talvoris::platform::StableTimer *scheduleTimer;
};
