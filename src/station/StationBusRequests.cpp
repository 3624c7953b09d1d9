/*
 * Turns commands from the bus into closures run through StationCore::onStationThread, which answer
 * the caller once the work is done. A closure may run after the method that queued it has
 * returned, so arguments and reply are captured by value. An address or a timetable is checked
 * before queuing, and a refused one never reaches the station. Health queues nothing and returns
 * its reading directly.
 */
#include "station/StationBusRequests.h"

#include "device/DeviceAddress.h"
#include "schedule/ScheduleFile.h"
#include "station/StationCore.h"
#include "station/StationMonitoring.h"

namespace talvoris::station {

StationBusRequests::StationBusRequests(StationCore &station) : m_station(station) {}

void StationBusRequests::selectPresetFromMessage(qint64 lParam, journal::CommandSource source,
                                                 const control::CommandReply &reply)
{
    m_station.onStationThread([this, lParam, source, reply] {
        // Only the low 32 bits count, read as signed: 4294967295 becomes -1, which clears the
        // choice. The answer is taken whatever the device did.
        m_station.selectPresetFromMessage(lParam, source);
        reply.answer(control::CommandAnswer::taken());
    });
}

void StationBusRequests::selectPreset(qint64 position, journal::CommandSource source,
                                      const control::CommandReply &reply)
{
    m_station.onStationThread([this, position, source, reply] {
        reply.answer(m_station.selectPresetOnRequest(position, source));
    });
}

void StationBusRequests::setMono(bool on, journal::CommandSource source,
                                 const control::CommandReply &reply)
{
    m_station.onStationThread(
        [this, on, source, reply] { reply.answer(m_station.setMonoOnRequest(on, source)); });
}

void StationBusRequests::setScheduleMode(bool on, journal::CommandSource source,
                                         std::function<void()> carriedOut)
{
    m_station.onStationThread([this, on, source, carriedOut = std::move(carriedOut)] {
        m_station.setScheduleModeOnRequest(on, source);
        // Runs after the switch has returned, so the caller is not told early.
        carriedOut();
    });
}

void StationBusRequests::setDeviceAddress(const QString &address, journal::CommandSource source,
                                          const control::CommandReply &reply)
{
    const QString refusal = device::DeviceAddress::refusal(address);
    if (!refusal.isEmpty()) {
        reply.answer(control::CommandAnswer::invalid(refusal));
        return;
    }
    m_station.onStationThread([this, address, source, reply] {
        // The new device's presets are read before this returns, so the answer waits for that;
        // taken does not mean the device replied.
        m_station.runRequest(source, [&] { m_station.setDeviceAddress(address); });
        reply.answer(control::CommandAnswer::taken());
    });
}

void StationBusRequests::reloadTimetable(const control::CommandReply &reply)
{
    m_station.onStationThread([this, reply] {
        m_station.runRequest(journal::CommandSource::Bus, [&] { m_station.reloadTimetable(); });
        reply.answer(control::CommandAnswer::taken());
    });
}

void StationBusRequests::saveTimetable(const QString &fileName, const QString &content,
                                       const control::CommandReply &reply)
{
    // Only what may be too long is converted, however long the text.
    const QByteArray bytes = content.left(schedule::MaxScheduleFileBytes + 1).toUtf8();
    QString refusal;
    // Needs no station state, so it can run here. A text cut above still exceeds the limit, as
    // each UTF-16 unit left gives at least one byte.
    const std::optional<schedule::ScheduleTable> table =
        StationCore::checkedTimetable(fileName, bytes, &refusal);
    if (!table) {
        reply.answer(control::CommandAnswer::invalid(refusal));
        return;
    }
    // The closure holds its own copy of the checked table, so the text is not parsed again.
    m_station.onStationThread([this, fileName, table = *table, reply] {
        const QString error = m_station.storeCheckedTimetable(fileName, table);
        reply.answer(error.isEmpty() ? control::CommandAnswer::taken()
                                     : control::CommandAnswer::failed(error));
    });
}

// Gives an empty map while the station has no monitoring.
QVariantMap StationBusRequests::health() const
{
    // StationHealth is thread-safe: read on the bus's thread, as the
    // station may be inside a device request for seconds.
    return m_station.m_monitoring ? m_station.m_monitoring->health().busAnswer() : QVariantMap();
}

} // namespace talvoris::station
