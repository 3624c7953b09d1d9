#pragma once

#include "control/ControlState.h"
#include "platform/Clock.h"

#include <QString>

#include <optional>

namespace talvoris::ui {

// One desktop notification as the operator reads it.
struct DesktopNotice
{
    enum class Kind { DeviceSilent, DeviceAnswersAgain, ScheduledCommandNotTaken };
    Kind kind = Kind::DeviceSilent;
    QString summary;
    QString body;
    // Shown until dismissed where the notification service honours it.
    bool urgent = false;
};

// When the window program tells the desktop something: the device has not
// answered for a minute, it answers again after such a notice, or the
// timetable's command was not taken. Nothing here knows of the bus or of
// widgets: the window hands in what its station shows, the time is read
// from the clock given, and a notice comes back when one is due.
class DesktopNoticeRules
{
public:
    // How long the device may stay silent before the desktop is told.
    static constexpr qint64 SilenceNoticeMs = 60 * 1000;

    static inline const QString DeviceSilentSummary = QStringLiteral("Device not answering");
    static inline const QString DeviceAnswersSummary = QStringLiteral("Device answers again");
    static inline const QString NotTakenSummary = QStringLiteral("Scheduled command not taken");

    // Whether `state` says the device did not answer its last status request
    // (the read-out shows "Device not found."); before the first request
    // nothing is known and it is not.
    static bool deviceSilent(const control::ControlSnapshot &state);

    // "45 s", "65 s", "2 min 5 s", "3 h 0 min".
    static QString durationText(qint64 ms);

    // Silence is measured on `clock`'s monotonic count; the clock must
    // outlive the rules.
    explicit DesktopNoticeRules(const platform::Clock &clock);

    // The station's state after a change; `available` false while it cannot
    // be reached at all (a service that stopped), when its state is stale and
    // no silence is counted.
    std::optional<DesktopNotice> stateChanged(const control::ControlSnapshot &state,
                                              bool available);
    // Time went by: the silence notice when it is due.
    std::optional<DesktopNotice> timePassed();
    // The timetable's preset (or mono) command was not taken by the device.
    std::optional<DesktopNotice> scheduledCommandNotTaken(bool mono);

    // Milliseconds until timePassed() may have a notice; nothing while none waits.
    std::optional<qint64> msUntilDue() const;

private:
    qint64 now() const { return m_clock.monotonicMs(); }

    const platform::Clock &m_clock;
    bool m_available = true;
    QString m_address;
    // Since the first sight of the device not answering, until it answers.
    std::optional<qint64> m_silentSince;
    // The silence was notified; its answer is notified once, when it comes.
    bool m_silenceNotified = false;
};

} // namespace talvoris::ui
