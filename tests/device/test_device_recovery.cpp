// What the program keeps for a device that was away, and what the status
// tick that gets an answer again does with it, without a network.
#include "device/DeviceRecovery.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

using Delivery = DeviceRecovery::Delivery;

TEST(DeviceRecoveryTest, OnlyAnUnreachedDeviceKeepsACommand)
{
    struct Case
    {
        const char *what;
        std::function<void()> raise;
        Delivery delivery;
    };
    const Case cases[] = {
        {"transport", [] { throw Failure("refused", Failure::Kind::Transport); },
         Delivery::Unreached},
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
        }
    }
}

TEST(DeviceRecoveryTest, TheNewestAttemptOfEachKindDecides)
{
    DeviceRecovery recovery;
    recovery.presetCommandTried(5, Delivery::Unreached);
    recovery.presetCommandTried(7, Delivery::Unreached);
    recovery.monoCommandTried(true, Delivery::Unreached);
    EXPECT_EQ(recovery.pendingPreset(), 7);
    EXPECT_EQ(recovery.pendingMono(), true);

    // A newer choice the device took or answered replaces the older one.
    recovery.presetCommandTried(9, Delivery::Answered);
    recovery.monoCommandTried(false, Delivery::Delivered);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(recovery.pendingMono(), std::nullopt);

    recovery.monoCommandTried(false, Delivery::Unreached);
    recovery.presetCommandTried(3, Delivery::Delivered);
    EXPECT_EQ(recovery.pendingPreset(), std::nullopt);
    EXPECT_EQ(recovery.pendingMono(), false);
}

TEST(DeviceRecoveryTest, PendingCommandsGoOutOncePerAnswerAndComeBackIfUnreached)
{
    DeviceRecovery recovery;
    recovery.catalogueLoaded(true);
    recovery.presetCommandTried(40, Delivery::Unreached);
    recovery.monoCommandTried(true, Delivery::Unreached);

    DeviceRecovery::CatchUp next = recovery.statusAnswered(true);
    EXPECT_EQ(next.preset, 40);
    EXPECT_EQ(next.mono, true);
    EXPECT_TRUE(next.loadCatalogue);
    // Handed over: a second answer finds nothing, unless a retry failed again.
    next = recovery.statusAnswered(false);
    EXPECT_EQ(next.preset, std::nullopt);
    EXPECT_EQ(next.mono, std::nullopt);
    EXPECT_FALSE(next.loadCatalogue);

    recovery.presetCommandTried(40, Delivery::Unreached);
    next = recovery.statusAnswered(false);
    EXPECT_EQ(next.preset, 40);
    EXPECT_EQ(next.mono, std::nullopt);
    EXPECT_FALSE(next.loadCatalogue);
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
                recovery.statusAnswered(std::exchange(lost, false));
                break;
            case LoadOk:
                recovery.catalogueLoaded(true);
                break;
            case LoadFailed:
                recovery.catalogueLoaded(false);
                break;
            }
        }
        EXPECT_EQ(recovery.statusAnswered(lost).loadCatalogue, c.load);
    }
}
