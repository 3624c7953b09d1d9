// The main window's device control: preset catalogue, status monitor and the
// two commands.
#include "MainForm.h"

// TODO(device control): catalogue, status monitor and commands.
void TForm1::LoadPresetCatalogue() {}
void TForm1::Timer_LoadProgramsTimer() {}
void TForm1::Timer_UpdateStatusTimer() {}
void TForm1::ComboBox_ProgramsChange() {}
void TForm1::SwitchMonoSwitch() {}
