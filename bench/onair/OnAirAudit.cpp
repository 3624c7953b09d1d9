/*
 * Compares the commands that reach the devices, and what the devices run, with the oracle's
 * intents, and collects counts and violations. commandReached() files each command under device,
 * kind, value, intent generation and epoch; check() builds the same key to tell whether a wrong
 * state ever had its command. A missed command is provisional: it waits in m_missed and is
 * withdrawn if the command still arrives, so counts() and violations() add that map only when
 * asked.
 */
#include "OnAirAudit.h"

namespace {

QString kindText(OnAirOracle::Kind kind, int value)
{
    if (kind == OnAirOracle::Mono)
        return value ? QStringLiteral("mono") : QStringLiteral("stereo");
    return QStringLiteral("preset %1").arg(value);
}

QString intentText(const OnAirOracle::Intent &intent, OnAirOracle::Kind kind)
{
    return intent.value
               ? kindText(kind, *intent.value) + QStringLiteral(" (") + intent.by + QLatin1Char(')')
               : QStringLiteral("none");
}

} // namespace

void OnAirAudit::commandReached(int device, OnAirOracle::Kind kind, int value, quint64 epoch,
                                const OnAirOracle &oracle, bool current, bool numberingKnown,
                                qint64 monotonicMs, const QString &clockText, qint64 utcMs)
{
    (void)utcMs;
    ++m_counts.commands;
    const OnAirOracle::Intent &intent = oracle.intent(kind);
    const QString what =
        kindText(kind, value) + QStringLiteral(" at device ") + QChar('A' + device);
    // Such a command still goes through the repeat check below, so one command can add two
    // violations.
    if (!current || !numberingKnown) {
        ++m_counts.misdirectedCommands;
        m_violations.push_back(
            {QStringLiteral("misdirected command"), monotonicMs, clockText,
             what + (current ? QStringLiteral(" before its numbering was read")
                             : QStringLiteral(", which is not the station's device"))});
    }
    // The same value sent again under a new intent generation or a new epoch has a different key
    // and is no repeat.
    const Key key{device, int(kind), value, intent.generation, epoch};
    if (!m_sentWhole.insert(key).second) {
        ++m_counts.repeatedCommands;
        m_violations.push_back(
            {QStringLiteral("repeated command"), monotonicMs, clockText,
             what + QStringLiteral(" again; intent ") + intentText(intent, kind)});
    }
    m_missed.erase(key);
}

// running is indexed by kind, so Preset and Mono must stay 0 and 1.
void OnAirAudit::check(int device, const std::array<int, 2> &running, quint64 epoch,
                       const OnAirOracle &oracle, qint64 monotonicMs, const QString &clockText,
                       qint64 utcMs)
{
    ++m_counts.checks;
    for (OnAirOracle::Kind kind : {OnAirOracle::Preset, OnAirOracle::Mono}) {
        const OnAirOracle::Intent &intent = oracle.intent(kind);
        if (!intent.value || *intent.value == running[kind])
            continue;
        const QString text = QStringLiteral("device %1 runs %2; intent %3")
                                 .arg(QChar('A' + device))
                                 .arg(kindText(kind, running[kind]), intentText(intent, kind));
        // Whole quarters of 900000 ms: 1799999 gives 1 and 1800000 gives 2. The set holds the
        // quarter alone, so several devices or kinds wrong within it count once, and only the
        // first is described.
        const qint64 quarter = utcMs / (15 * 60 * 1000);
        if (m_wrongQuarters.insert(quarter).second)
            m_violations.push_back(
                {QStringLiteral("wrong quarter hour"), monotonicMs, clockText, text});
        const Key key{device, int(kind), *intent.value, intent.generation, epoch};
        // Entered once per key, which keeps the time the lack was first seen.
        if (!m_sentWhole.count(key) && !m_missed.count(key))
            m_missed[key] = {QStringLiteral("missed command"), monotonicMs, clockText,
                             text + QStringLiteral(", never sent")};
    }
}

OnAirCounts OnAirAudit::counts() const
{
    OnAirCounts counts = m_counts;
    counts.wrongQuarterHours = int(m_wrongQuarters.size());
    counts.missedCommands = int(m_missed.size());
    return counts;
}

std::vector<OnAirViolation> OnAirAudit::violations() const
{
    std::vector<OnAirViolation> all = m_violations;
    // Appended after the recorded violations, so the list as a whole is not in order of time.
    for (const auto &entry : m_missed)
        all.push_back(entry.second);
    return all;
}
