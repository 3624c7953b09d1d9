#pragma once

#include "control/StationRequests.h"

class StationCore;

// The station's side of its bus services: what another program asks over
// the bus, carried to the station's thread (queued when that is another
// one, at once in tests) and answered from there. A request that can be
// refused without the station's state (an address that is no host and
// port, a timetable's name or content) is refused at once on the bus's
// thread and never waits for the station.
class StationBusRequests final : public StationRequests
{
public:
    // `station` owns this object and outlives its bus service.
    explicit StationBusRequests(StationCore &station);

    void selectPresetFromMessage(qint64 lParam, Journal::CommandSource source,
                                 const CommandReply &reply) override;
    void selectPreset(qint64 position, Journal::CommandSource source,
                      const CommandReply &reply) override;
    void setMono(bool on, Journal::CommandSource source, const CommandReply &reply) override;
    void setScheduleMode(bool on, Journal::CommandSource source,
                         std::function<void()> carriedOut) override;
    void setDeviceAddress(const QString &address, Journal::CommandSource source,
                          const CommandReply &reply) override;
    void reloadTimetable(const CommandReply &reply) override;
    void saveTimetable(const QString &fileName, const QString &content,
                       const CommandReply &reply) override;
    QVariantMap health() const override;

private:
    StationCore &m_station;
};
