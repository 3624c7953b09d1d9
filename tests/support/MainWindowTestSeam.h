#pragma once

#include "discovery/DiscoveryEnvironment.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"

#include <utility>

// What tests reach of the main window where no control leads there: where the
// discovery dialog sends its request, the tray icon and the window's
// adaptation to the desktop. The station the window shows is the test's own
// (WindowWithStation.h); its ticks and working state are reached through
// StationCoreTestSeam. Everything else the tests do through the controls.
class MainWindowTestSeam
{
public:
    static void setDiscoveryEnvironment(talvoris::ui::MainWindow &window,
                                        talvoris::discovery::DiscoveryEnvironment environment)
    {
        window.m_discoverySetup = std::move(environment);
    }
    static talvoris::ui::DesktopIntegration *desktop(const talvoris::ui::MainWindow &window)
    {
        return window.m_desktop.get();
    }
    // The window as it adapts itself to the desktop of this Qt platform.
    static void adaptToDesktop(talvoris::ui::MainWindow &window, const QString &platformName)
    {
        window.adaptToDesktop(platformName);
    }
};
