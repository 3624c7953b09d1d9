#pragma once

#include "platform/Clock.h"
#include "station/Station.h"

#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace talvoris::station {

class StationCore;

// The station as the programs run it: a StationCore on a thread of its own,
// so that a device that answers slowly, or not at all, never holds up the
// window or the session bus on the main thread. What the views read is the
// station's last published state; what they ask is queued to the station's
// thread, in the order asked, and shown as asked until the station has
// handled it (then the station's own state shows whether it was taken).
// The bus service the station offers stays on
// the main thread and answers property reads from there at once.
class StationThread : public Station
{
    Q_OBJECT
public:
    // Starts the station as StationCore does, on `clock`, then hands it to
    // its thread (which reads the clock from then on).
    explicit StationThread(QObject *parent = nullptr,
                           const platform::Clock &clock = platform::Clock::system());
    // Ends every device request under way and the thread within a moment.
    ~StationThread() override;

    StationCore &core() { return *m_core; }
    bool isOnSessionBus() const;

    // --- Station ---
    control::ControlSnapshot state() const override;
    int selectedPosition() const override;
    bool monoSwitchOn() const override;
    QVector<device::PresetCatalogue::Entry> presetCatalogue() const override;
    bool isAvailable() const override { return true; }
    bool endsWithView() const override { return true; }
    void selectPreset(int position) override;
    void setMono(bool on) override;
    void setScheduleMode(bool on) override;
    void setDeviceAddress(const QString &address) override;
    void reloadTimetable() override;
    void saveTimetable(const QString &fileName, const QByteArray &content, QObject *receiver,
                       TimetableSaved saved) override;

private:
    // Runs `work` on the station's thread, after what was asked before.
    void ask(std::function<void(StationCore &)> work);
    // The station has handled one request asked here.
    void handled();

    std::unique_ptr<StationCore> m_core;
    QThread m_thread;
    // What the views asked for and the station has not handled yet.
    int m_unhandled = 0;
    std::optional<int> m_askedPosition;
    std::optional<bool> m_askedMono;
    std::optional<bool> m_askedScheduleMode;
};

} // namespace talvoris::station
