// The main window's ties to the desktop: the preset-selection message, the
// tray icon and always-on-top.
#include "MainForm.h"

// TODO(desktop): register the preset-selection service, tray icon, always on top.
void TForm1::registerWindowMessages() {}
void TForm1::installDesktopIntegration() {}
void TForm1::Switch_AlwaysOnTopSwitch() {}
void TForm1::SelectPresetFromMessage(qint64) {}
void TForm1::ShowFromTray() {}
