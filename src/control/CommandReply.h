#pragma once

#include "control/CommandAnswer.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <memory>

namespace talvoris::control {

// The reply a bus caller waits for, sent once the station has decided what
// became of the request, from whichever thread decided it. The caller's
// reply is delayed, never the event loop that took the call. Copies share
// one reply: the first answer is sent, later ones are ignored, and a request
// that is never answered gets "the command was not carried out" when the
// last copy goes, so that no caller waits for its time-out.
class CommandReply
{
public:
    // Answers no one: a request that did not come over the bus.
    CommandReply() = default;
    // Delays the reply to `call`. A Control method's reply (`answersCommand`)
    // says what became of the command; the older message's is plain.
    CommandReply(const QDBusConnection &bus, const QDBusMessage &call, bool answersCommand);

    // Whether the caller is told what became of the command.
    bool answersCommand() const;
    void answer(const CommandAnswer &answer) const;

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

} // namespace talvoris::control
