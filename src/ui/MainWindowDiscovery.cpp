// The main window's dialogs: device discovery and the schedule editor.
#include "ui/MainWindow.h"

#include "station/Station.h"
#include "ui/DiscoveryDialog.h"
#include "ui/ScheduleEditor.h"

#include <memory>

namespace talvoris::ui {

void MainWindow::onDiscoveryClicked()
{
    // Owned by this window for the modal run and destroyed as soon as it has
    // ended, whatever the result; its listener goes with it.
    std::unique_ptr<DiscoveryDialog> dialog(new DiscoveryDialog(this, m_discoverySetup));
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The station stores the choice and follows the device from now on.
    m_station->setDeviceAddress(dialog->selectedAddress());
    showStation();
}

void MainWindow::onScheduleClicked()
{
    // A new editor every time, with the station's presets as they are then;
    // the station's timers keep running while it is open.
    std::unique_ptr<ScheduleEditor> editor(new ScheduleEditor(this, *m_station, m_clock));
    editor->exec();
    // Each save the station stored read today's timetable again; without
    // one, files may still have changed meanwhile, and today's is read now.
    if (!editor->timetableReloadedBySave())
        m_station->reloadTimetable();
    editor.reset();
}

} // namespace talvoris::ui
