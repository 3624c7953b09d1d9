// What the program keeps for a device that was away, and what the status
// tick that gets an answer again does with it, without a network.
#include "device/DeviceRecovery.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using Delivery = DeviceRecovery::Delivery;
using Origin = DeviceRecovery::Origin;
using Stamp = DeviceRecovery::Stamp;

namespace {

const Stamp ByHand{Origin::ByHand, 100};
const Stamp ByTimetable{Origin::Timetable, 100};

template <typename T> std::optional<T> valueOf(const std::optional<DeviceRecovery::Pending<T>> &p)
{
    return p ? std::optional<T>(p->value) : std::nullopt;
}

} // namespace

// Only a request that never got completely onto the wire is worth sending
// again; once sent, the device may have carried it out.
TEST(DeviceRecoveryTest, OnlyAnUnsentCommandIsWorthSendingAgain)
{
    struct Case
    {
        const char *what;
        std::function<void()> raise;
        Delivery delivery;
    };
    const Case cases[] = {
        {"not sent", [] { throw Failure("refused", Failure::Kind::Transport); },
         Delivery::Unreached},
        {"sent, no complete answer",
         [] { throw Failure("No complete answer within 3000 ms", Failure::Kind::Unanswered); },
         Delivery::SentUnanswered},
        {"error status", [] { throw Failure("HTTP/1.1 500", Failure::Kind::HttpStatus); },
         Delivery::Answered},
        {"other failure", [] { throw Failure("Invalid URL"); }, Delivery::Answered},
        {"foreign exception", [] { throw std::runtime_error("?"); }, Delivery::Answered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.raise();
            ADD_FAILURE() << "nothing raised";
        } catch (const std::exception &e) {
            EXPECT_EQ(DeviceRecovery::deliveryOf(e), c.delivery);
            DeviceRecovery recovery;
            recovery.presetCommandTried(5, ByHand, DeviceRecovery::deliveryOf(e));
            EXPECT_EQ(recovery.pendingPreset().has_value(), c.delivery == Delivery::Unreached);
        }
    }
}

TEST(DeviceRecoveryTest, TheNewestAttemptOfEachKindDecides)
{
    DeviceRecovery recovery;
    recovery.presetCommandTried(5, ByHand, Delivery::Unreached);
    recovery.presetCommandTried(7, ByTimetable, Delivery::Unreached);
    recovery.monoCommandTried(true, ByHand, Delivery::Unreached);
    EXPECT_EQ(valueOf(recovery.pendingPreset()), 7);
    EXPECT_EQ(recovery.pendingPreset()->stamp.origin, Origin::Timetable);
    EXPECT_EQ(valueOf(recovery.pendingMono()), true);

    // A newer choice the device took, answered or got without answering
    // replaces the older one.
    recovery.presetCommandTried(9, ByHand, Delivery::Answered);
    recovery.monoCommandTried(false, ByHand, Delivery::SentUnanswered);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(recovery.pendingMono(), std::nullopt);

    recovery.monoCommandTried(false, ByHand, Delivery::Unreached);
    recovery.presetCommandTried(3, ByHand, Delivery::Delivered);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(valueOf(recovery.pendingMono()), false);
}

TEST(DeviceRecoveryTest, PendingCommandsGoOutOncePerAnswerAndComeBackIfUnreached)
{
    DeviceRecovery recovery;
    recovery.catalogueLoaded(true);
    recovery.presetCommandTried(40, ByHand, Delivery::Unreached);
    recovery.monoCommandTried(true, ByHand, Delivery::Unreached);

    DeviceRecovery::CatchUp next = recovery.statusAnswered(true, std::nullopt);
    EXPECT_EQ(valueOf(next.preset), 40);
    EXPECT_EQ(valueOf(next.mono), true);
    EXPECT_TRUE(next.loadCatalogue);
    // Handed over: a second answer finds nothing, unless a retry failed again.
    next = recovery.statusAnswered(false, std::nullopt);
    EXPECT_EQ(next.preset, std::nullopt);
    EXPECT_EQ(next.mono, std::nullopt);
    EXPECT_FALSE(next.loadCatalogue);

    recovery.presetCommandTried(40, ByHand, Delivery::Unreached);
    next = recovery.statusAnswered(false, std::nullopt);
    EXPECT_EQ(valueOf(next.preset), 40);
    EXPECT_EQ(next.mono, std::nullopt);
    EXPECT_FALSE(next.loadCatalogue);
}

// What the device is to run when it answers, by mode, outage and what waits.
TEST(DeviceRecoveryTest, WhatGoesOutWhenTheDeviceAnswers)
{
    using Pending = std::optional<std::pair<int, Stamp>>;
    const DeviceRecovery::InForce timetable{100, 7, true}; // quarter hour 100: preset 7, mono
    const DeviceRecovery::InForce silentTimetable{100, std::nullopt, std::nullopt};
    struct Case
    {
        const char *what;
        std::optional<DeviceRecovery::InForce> timetable; // none: manual mode
        bool cameBack;
        Pending preset;                // a pending preset command
        std::optional<int> wantPreset; // what goes out
        std::optional<Origin> wantOrigin;
    };
    const Case cases[] = {
        {"manual: the pending choice", std::nullopt, true, {{9, ByHand}}, 9, Origin::ByHand},
        {"manual: a timetable command is never sent",
         std::nullopt,
         true,
         {{9, ByTimetable}},
         std::nullopt,
         std::nullopt},
        {"manual: back, nothing waits", std::nullopt, true, std::nullopt, std::nullopt,
         std::nullopt},
        {"schedule: back, nothing waits: the slot in force", timetable, true, std::nullopt, 7,
         Origin::Timetable},
        {"schedule: answering all along, nothing waits", timetable, false, std::nullopt,
         std::nullopt, std::nullopt},
        {"schedule: a stale timetable command gives way to the slot in force",
         timetable,
         true,
         {{5, Stamp{Origin::Timetable, 98}}},
         7,
         Origin::Timetable},
        {"schedule: a choice by hand in this quarter hour wins",
         timetable,
         true,
         {{9, ByHand}},
         9,
         Origin::ByHand},
        {"schedule: a choice by hand of an earlier quarter hour does not",
         timetable,
         true,
         {{9, Stamp{Origin::ByHand, 99}}},
         7,
         Origin::Timetable},
        {"schedule: a choice by hand where the timetable says nothing",
         silentTimetable,
         true,
         {{9, Stamp{Origin::ByHand, 99}}},
         9,
         Origin::ByHand},
        {"schedule: unreached while answering, the slot in force",
         timetable,
         false,
         {{5, Stamp{Origin::Timetable, 99}}},
         7,
         Origin::Timetable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRecovery recovery;
        recovery.catalogueLoaded(true);
        if (c.preset)
            recovery.presetCommandTried(c.preset->first, c.preset->second, Delivery::Unreached);
        const DeviceRecovery::CatchUp next = recovery.statusAnswered(c.cameBack, c.timetable);
        EXPECT_EQ(valueOf(next.preset), c.wantPreset);
        if (next.preset && c.wantOrigin) {
            EXPECT_EQ(next.preset->stamp.origin, *c.wantOrigin);
        }
        if (c.timetable && c.cameBack) {
            EXPECT_EQ(valueOf(next.mono), c.timetable->mono) << "mono follows the same rule";
        }
        EXPECT_EQ(recovery.pendingPreset(), std::nullopt) << "handed over once";
    }
}

TEST(DeviceRecoveryTest, DroppingAndReplacingPendingCommands)
{
    DeviceRecovery recovery;
    recovery.presetCommandTried(35, ByTimetable, Delivery::Unreached);
    recovery.monoCommandTried(true, ByHand, Delivery::Unreached);

    // Schedule mode off: only the timetable's command goes.
    DeviceRecovery::Dropped dropped = recovery.dropPendingOf(Origin::Timetable);
    EXPECT_EQ(dropped.preset, 35);
    EXPECT_EQ(dropped.mono, std::nullopt);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(valueOf(recovery.pendingMono()), true);

    // Schedule mode on: the slot in force takes the place of what waits; a
    // kind the timetable says nothing of is dropped.
    recovery.presetCommandTried(9, ByHand, Delivery::Unreached);
    dropped = recovery.replacePendingWithTimetable(std::nullopt, false, 120);
    EXPECT_EQ(dropped.preset, 9);
    EXPECT_EQ(dropped.mono, true);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    ASSERT_TRUE(recovery.pendingMono());
    EXPECT_EQ(recovery.pendingMono()->value, false);
    EXPECT_EQ(recovery.pendingMono()->stamp.origin, Origin::Timetable);

    // Another device: everything goes, and its numbering is not known.
    recovery.catalogueLoaded(true);
    recovery.presetCommandTried(4, ByHand, Delivery::Unreached);
    dropped = recovery.dropPending();
    recovery.deviceChanged();
    EXPECT_EQ(dropped.preset, 4);
    EXPECT_EQ(dropped.mono, false);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(recovery.pendingMono(), std::nullopt);
    EXPECT_FALSE(recovery.numberingKnown());
    EXPECT_TRUE(recovery.statusAnswered(false, std::nullopt).loadCatalogue);
}

TEST(DeviceRecoveryTest, NumberingIsKnownOnceALoadHasReadTheDevice)
{
    DeviceRecovery recovery;
    EXPECT_FALSE(recovery.numberingKnown());
    recovery.catalogueLoaded(false);
    EXPECT_FALSE(recovery.numberingKnown());
    recovery.catalogueLoaded(true);
    EXPECT_TRUE(recovery.numberingKnown());
    recovery.catalogueLoaded(false); // the same device, read before
    EXPECT_TRUE(recovery.numberingKnown());
    recovery.deviceChanged();
    EXPECT_FALSE(recovery.numberingKnown());
}

TEST(DeviceRecoveryTest, WhenTheCatalogueIsReadAgain)
{
    enum Event { Failed, Answered, LoadOk, LoadFailed };
    struct Case
    {
        const char *what;
        std::vector<Event> before;
        bool load; // at the next answer
    };
    const Case cases[] = {
        {"never read", {}, true},
        {"read at start", {LoadOk}, false},
        {"start load failed", {LoadFailed}, true},
        {"still not read after answers", {LoadFailed, Answered, LoadFailed, Answered}, true},
        {"read at an answer", {LoadFailed, Answered, LoadOk}, false},
        {"back after not found", {LoadOk, Failed}, true},
        {"several failures, one recovery", {LoadOk, Failed, Failed, Failed}, true},
        {"recovery already done", {LoadOk, Failed, Answered, LoadOk}, false},
        {"recovery load failed", {LoadOk, Failed, Answered, LoadFailed}, true},
        {"load while away does not end the recovery", {LoadOk, Failed, LoadOk}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DeviceRecovery recovery;
        bool lost = false; // what the window's DevicePresence keeps
        for (const Event e : c.before) {
            switch (e) {
            case Failed:
                lost = true;
                break;
            case Answered:
                recovery.statusAnswered(std::exchange(lost, false), std::nullopt);
                break;
            case LoadOk:
                recovery.catalogueLoaded(true);
                break;
            case LoadFailed:
                recovery.catalogueLoaded(false);
                break;
            }
        }
        EXPECT_EQ(recovery.statusAnswered(lost, std::nullopt).loadCatalogue, c.load);
    }
}
