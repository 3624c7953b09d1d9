#pragma once

#include "control/ServiceStarter.h"

#include <QString>

namespace talvoris::app {

// The program as a systemd user service: the unit talvoris.service, shipped
// in lib/systemd/user, runs `talvoris --service` from the user's manager.
// The operator enables it (systemctl --user enable); the program itself
// never does, and only looks at what is there, for --status. Nothing here
// asks systemd: --status must answer even where no user manager runs. A
// window attached to a stopped service asks the manager (ServiceStarter).
namespace ServiceUnit {

inline const QString UnitName = control::ServiceStarter::UnitName;

// Where the user's own unit configuration lives: $XDG_CONFIG_HOME/systemd/user
// (~/.config/systemd/user); empty when neither XDG_CONFIG_HOME nor HOME
// names an absolute folder.
QString userUnitFolder();

// Whether the user enabled the unit: an entry named talvoris.service in one
// of the *.wants folders of userUnitFolder() (systemctl --user enable puts a
// link in default.target.wants) that leads to a file. A link left dangling
// by a removed package starts nothing, so it does not count.
bool enabled();

enum class State {
    Running, // a program started with --service holds its bus name
    Enabled, // none runs, but the user's manager starts one (at boot, with lingering)
    Off,     // neither
};

// The state, given whether a service holds its bus name now.
State state(bool serviceRunning);

// "running", "enabled", "off": the word --status prints after "Service: ".
QString stateName(State state);

} // namespace ServiceUnit

} // namespace talvoris::app
