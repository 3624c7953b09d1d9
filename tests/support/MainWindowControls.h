#pragma once

#include "platform/PresetComboBox.h"
#include "platform/StableTimer.h"
#include "platform/SwitchControl.h"
#include "ui/MainWindow.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QtGlobal>

// A control of the main window found by its object name, as the operator's
// tools and accessibility find it. A control that is missing or of another
// kind ends the program at once, naming it: every check after it would be void.
template <typename Control> Control *findMainWindowControl(MainWindow &window, const char *name)
{
    auto *control = window.findChild<Control *>(QString::fromLatin1(name));
    if (!control)
        qFatal("The main window has no control \"%s\" of the expected kind.", name);
    return control;
}

// The main window's controls and timers, looked up once by their object names.
struct MainWindowControls
{
    explicit MainWindowControls(MainWindow &window)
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
          monoSwitch(findMainWindowControl<SwitchControl>(window, "monoSwitch")),
          scheduleModeLabel(findMainWindowControl<QLabel>(window, "scheduleModeLabel")),
          scheduleSwitch(findMainWindowControl<SwitchControl>(window, "scheduleSwitch")),
          alwaysOnTopCaption(findMainWindowControl<QLabel>(window, "alwaysOnTopCaption")),
          alwaysOnTopSwitch(findMainWindowControl<SwitchControl>(window, "alwaysOnTopSwitch")),
          presetListCaption(findMainWindowControl<QLabel>(window, "presetListCaption")),
          presetList(findMainWindowControl<PresetComboBox>(window, "presetList")),
          logoImage(findMainWindowControl<QLabel>(window, "logoImage")),
          catalogueTimer(findMainWindowControl<StableTimer>(window, "catalogueTimer")),
          statusTimer(findMainWindowControl<StableTimer>(window, "statusTimer")),
          scheduleTimer(findMainWindowControl<StableTimer>(window, "scheduleTimer"))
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
    SwitchControl *monoSwitch;
    QLabel *scheduleModeLabel;
    SwitchControl *scheduleSwitch;
    QLabel *alwaysOnTopCaption;
    SwitchControl *alwaysOnTopSwitch;
    QLabel *presetListCaption;
    PresetComboBox *presetList;
    QLabel *logoImage;
    StableTimer *catalogueTimer;
    StableTimer *statusTimer;
    StableTimer *scheduleTimer;
};
