#pragma once

#include <QDBusContext>
#include <QObject>

namespace talvoris::control {

class StationRequests;

// The object another program calls on the session bus to make the station
// select a preset, the way a registered window message would on other
// desktops. Only its one scriptable slot is exported; the Control interface
// (ControlService) is its adaptor.
class PresetSelectionService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.veltrona.Talvoris")
public:
    explicit PresetSelectionService(StationRequests &station, QObject *parent = nullptr);

public slots:
    // lParam is the preset list position, passed on whole (the station reads
    // its low 32 bits as a signed number); wParam is not used. Replied to
    // once the command was sent, without holding up the bus.
    Q_SCRIPTABLE void WM_SET_PROCESOR_PROGRAM(qlonglong wParam, qlonglong lParam);

private:
    StationRequests &m_station;
};

} // namespace talvoris::control
