// The main window's side of device discovery.
#include "MainForm.h"

// TODO(discovery): run the discovery dialog and take over the chosen device.
void TForm1::ButtonDiscoverClick() {}
