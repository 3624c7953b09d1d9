// What a command's failure means for sending it again, and when the preset
// catalogue is read, without a network.
#include "device/DeviceRecovery.h"
#include "platform/Failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace talvoris::device;
using namespace talvoris::platform;

using Delivery = DeviceRecovery::Delivery;

// Only a request that never got completely onto the wire is worth sending
// again; once sent, the device may have carried it out.
TEST(DeviceRecoveryTest, OnlyAnUnsentCommandIsWorthSendingAgain)
{
    struct Case
    {
        // Shown by SCOPED_TRACE, so a failing row names itself in the test output.
        const char *what;
        // Stored as a function that throws rather than as an exception object, so one table can
        // hold rows raising different types.
        std::function<void()> raise;
        Delivery delivery;
    };
    // The last two rows pin the fallback: a Failure built without a kind, and an exception that is
    // no Failure at all, must both count as Answered, the value that does not invite a second
    // sending.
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
            // ADD_FAILURE records the problem without throwing or returning, so a row that raises
            // nothing is reported and the remaining rows still run.
            ADD_FAILURE() << "nothing raised";
        } catch (const std::exception &e) {
            // Caught by reference to the common base, so the dynamic type and the kind of failure
            // are still there for deliveryOf to judge.
            EXPECT_EQ(DeviceRecovery::deliveryOf(e), c.delivery);
        }
    }
}

TEST(DeviceRecoveryTest, NumberingIsKnownOnceALoadHasReadTheDevice)
{
    DeviceRecovery recovery;
    EXPECT_FALSE(recovery.numberingKnown());
    // An unsuccessful load teaches nothing: the numbering stays unknown.
    recovery.catalogueLoaded(false);
    EXPECT_FALSE(recovery.numberingKnown());
    recovery.catalogueLoaded(true);
    EXPECT_TRUE(recovery.numberingKnown());
    // A later failure must not withdraw what an earlier success established; here it takes
    // deviceChanged() to do that.
    recovery.catalogueLoaded(false); // the same device, read before
    EXPECT_TRUE(recovery.numberingKnown());
    recovery.deviceChanged();
    EXPECT_FALSE(recovery.numberingKnown());
}

TEST(DeviceRecoveryTest, WhenTheCatalogueIsReadAgain)
{
    // Failed and Answered move only the test's own lost flag; LoadOk and LoadFailed go to the
    // DeviceRecovery. A row's order therefore matters within each pair.
    enum Event { Failed, Answered, LoadOk, LoadFailed };
    struct Case
    {
        const char *what;
        std::vector<Event> before;
        bool load; // at the next answer
    };
    // Two reasons make a load due, and the rows mix them. {LoadOk, Failed, Answered, LoadFailed}
    // ends with lost false, yet a load is due because the last one failed. {LoadOk, Failed,
    // LoadOk} ends with a good load, yet one is due because lost is still true.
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
        // Starts false, so the "never read" row shows that a load is due even when no failure came
        // first.
        bool lost = false; // what the window's DevicePresence keeps
        for (const Event e : c.before) {
            switch (e) {
            case Failed:
                lost = true;
                break;
            case Answered:
                lost = false;
                break;
            case LoadOk:
                recovery.catalogueLoaded(true);
                break;
            case LoadFailed:
                recovery.catalogueLoaded(false);
                break;
            }
        }
        EXPECT_EQ(recovery.catalogueDueAtAnswer(lost), c.load);
    }
}
