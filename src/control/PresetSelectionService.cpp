/*
 * Hands a preset position received on the session bus to the station, marked as a bus command.
 */
#include "control/PresetSelectionService.h"

#include "control/StationRequests.h"

namespace talvoris::control {

PresetSelectionService::PresetSelectionService(StationRequests &station, QObject *parent)
    : QObject(parent), m_station(station)
{
}

void PresetSelectionService::WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam)
{
    Q_UNUSED(wParam);
    // connection() and message() are valid only during a D-Bus call, so a direct call gets a
    // default CommandReply.
    const CommandReply reply =
        calledFromDBus() ? CommandReply(connection(), message(), false) : CommandReply();
    m_station.selectPresetFromMessage(lParam, journal::CommandSource::Bus, reply);
}

} // namespace talvoris::control
