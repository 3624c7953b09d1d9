#pragma once

#include "OnAirOracle.h"

#include <QString>

#include <map>
#include <set>
#include <tuple>
#include <vector>

// The four counts of a run and the violations behind them.
struct OnAirCounts
{
    int wrongQuarterHours = 0;
    int repeatedCommands = 0;
    int misdirectedCommands = 0;
    int missedCommands = 0;
    int commands = 0; // every preset and mono command the devices got
    int checks = 0;   // moments the device's state was compared with the intent

    bool clean() const
    {
        return wrongQuarterHours == 0 && repeatedCommands == 0 && misdirectedCommands == 0 &&
               missedCommands == 0;
    }
};

struct OnAirViolation
{
    QString count; // "wrong quarter hour", "repeated command", ...
    qint64 monotonicMs = 0;
    QString clockText;
    QString text;
};

// Compares what the devices got and ran with the oracle's intent.
class OnAirAudit
{
public:
    // A command reached `device` whole. `current`: it is the station's device;
    // `numberingKnown`: the station has had an answer from it since it became
    // its device (or since the station started).
    void commandReached(int device, OnAirOracle::Kind kind, int value, quint64 epoch,
                        const OnAirOracle &oracle, bool current, bool numberingKnown,
                        qint64 monotonicMs, const QString &clockText, qint64 utcMs);
    // The settled state of the current device, answering, with its numbering known.
    void check(int device, const std::array<int, 2> &running, quint64 epoch,
               const OnAirOracle &oracle, qint64 monotonicMs, const QString &clockText,
               qint64 utcMs);

    OnAirCounts counts() const;
    // Violations in the order they were found; missed commands last.
    std::vector<OnAirViolation> violations() const;

private:
    using Key =
        std::tuple<int, int, int, quint64, quint64>; // device, kind, value, generation, epoch

    OnAirCounts m_counts;
    std::set<Key> m_sentWhole;
    std::map<Key, OnAirViolation> m_missed;
    std::set<qint64> m_wrongQuarters;
    std::vector<OnAirViolation> m_violations;
};
