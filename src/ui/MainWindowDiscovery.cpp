// The main window's side of device discovery.
#include "ui/MainWindow.h"

#include "platform/StableTimer.h"
#include "ui/DiscoveryDialog.h"

#include <memory>

void MainWindow::onDiscoveryClicked()
{
    // Owned by this window for the modal run and destroyed as soon as it has
    // ended, whatever the result; its listener goes with it.
    std::unique_ptr<DiscoveryDialog> dialog(new DiscoveryDialog(this, m_discoverySetup));
    if (dialog->exec() != QDialog::Accepted)
        return;
    setDeviceAddress(dialog->selectedAddress());
    readPresetCatalogueFromDevice(); // announced below with the rest
    // Replaces a slowed-down interval at once; a monitor already at 1000 ms goes on.
    m_statusTimer->setIntervalMs(1000);
    m_statusTimer->setEnabled(true);
    publishState();
}
