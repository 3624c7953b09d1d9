#pragma once

#include "ui/ScheduleEditor.h"

// What a test of the schedule editor cannot do through its controls: run the
// one-second timer's work at once, fetch the preset list alone, and see the
// HTTP client the editor keeps to itself.
class ScheduleEditorTestSeam
{
public:
    // What the preselect timer does when it fires: the presets, then today's file.
    static void firePreselectTimer(ScheduleEditor &editor) { editor.onPreselectTimer(); }
    static void loadPresetList(ScheduleEditor &editor) { editor.loadPresetList(); }

    static const HttpClient &deviceClient(const ScheduleEditor &editor)
    {
        return editor.m_deviceClient;
    }
};
