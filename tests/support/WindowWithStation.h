#pragma once

#include "platform/Clock.h"
#include "station/StationCore.h"
#include "ui/MainWindow.h"

// A window test's station and the window showing it, as the program puts
// them together (src/app) but with a bare StationCore on the test's thread.
// The station comes first and ends last: the window goes while the station
// it shows is still there.
struct WindowWithStation
{
    // `clock` is the station's and the window's; it must outlive both.
    explicit WindowWithStation(
        const talvoris::platform::Clock &clock = talvoris::platform::Clock::system())
        : station(nullptr, clock), window(station, nullptr, clock)
    {
    }

    talvoris::station::StationCore station;
    talvoris::ui::MainWindow window;
};
