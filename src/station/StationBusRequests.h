#pragma once

#include "control/StationRequests.h"

namespace talvoris::station {

class StationCore;

// The station's side of its bus services: what another program asks over
// the bus, carried to the station's thread (queued when that is another
// one, at once in tests) and answered from there. A request that can be
// refused without the station's state (an address that is no host and
// port, a timetable's name or content) is refused at once on the bus's
// thread and never waits for the station.
class StationBusRequests final : public control::StationRequests
{
public:
    // `station` owns this object and outlives its bus service.
    explicit StationBusRequests(StationCore &station);

    void selectPresetFromMessage(qint64 lParam, journal::CommandSource source,
                                 const control::CommandReply &reply) override;
    void selectPreset(qint64 position, journal::CommandSource source,
                      const control::CommandReply &reply) override;
    void setMono(bool on, journal::CommandSource source,
                 const control::CommandReply &reply) override;
    void setScheduleMode(bool on, journal::CommandSource source,
                         std::function<void()> carriedOut) override;
    void setDeviceAddress(const QString &address, journal::CommandSource source,
                          const control::CommandReply &reply) override;
    void reloadTimetable(const control::CommandReply &reply) override;
    void saveTimetable(const QString &fileName, const QString &content,
                       const control::CommandReply &reply) override;
    QVariantMap health() const override;

private:
    StationCore &m_station;
};

} // namespace talvoris::station
