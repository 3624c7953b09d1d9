#pragma once

#include "ui/ScheduleEditor.h"

// What a test of the schedule editor cannot do through its controls: run the
// one-second timer's work at once, or take the station's presets alone.
class ScheduleEditorTestSeam
{
public:
    // What the preselect timer does when it fires: the presets, then today's file.
    static void firePreselectTimer(talvoris::ui::ScheduleEditor &editor)
    {
        editor.onPreselectTimer();
    }
    static void loadPresetList(talvoris::ui::ScheduleEditor &editor) { editor.loadPresetList(); }
};
