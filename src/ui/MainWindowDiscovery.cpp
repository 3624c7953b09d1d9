// The main window's side of device discovery.
#include "ui/MainWindow.h"

#include "platform/StableTimer.h"
#include "ui/DiscoveryDialog.h"

#include <memory>

void MainWindow::ButtonDiscoverClick()
{
    // Owned by this window for the modal run and destroyed as soon as it has
    // ended, whatever the result; its listener goes with it.
    std::unique_ptr<DiscoveryDialog> dialog(new DiscoveryDialog(this, DiscoverySetup));
    if (dialog->exec() != QDialog::Accepted)
        return;
    Label_HostIP_Value->setText(dialog->selectedAddress());
    LoadPresetCatalogue();
    // Replaces a slowed-down interval at once; a monitor already at 1000 ms goes on.
    Timer_UpdateStatus->setIntervalMs(1000);
    Timer_UpdateStatus->setEnabled(true);
    publishState();
}
