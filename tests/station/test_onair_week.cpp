// A simulated week of the station against what should be on air (the engine
// of bench/onair_year), and the faults found in the station, each replayed as
// a short scripted run. Each run asserts the four counts are zero.
//
// The clock's faults are mended and run; the others are disabled until the
// station holds what should be on air (bench/onair_year --scenario all
// shows how each fails). Move a row to the mended list once it passes.
#include "OnAirSimulation.h"

#include <gtest/gtest.h>

namespace {

void expectClean(OnAirSimulation &simulation)
{
    QString error;
    ASSERT_TRUE(simulation.run(&error)) << error.toStdString();
    const OnAirCounts counts = simulation.counts();
    std::string violations;
    for (const OnAirViolation &v : simulation.violations()) {
        violations += (v.clockText + QStringLiteral("  ") + v.count + QStringLiteral(": ") + v.text)
                          .toStdString() +
                      "\n";
        for (const QString &line : simulation.eventsBefore(v.monotonicMs, 4))
            violations += "    after " + line.toStdString() + "\n";
    }
    EXPECT_EQ(counts.wrongQuarterHours, 0) << violations;
    EXPECT_EQ(counts.repeatedCommands, 0);
    EXPECT_EQ(counts.misdirectedCommands, 0);
    EXPECT_EQ(counts.missedCommands, 0);
    EXPECT_GT(counts.checks, 0) << "the run compared the device with the intent";
}

// The week of the end of summer time, with a fixed variant.
TEST(OnAirWeek, AWeekKeepsWhatShouldBeOnAir)
{
    OnAirSimulation simulation(OnAirScript::random(26, 7, QDate(2025, 10, 22)), 26);
    expectClean(simulation);
}

class OnAirFault : public ::testing::TestWithParam<const char *>
{
};

void runScenario(const char *name)
{
    const OnAirScript script = OnAirScript::scenario(QString::fromLatin1(name));
    ASSERT_FALSE(script.name.isEmpty());
    OnAirSimulation simulation(script);
    expectClean(simulation);
}

std::string scenarioName(const ::testing::TestParamInfo<const char *> &info)
{
    std::string name;
    for (const char *c = info.param; *c; ++c)
        if (*c != '-')
            name += *c;
    return name;
}

TEST_P(OnAirFault, KeepsWhatShouldBeOnAir)
{
    runScenario(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Mended, OnAirFault,
                         ::testing::Values("clock-hold-return", "correction-while-away",
                                           "correction-across-midnight",
                                           "correction-after-summer-time"),
                         scenarioName);

class OnAirOpenFault : public ::testing::TestWithParam<const char *>
{
};

TEST_P(OnAirOpenFault, KeepsWhatShouldBeOnAir)
{
    runScenario(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Open, OnAirOpenFault,
                         ::testing::Values("blip-after-choice", "late-answer-after-choice",
                                           "blip-after-front-panel", "mono-blip-hours-later",
                                           "power-cut-mono", "restart-keeps-mono",
                                           "pick-of-held-choice", "choice-waits-for-ever",
                                           "new-device-no-mono"),
                         scenarioName);

} // namespace
