#pragma once

#include "control/ControlState.h"
#include "station/Station.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A station the test plays: it shows the state the test sets, tells the view
// of it with changed() when the test says so, and records every request the
// view hands it without acting on any. A window test on it checks what the
// window shows of a state and what it hands on, with no device, timetable or
// bus behind it; what the station makes of a request is the station's tests'.
class FakeStation : public talvoris::station::Station
{
public:
    // What a station shows before its device's first answer.
    static talvoris::control::ControlSnapshot waitingState();

    FakeStation();

    // What the view reads, as the test sets it; show() and setAvailable()
    // also tell the view.
    talvoris::control::ControlSnapshot shown;
    // The presets with their device numbers, as presetCatalogue() hands them out.
    QVector<talvoris::device::PresetCatalogue::Entry> catalogue;
    int position = -1;
    bool mono = false;
    bool available = true;
    bool stopped = false;
    bool endsWithTheView = false;
    QString refusalText;
    bool startable = false;
    bool starting = false;
    QString startRefusalText;
    // How the next timetable saves are answered: empty stores them.
    QString saveError;

    // Sets what the station shows and tells the view.
    void show(const talvoris::control::ControlSnapshot &state);
    // A station that can be reached or not (a service that runs or stopped),
    // told to the view.
    void setAvailable(bool reachable);
    // Tells the view that something changed, as a station does.
    void announce() { emit changed(); }

    // The requests the view handed on, in order.
    struct SavedTimetable
    {
        QString fileName;
        QByteArray content;
    };
    QList<int> selectedPresets;
    QList<bool> monoRequests;
    QList<bool> scheduleModeRequests;
    QStringList storedAddresses;
    int reloads = 0;
    int starts = 0;
    QList<SavedTimetable> savedTimetables;
    // All of them as one list of words ("selectPreset 3", "setMono on", ...),
    // for a test that checks the order or that nothing else was asked.
    QStringList requests;

    talvoris::control::ControlSnapshot state() const override { return shown; }
    int selectedPosition() const override { return position; }
    bool monoSwitchOn() const override { return mono; }
    QVector<talvoris::device::PresetCatalogue::Entry> presetCatalogue() const override
    {
        return catalogue;
    }
    bool isAvailable() const override { return available; }
    bool isStopped() const override { return stopped || !available; }
    QString refusal() const override { return refusalText; }
    bool endsWithView() const override { return endsWithTheView; }
    bool canBeStarted() const override { return startable; }
    bool isStarting() const override { return starting; }
    QString startRefusal() const override { return startRefusalText; }

    void selectPreset(int position) override;
    void setMono(bool on) override;
    void setScheduleMode(bool on) override;
    void setDeviceAddress(const QString &address) override;
    void reloadTimetable() override;
    void start() override;
    void saveTimetable(const QString &fileName, const QByteArray &content, QObject *receiver,
                       TimetableSaved saved) override;
};
