// The main window's side of device discovery.
#include "MainForm.h"

#include "DiscoveryForm.h"
#include "StableTimer.h"

#include <memory>

void TForm1::ButtonDiscoverClick()
{
    // Owned by this window for the modal run and destroyed as soon as it has
    // ended, whatever the result; its listener goes with it.
    std::unique_ptr<TFormDiscovery> dialog(new TFormDiscovery(this, DiscoverySetup));
    if (dialog->exec() != TFormDiscovery::ResultOk)
        return;
    Label_HostIP_Value->setText(dialog->SelectedAddress);
    LoadPresetCatalogue();
    // Replaces a slowed-down interval at once; a monitor already at 1000 ms goes on.
    Timer_UpdateStatus->setIntervalMs(1000);
    Timer_UpdateStatus->setEnabled(true);
    publishState();
}
