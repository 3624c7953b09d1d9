#pragma once

#include <QSignalBlocker>

#include <utility>

namespace talvoris::platform_widgets {

// Sets a control's value without running its change handler, so that showing
// the device's own state never sends the device a command.
template <typename Control, typename Setter> void silentUpdate(Control *control, Setter &&set)
{
    const QSignalBlocker blocker(control);
    std::forward<Setter>(set)(control);
}

} // namespace talvoris::platform_widgets
