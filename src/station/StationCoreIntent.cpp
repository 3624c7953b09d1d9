// What should be on air now, and the commands that follow from it. Every
// preset and mono command the station sends comes from comparing the
// device's report with the intent held here, after whatever event: a choice,
// a quarter hour, the device's return, its numbering becoming known, a
// restart of the station or a change of device.
#include "device/PresetNumbering.h"
#include "journal/Journal.h"
#include "platform/SafeFile.h"
#include "schedule/ScheduleFile.h"
#include "schedule/ScheduleRunner.h"
#include "station/StationCore.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTimeZone>

namespace talvoris::station {

namespace {

// A choice by hand that never reached the device is given up after this long
// in manual mode: a device that comes back days later keeps what it runs.
constexpr qint64 WaitingChoiceLimitMs = 15 * 60 * 1000;
// A report of a value commanded this recently is that command's late effect.
constexpr qint64 RecentCommandMs = 10 * 1000;
// A saved choice by hand older than this is not restored at start-up.
constexpr qint64 SavedChoiceLimitMs = 15 * 60 * 1000;

const QString StateFileName = QStringLiteral("on-air.state");

QString hhmm(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm")) : QString();
}

QString slotTime(int slot)
{
    return QTime(slot / 4, slot % 4 * 15).toString(QStringLiteral("HH:mm"));
}

QString monoName(bool mono)
{
    return mono ? QStringLiteral("mono") : QStringLiteral("stereo");
}

} // namespace

int StationCore::intendedPosition() const
{
    if (!m_intendedPreset)
        return -1;
    if (m_intendedPreset->choice.kind == PresetChoice::Kind::ListPosition)
        return m_intendedPreset->choice.value;
    return device::PresetNumbering::presetListIndexFor(m_intendedPreset->value,
                                                       m_factoryPresetCount, m_userPresetOffset);
}

QString StationCore::byText(const QString &who) const
{
    const std::optional<QDateTime> now = m_clock.readLocalTime();
    return now ? who + u' ' + hhmm(*now) : who;
}

QString StationCore::timetableLabel(int slot, bool forJournal) const
{
    const QString file = m_scheduleFileText;
    return forJournal ? QStringLiteral("timetable %1 (%2)").arg(slotTime(slot), file)
                      : QStringLiteral("timetable %1 %2").arg(slotTime(slot), file);
}

void StationCore::resolvePresetIntent()
{
    if (!m_intendedPreset)
        return;
    const PresetChoice &choice = m_intendedPreset->choice;
    switch (choice.kind) {
    case PresetChoice::Kind::DeviceNumber:
        m_intendedPreset->value = choice.value;
        break;
    case PresetChoice::Kind::ListPosition:
        m_intendedPreset->value = device::PresetNumbering::devicePresetNumberFor(
            choice.value, m_factoryPresetCount, m_userPresetOffset);
        break;
    case PresetChoice::Kind::TimetableCode:
        // The number the preset list's change handler would send for the code.
        if (const std::optional<int> position =
                schedule::presetListPositionForCode(choice.value, m_userPresetOffset))
            m_intendedPreset->value = device::PresetNumbering::devicePresetNumberFor(
                *position, m_factoryPresetCount, m_userPresetOffset);
        break;
    }
}

void StationCore::intendPreset(const PresetChoice &choice, IntentOrigin origin, const QString &by,
                               const QString &why, const QString &dropReason)
{
    IntendedPreset next;
    next.choice = choice;
    next.origin = origin;
    next.source =
        origin == IntentOrigin::Timetable ? journal::CommandSource::Timetable : m_commandSource;
    next.by = by;
    next.why = why;
    next.since = m_clock.readLocalTime().value_or(QDateTime());
    next.sinceMonotonicMs = m_clock.monotonicMs();
    std::optional<IntendedPreset> previous = std::exchange(m_intendedPreset, next);
    resolvePresetIntent();
    if (previous && previous->value == m_intendedPreset->value) {
        // The same preset, whoever asks for it now: the same difference with
        // the device, and what became of its command stays.
        m_intendedPreset->waiting = previous->waiting;
        m_intendedPreset->sent = previous->sent;
        m_intendedPreset->sentAgainst = previous->sentAgainst;
        m_intendedPreset->seenOnAir = previous->seenOnAir;
    } else if (previous && previous->waiting) {
        journal::pendingPresetDropped(previous->value, presetEntryFor(previous->value), dropReason);
    }
    if (origin == IntentOrigin::ByHand || (previous && previous->origin == IntentOrigin::ByHand))
        saveIntentState();
}

void StationCore::intendMono(bool mono, IntentOrigin origin, const QString &by, const QString &why,
                             const QString &dropReason)
{
    IntendedMono next;
    next.value = mono;
    next.origin = origin;
    next.source =
        origin == IntentOrigin::Timetable ? journal::CommandSource::Timetable : m_commandSource;
    next.by = by;
    next.why = why;
    next.since = m_clock.readLocalTime().value_or(QDateTime());
    next.sinceMonotonicMs = m_clock.monotonicMs();
    std::optional<IntendedMono> previous = std::exchange(m_intendedMono, next);
    if (previous && previous->value == mono) {
        m_intendedMono->waiting = previous->waiting;
        m_intendedMono->sent = previous->sent;
        m_intendedMono->sentAgainst = previous->sentAgainst;
        m_intendedMono->seenOnAir = previous->seenOnAir;
    } else if (previous && previous->waiting) {
        journal::pendingMonoDropped(previous->value, dropReason);
    }
    if (origin == IntentOrigin::ByHand || (previous && previous->origin == IntentOrigin::ByHand))
        saveIntentState();
}

void StationCore::intendByHand(std::optional<PresetChoice> preset, std::optional<bool> mono)
{
    const QString who = journal::sourceName(m_commandSource);
    const QString reason = QStringLiteral("another choice by ") + who;
    if (preset) {
        intendPreset(*preset, IntentOrigin::ByHand, byText(who), who, reason);
        // Asked for again by a person: a device that does not run it gets it,
        // also when an earlier command for it was not taken.
        m_intendedPreset->sent = false;
        m_intendedPreset->sentAgainst.reset();
    }
    if (mono) {
        intendMono(*mono, IntentOrigin::ByHand, byText(who), who, reason);
        m_intendedMono->sent = false;
        m_intendedMono->sentAgainst.reset();
    }
}

void StationCore::forgetPresetIntent(const QString &dropReason)
{
    if (!m_intendedPreset)
        return;
    const IntendedPreset previous = *std::exchange(m_intendedPreset, std::nullopt);
    if (previous.waiting)
        journal::pendingPresetDropped(previous.value, presetEntryFor(previous.value), dropReason);
    if (previous.origin == IntentOrigin::ByHand)
        saveIntentState();
    // What the device runs stands from now on.
    if (m_deviceReachable && m_statusPresetNumber >= 0)
        observePresetReport(m_statusPresetNumber, false);
}

void StationCore::forgetMonoIntent(const QString &dropReason)
{
    if (!m_intendedMono)
        return;
    const IntendedMono previous = *std::exchange(m_intendedMono, std::nullopt);
    if (previous.waiting)
        journal::pendingMonoDropped(previous.value, dropReason);
    if (previous.origin == IntentOrigin::ByHand)
        saveIntentState();
    if (m_deviceReachable && m_monoReportFresh && m_deviceMono)
        observeMonoReport(*m_deviceMono, false);
}

void StationCore::intendTimetableSlot(const QDateTime &now, int slot)
{
    const QString drop = QStringLiteral("timetable ") + slotTime(slot);
    // The runner speaks a moment after the quarter hour began: a choice made
    // or a change seen on the device since then came after the slot's word
    // and stands until the timetable next sets its kind.
    QDateTime slotStart = now;
    slotStart.setTime(QTime(slot / 4, (slot % 4) * 15));
    const auto cameAfterTheSlot = [&](const auto &intended) {
        return intended && intended->origin != IntentOrigin::Timetable &&
               intended->since.isValid() && slotStart.isValid() && intended->since >= slotStart;
    };
    const int code =
        cameAfterTheSlot(m_intendedPreset) ? -1 : schedule::carriedPresetCode(m_schedule, slot);
    // A code that names no preset applies nothing: the intent stays.
    if (code >= 0 && code <= 47) {
        intendPreset({PresetChoice::Kind::TimetableCode, code}, IntentOrigin::Timetable,
                     timetableLabel(slot, false), timetableLabel(slot, true), drop);
        m_selectedPosition = intendedPosition(); // the list shows the timetable's choice
    }
    const int monoCode = cameAfterTheSlot(m_intendedMono) ? -1 : m_schedule[slot].mono;
    if (monoCode == 0 || monoCode == 1) {
        intendMono(monoCode == 1, IntentOrigin::Timetable, timetableLabel(slot, false),
                   timetableLabel(slot, true), drop);
        m_monoOn = monoCode == 1; // the switch shows the timetable's choice
    }
}

void StationCore::intendTimetableInForce(const QDateTime &now, const QString &dropReason,
                                         bool keepChoicesByHand)
{
    const int slot = schedule::scheduleSlotOf(now.time());
    const auto holds = [&](const auto &intended, bool mono) {
        return keepChoicesByHand && intended && intended->origin == IntentOrigin::ByHand &&
               choiceStillHolds(intended->since, mono, now);
    };
    const bool keepPreset = holds(m_intendedPreset, false);
    const bool keepMono = holds(m_intendedMono, true);
    const int code = keepPreset ? -1 : schedule::carriedPresetCode(m_schedule, slot);
    // A code that names no preset, or none so far today, leaves the intent
    // as it was.
    if (code >= 0 && code <= 47) {
        intendPreset({PresetChoice::Kind::TimetableCode, code}, IntentOrigin::Timetable,
                     timetableLabel(slot, false), timetableLabel(slot, true), dropReason);
        m_selectedPosition = intendedPosition();
    }
    // The last mono code of the day so far is in force; before the day's
    // first one the mono intent stays (the device's mode, when nothing was
    // chosen).
    int monoSlot = -1;
    for (int k = slot; k >= 0 && monoSlot < 0 && !keepMono; --k)
        if (m_schedule[k].mono == 0 || m_schedule[k].mono == 1)
            monoSlot = k;
    if (monoSlot >= 0) {
        intendMono(m_schedule[monoSlot].mono == 1, IntentOrigin::Timetable,
                   timetableLabel(monoSlot, false), timetableLabel(monoSlot, true), dropReason);
        m_monoOn = m_intendedMono->value;
    }
}

void StationCore::expireWaitingChoices()
{
    const qint64 now = m_clock.monotonicMs();
    const QString reason = QStringLiteral("not sent within 15 minutes");
    if (m_intendedPreset && m_intendedPreset->waiting &&
        now - m_intendedPreset->sinceMonotonicMs >= WaitingChoiceLimitMs)
        forgetPresetIntent(reason);
    if (m_intendedMono && m_intendedMono->waiting &&
        now - m_intendedMono->sinceMonotonicMs >= WaitingChoiceLimitMs)
        forgetMonoIntent(reason);
}

void StationCore::noteCommandSentWhole(bool mono, int value)
{
    // Only the last moments count: the list never grows with a long run.
    const qint64 now = m_clock.monotonicMs();
    m_recentCommands.removeIf([now](const RecentCommand &command) {
        return now - command.monotonicMs >= RecentCommandMs;
    });
    m_recentCommands.append({mono, value, now});
}

bool StationCore::recentlyCommanded(bool mono, int value) const
{
    const qint64 now = m_clock.monotonicMs();
    for (const RecentCommand &command : m_recentCommands)
        if (command.mono == mono && command.value == value &&
            now - command.monotonicMs < RecentCommandMs)
            return true;
    return false;
}

void StationCore::observePresetReport(int number, bool watched)
{
    // A number the device cannot run says nothing of what it should run.
    if (number < 0 || number > 47)
        return;
    if (!m_intendedPreset) {
        intendPreset({PresetChoice::Kind::DeviceNumber, number}, IntentOrigin::Device,
                     byText(QStringLiteral("device")), QStringLiteral("device"), {});
        m_intendedPreset->seenOnAir = true;
        return;
    }
    IntendedPreset &intended = *m_intendedPreset;
    if (number == intended.value) {
        // On air as intended: a later difference is a new one.
        intended.seenOnAir = true;
        intended.waiting = false;
        intended.sent = false;
        intended.sentAgainst.reset();
        return;
    }
    if (intended.sent && !intended.sentAgainst)
        intended.sentAgainst = number; // the first report after a command sent blind
    // A change the station watched happen, and did not cause, is the device's
    // own: it is not fought.
    if (watched && !recentlyCommanded(false, number)) {
        journal::deviceSwitchedPreset(number, presetEntryFor(number));
        intendPreset({PresetChoice::Kind::DeviceNumber, number}, IntentOrigin::Device,
                     byText(QStringLiteral("device")), QStringLiteral("device"),
                     QStringLiteral("device switched to preset %1 by itself").arg(number));
        m_intendedPreset->seenOnAir = true;
        // The station's choice is the device's now: the list shows it.
        m_selectedPosition = intendedPosition();
    }
}

void StationCore::observeMonoReport(bool mono, bool watched)
{
    if (!m_intendedMono) {
        intendMono(mono, IntentOrigin::Device, byText(QStringLiteral("device")),
                   QStringLiteral("device"), {});
        m_intendedMono->seenOnAir = true;
        return;
    }
    IntendedMono &intended = *m_intendedMono;
    if (mono == intended.value) {
        intended.seenOnAir = true;
        intended.waiting = false;
        intended.sent = false;
        intended.sentAgainst.reset();
        return;
    }
    if (intended.sent && !intended.sentAgainst)
        intended.sentAgainst = mono;
    if (watched && !recentlyCommanded(true, mono)) {
        journal::deviceSwitchedMono(mono);
        intendMono(mono, IntentOrigin::Device, byText(QStringLiteral("device")),
                   QStringLiteral("device"),
                   QStringLiteral("device switched to %1 by itself").arg(monoName(mono)));
        m_intendedMono->seenOnAir = true;
    }
}

void StationCore::reconcile(bool cameBack)
{
    reconcilePreset(cameBack);
    reconcileMono(cameBack);
}

std::optional<device::DeviceRecovery::Outcome> StationCore::reconcilePreset(bool cameBack)
{
    // Timetable codes and list positions are read in the device's own
    // numbering: nothing goes out before it is known.
    if (!m_intendedPreset || deviceAddress().isEmpty() || !m_recovery.numberingKnown())
        return std::nullopt;
    const IntendedPreset intended = *m_intendedPreset;
    std::optional<int> report;
    if (m_deviceReachable)
        report =
            m_presetTakenSinceReport
                ? m_presetTakenSinceReport
                : (m_statusPresetNumber >= 0 ? std::optional(m_statusPresetNumber) : std::nullopt);
    if (report) {
        if (*report == intended.value)
            return std::nullopt;
        if (intended.sent && (!intended.sentAgainst || intended.sentAgainst == report))
            return std::nullopt;
    } else if (intended.sent || intended.waiting || intended.seenOnAir) {
        // Nothing known of what the device runs (it is away, or its report
        // could not be read): a new intent is tried once; what waits, or what
        // the device ran when last seen, is compared at its next report.
        return std::nullopt;
    }
    QString why = intended.why;
    journal::CommandSource source = intended.source;
    if (cameBack && !intended.waiting && report) {
        why = QStringLiteral("restored after the device came back running preset %1").arg(*report);
        source = journal::CommandSource::AfterOutage;
    }
    const device::DeviceRecovery::Outcome outcome = sendPresetCommand(intended.value, source, why);
    if (m_intendedPreset) {
        const bool unreached = outcome.delivery == device::DeviceRecovery::Delivery::Unreached;
        m_intendedPreset->waiting = unreached;
        m_intendedPreset->sent = !unreached;
        // A refusal leaves the device as it was; after any other answer its
        // next report shows what it runs.
        m_intendedPreset->sentAgainst =
            outcome.delivery == device::DeviceRecovery::Delivery::Answered ? report : std::nullopt;
        if (outcome.delivery == device::DeviceRecovery::Delivery::Delivered) {
            m_presetTakenSinceReport = intended.value;
            m_lastReportedPreset = intended.value;
        }
    }
    return outcome;
}

std::optional<device::DeviceRecovery::Outcome> StationCore::reconcileMono(bool cameBack)
{
    // Nothing goes to a device before its first answers were read, so that
    // the preset goes first and a device already running the mode hears nothing.
    if (!m_intendedMono || deviceAddress().isEmpty() || !m_recovery.numberingKnown())
        return std::nullopt;
    // The output mode is read at once where it is not known since the
    // device's last return, so that a device already running it hears nothing.
    if (m_deviceReachable && !m_monoReportFresh)
        pollOutputMode();
    if (!m_intendedMono)
        return std::nullopt;
    const IntendedMono intended = *m_intendedMono;
    std::optional<bool> report;
    if (m_deviceReachable) {
        if (m_monoTakenSinceReport)
            report = *m_monoTakenSinceReport;
        else if (m_monoReportFresh && m_deviceMono)
            report = *m_deviceMono;
    }
    if (report) {
        if (*report == intended.value)
            return std::nullopt;
        if (intended.sent && (!intended.sentAgainst || intended.sentAgainst == report))
            return std::nullopt;
    } else if (intended.sent || intended.waiting || intended.seenOnAir) {
        return std::nullopt;
    }
    QString why = intended.why;
    journal::CommandSource source = intended.source;
    if (cameBack && !intended.waiting && report) {
        why = QStringLiteral("restored after the device came back running ") + monoName(*report);
        source = journal::CommandSource::AfterOutage;
    }
    const device::DeviceRecovery::Outcome outcome = sendMonoCommand(intended.value, source, why);
    if (m_intendedMono) {
        const bool unreached = outcome.delivery == device::DeviceRecovery::Delivery::Unreached;
        m_intendedMono->waiting = unreached;
        m_intendedMono->sent = !unreached;
        m_intendedMono->sentAgainst =
            outcome.delivery == device::DeviceRecovery::Delivery::Answered ? report : std::nullopt;
        if (outcome.delivery == device::DeviceRecovery::Delivery::Delivered) {
            m_monoOn = intended.value; // what the device now runs, without another command
            m_monoTakenSinceReport = intended.value;
            m_lastReportedMono = intended.value;
        }
    }
    return outcome;
}

void StationCore::lostSightOfTheDevice()
{
    // A command whose effect was not seen before the device went away is
    // compared afresh when it answers again: one that came back running
    // something else gets what it should run.
    if (m_intendedPreset && m_intendedPreset->sent && !m_intendedPreset->sentAgainst)
        m_intendedPreset->sent = false;
    if (m_intendedMono && m_intendedMono->sent && !m_intendedMono->sentAgainst)
        m_intendedMono->sent = false;
}

bool StationCore::onAirAsIntended() const
{
    // The device's last report, also while it is away: monitoring tells a
    // silent device from one running the wrong preset.
    if (m_intendedPreset && m_lastReportedPreset != m_intendedPreset->value)
        return false;
    if (m_intendedMono && m_lastReportedMono != m_intendedMono->value)
        return false;
    return m_intendedPreset || m_intendedMono;
}

bool StationCore::choiceStillHolds(const QDateTime &since, bool mono, const QDateTime &now) const
{
    // A choice by hand holds while it is recent and, in schedule mode, the
    // timetable has not set its kind since.
    if (!since.isValid() || since > now || since.msecsTo(now) > SavedChoiceLimitMs)
        return false;
    if (m_mode != WorkMode::Schedule)
        return true;
    if (since.date() != now.date())
        return false;
    const int slot = schedule::scheduleSlotOf(now.time());
    const int sinceSlot = schedule::scheduleSlotOf(since.time());
    if (!mono)
        return sinceSlot == slot;
    for (int k = sinceSlot + 1; k <= slot; ++k)
        if (m_schedule[k].mono == 0 || m_schedule[k].mono == 1)
            return false;
    return true;
}

// --- the state file ---

QString StationCore::intentStateFile() const
{
    const QString journal = journal::path();
    if (journal.isEmpty())
        return QString();
    return QFileInfo(journal).absolutePath() + u'/' + StateFileName;
}

void StationCore::saveIntentState()
{
    const QString path = intentStateFile();
    if (path.isEmpty())
        return;
    QStringList lines{QStringLiteral("[OnAir]"), QStringLiteral("device=") + m_deviceAddress};
    if (m_intendedPreset && m_intendedPreset->origin == IntentOrigin::ByHand) {
        const IntendedPreset &p = *m_intendedPreset;
        lines << QStringLiteral("preset=%1").arg(p.value)
              << QStringLiteral("preset.position=%1")
                     .arg(p.choice.kind == PresetChoice::Kind::ListPosition ? p.choice.value : -1)
              << QStringLiteral("preset.by=") + p.by << QStringLiteral("preset.why=") + p.why
              << QStringLiteral("preset.since=%1").arg(p.since.toMSecsSinceEpoch());
    }
    if (m_intendedMono && m_intendedMono->origin == IntentOrigin::ByHand) {
        const IntendedMono &m = *m_intendedMono;
        lines << QStringLiteral("mono=%1").arg(m.value ? 1 : 0) << QStringLiteral("mono.by=") + m.by
              << QStringLiteral("mono.why=") + m.why
              << QStringLiteral("mono.since=%1").arg(m.since.toMSecsSinceEpoch());
    }
    QString error;
    if (!platform::SafeFile::replaceContents(path, (lines.join(u'\n') + u'\n').toUtf8(), &error))
        journal::settingsWriteFailed(path, error);
}

void StationCore::restoreIntentState(const QDateTime &now)
{
    const QString path = intentStateFile();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QFile file(path);
    QHash<QString, QString> values;
    if (platform::SafeFile::openForReading(file, path) && file.size() < 64 * 1024) {
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (const QByteArray &line : lines) {
            const int equals = line.indexOf('=');
            if (equals > 0)
                values.insert(QString::fromUtf8(line.left(equals)),
                              QString::fromUtf8(line.mid(equals + 1)));
        }
    }
    if (!values.contains(QStringLiteral("device"))) {
        journal::onAirStateIgnored(path, QStringLiteral("unreadable"));
        return;
    }
    if (values.value(QStringLiteral("device")) != m_deviceAddress) {
        journal::onAirStateIgnored(path, QStringLiteral("another device"));
        return;
    }
    const auto sinceOf = [&](const QString &key) {
        bool ok = false;
        const qint64 ms = values.value(key + QStringLiteral(".since")).toLongLong(&ok);
        return ok ? QDateTime::fromMSecsSinceEpoch(ms, now.timeZone()) : QDateTime();
    };
    const auto inForce = [&](const QDateTime &since, bool monoKind) {
        return choiceStillHolds(since, monoKind, now);
    };
    bool restored = false;
    bool stale = false;
    if (values.contains(QStringLiteral("preset"))) {
        const QDateTime since = sinceOf(QStringLiteral("preset"));
        bool ok = false;
        const int number = values.value(QStringLiteral("preset")).toInt(&ok);
        const int position = values.value(QStringLiteral("preset.position")).toInt();
        if (ok && inForce(since, false)) {
            const PresetChoice choice =
                position >= 0 ? PresetChoice{PresetChoice::Kind::ListPosition, position}
                              : PresetChoice{PresetChoice::Kind::DeviceNumber, number};
            intendPreset(choice, IntentOrigin::ByHand, values.value(QStringLiteral("preset.by")),
                         values.value(QStringLiteral("preset.why")), QStringLiteral("restart"));
            m_intendedPreset->since = since;
            restored = true;
        } else {
            stale = true;
        }
    }
    if (values.contains(QStringLiteral("mono"))) {
        const QDateTime since = sinceOf(QStringLiteral("mono"));
        if (inForce(since, true)) {
            intendMono(values.value(QStringLiteral("mono")) == QLatin1String("1"),
                       IntentOrigin::ByHand, values.value(QStringLiteral("mono.by")),
                       values.value(QStringLiteral("mono.why")), QStringLiteral("restart"));
            m_intendedMono->since = since;
            restored = true;
        } else {
            stale = true;
        }
    }
    if (stale && !restored)
        journal::onAirStateIgnored(path, QStringLiteral("too old"));
}

} // namespace talvoris::station
