#pragma once

#include "control/CommandReply.h"
#include "journal/JournalEvents.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace talvoris::control {

// What the bus services ask of the station they offer, and all they know of
// it: each bus method calls one of these and answers with what it gives.
//
// The calls come on the bus service's thread and must return at once: the
// station decides on its own thread. A request whose caller waits for the
// outcome carries the caller's delayed reply (CommandReply), answered once
// the station has decided, from whichever thread decided it. Implementations
// catch their own errors (runGuarded): nothing may escape into Qt's bus
// dispatch.
class StationRequests
{
public:
    virtual ~StationRequests() = default;

    // The old preset-selection message: lParam whole (the station reads its
    // low 32 bits, signed, as the list position). `reply` is plain, once the
    // command was sent.
    virtual void selectPresetFromMessage(qint64 lParam, journal::CommandSource source,
                                         const CommandReply &reply) = 0;
    // SelectPreset and SetMono: `reply` says whether the device took the command.
    virtual void selectPreset(qint64 position, journal::CommandSource source,
                              const CommandReply &reply) = 0;
    virtual void setMono(bool on, journal::CommandSource source, const CommandReply &reply) = 0;
    // SetScheduleMode, replied to by the bus service at once; `carriedOut`
    // is called, on any thread, once the station has carried it out and
    // published the state it left.
    virtual void setScheduleMode(bool on, journal::CommandSource source,
                                 std::function<void()> carriedOut) = 0;
    // An address that is no host and port is refused at once (InvalidArgs).
    virtual void setDeviceAddress(const QString &address, journal::CommandSource source,
                                  const CommandReply &reply) = 0;
    virtual void reloadTimetable(const CommandReply &reply) = 0;
    // A name or content that is no timetable's is refused at once.
    virtual void saveTimetable(const QString &fileName, const QString &content,
                               const CommandReply &reply) = 0;
    // Health: measured now, on the calling thread (StationHealth's keys).
    virtual QVariantMap health() const = 0;
};

} // namespace talvoris::control
