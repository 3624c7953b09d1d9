#include "ui/DesktopNoticeRules.h"

namespace talvoris::ui {

bool DesktopNoticeRules::deviceSilent(const control::ControlSnapshot &state)
{
    return state.reachability == control::Reachability::NotFound;
}

QString DesktopNoticeRules::durationText(qint64 ms)
{
    const qint64 seconds = qMax<qint64>(0, ms / 1000);
    // Seconds up to two minutes: "not answered for 60 s" reads as the rule.
    if (seconds < 120)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg((seconds % 3600) / 60);
}

DesktopNoticeRules::DesktopNoticeRules(const platform::Clock &clock) : m_clock(clock) {}

std::optional<DesktopNotice> DesktopNoticeRules::stateChanged(const control::ControlSnapshot &state,
                                                              bool available)
{
    m_available = available;
    if (!available) {
        // Nobody asks the device meanwhile: a silence is counted again from
        // the state seen when the station is back.
        m_silentSince.reset();
        return std::nullopt;
    }
    if (state.deviceAddress != m_address) {
        // Another device: what was counted for the one before says nothing of it.
        m_address = state.deviceAddress;
        m_silentSince.reset();
        m_silenceNotified = false;
    }
    if (deviceSilent(state)) {
        if (!m_silentSince)
            m_silentSince = now();
        return timePassed();
    }
    if (!state.deviceReachable)
        return std::nullopt; // not asked yet: nothing is known
    const std::optional<qint64> since = m_silentSince;
    m_silentSince.reset();
    if (!m_silenceNotified)
        return std::nullopt;
    m_silenceNotified = false;
    DesktopNotice notice;
    notice.kind = DesktopNotice::Kind::DeviceAnswersAgain;
    notice.summary = DeviceAnswersSummary;
    notice.body = since ? QStringLiteral("%1 answers again after %2 without an answer.")
                              .arg(m_address, durationText(now() - *since))
                        : QStringLiteral("%1 answers again.").arg(m_address);
    return notice;
}

std::optional<DesktopNotice> DesktopNoticeRules::timePassed()
{
    const std::optional<qint64> wait = msUntilDue();
    if (!wait || *wait > 0)
        return std::nullopt;
    m_silenceNotified = true;
    DesktopNotice notice;
    notice.kind = DesktopNotice::Kind::DeviceSilent;
    notice.summary = DeviceSilentSummary;
    notice.body = QStringLiteral("%1 has not answered for %2.")
                      .arg(m_address, durationText(now() - *m_silentSince));
    notice.urgent = true;
    return notice;
}

std::optional<DesktopNotice> DesktopNoticeRules::scheduledCommandNotTaken(bool mono)
{
    // While the silence notice stands, a command the silent device could
    // not take tells nothing new, and would hide that notice.
    if (m_silenceNotified)
        return std::nullopt;
    DesktopNotice notice;
    notice.kind = DesktopNotice::Kind::ScheduledCommandNotTaken;
    notice.summary = NotTakenSummary;
    notice.body = QStringLiteral("%1 did not take the timetable's %2 command; "
                                 "talvoris --journal tells why.")
                      .arg(m_address.isEmpty() ? QStringLiteral("The device") : m_address,
                           mono ? QStringLiteral("output mode") : QStringLiteral("preset"));
    notice.urgent = true;
    return notice;
}

std::optional<qint64> DesktopNoticeRules::msUntilDue() const
{
    if (!m_available || !m_silentSince || m_silenceNotified)
        return std::nullopt;
    return qMax<qint64>(0, *m_silentSince + SilenceNoticeMs - now());
}

} // namespace talvoris::ui
