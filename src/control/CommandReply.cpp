/*
 * Holds a bus call open until some thread has its outcome, then sends one reply for it. Copies of
 * a handle share one Pending, whose atomic flag lets the first answer through and whose destructor
 * answers if none came.
 */
#include "control/CommandReply.h"

#include "control/ControlState.h"

#include <atomic>

namespace talvoris::control {

struct CommandReply::Pending
{
    Pending(const QDBusConnection &bus, const QDBusMessage &call, bool answersCommand)
        : bus(bus), call(call), answersCommand(answersCommand)
    {
    }
    ~Pending() { send(CommandAnswer{}); }
    Pending(const Pending &) = delete;
    Pending &operator=(const Pending &) = delete;

    void send(const CommandAnswer &answer)
    {
        // Test and set in one step, so two threads answering at once cannot both send.
        if (sent.exchange(true))
            return;
        // With answersCommand false, even a Failed answer, or none at all, ends in the plain empty
        // reply.
        if (!answersCommand || answer.kind == CommandAnswer::Kind::Taken) {
            bus.send(call.createReply());
            return;
        }
        QString name = ControlBus::NotTakenError;
        if (answer.kind == CommandAnswer::Kind::InvalidArgument)
            name = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        else if (answer.kind == CommandAnswer::Kind::Failed)
            name = QStringLiteral("org.freedesktop.DBus.Error.Failed");
        bus.send(call.createErrorReply(name, answer.text));
    }

    QDBusConnection bus;
    QDBusMessage call;
    bool answersCommand;
    std::atomic<bool> sent{false};
};

CommandReply::CommandReply(const QDBusConnection &bus, const QDBusMessage &call,
                           bool answersCommand)
{
    // Without this, Qt D-Bus would reply by itself as soon as the called slot returns.
    call.setDelayedReply(true);
    m_pending = std::make_shared<Pending>(bus, call, answersCommand);
}

bool CommandReply::answersCommand() const
{
    return m_pending && m_pending->answersCommand;
}

void CommandReply::answer(const CommandAnswer &answer) const
{
    if (m_pending)
        m_pending->send(answer);
}

} // namespace talvoris::control
