// What the service tells systemd, as a service manager would receive it: the
// notifier's notices arrive at a unix datagram socket of the test's own that
// NOTIFY_SOCKET names, and the watchdog is fed from the event loop only when
// WATCHDOG_USEC asks for it, for this process.
#include "app/SystemdNotifier.h"
#include "support/NotifySocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>
#include <unistd.h>

using namespace talvoris::app;

namespace {

// Notices as one line, for messages: "READY=1\nSTATUS=x | WATCHDOG=1".
std::string shown(const QStringList &notices)
{
    return notices.join(QStringLiteral(" | ")).toStdString();
}

// The manager's environment for one process; what is unset here is taken out.
struct ManagerEnvironment
{
    std::optional<QByteArray> notifySocket;
    std::optional<QByteArray> watchdogUsec;
    std::optional<QByteArray> watchdogPid;

    void apply() const
    {
        const auto set = [](const char *name, const std::optional<QByteArray> &value) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        };
        set("NOTIFY_SOCKET", notifySocket);
        set("WATCHDOG_USEC", watchdogUsec);
        set("WATCHDOG_PID", watchdogPid);
    }
};

class SystemdNotifierTest : public ::testing::Test
{
protected:
    NotifySocket manager;

    void SetUp() override { ASSERT_TRUE(manager.isOpen()); }
    void TearDown() override { ManagerEnvironment{}.apply(); }
};

TEST_F(SystemdNotifierTest, ReadyStatusAndStoppingReachTheManager)
{
    ManagerEnvironment{manager.path().toLocal8Bit(), {}, {}}.apply();
    SystemdNotifier notifier;
    EXPECT_EQ(notifier.watchdogIntervalMs(), 0) << "no watchdog was asked for";
    notifier.ready(QStringLiteral("running the station"));
    // A newline would end the status and start a field of the protocol.
    notifier.status(QStringLiteral("waiting\nREADY=1"));
    notifier.stopping();
    ASSERT_TRUE(manager.waitFor(QStringLiteral("STOPPING=1"), 2000)) << shown(manager.notices());
    EXPECT_EQ(shown(manager.notices()), shown({"READY=1\nSTATUS=running the station",
                                               "STATUS=waiting READY=1", "STOPPING=1"}));
}

// The watchdog: fed at half the interval asked for, from the event loop; not
// at all when none is asked for, when it is asked of another process, or
// when no manager listens.
TEST_F(SystemdNotifierTest, WatchdogIsFedAtHalfTheIntervalAskedFor)
{
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    const QByteArray other = QByteArray::number(qint64(::getpid()) + 1);
    const QByteArray socket = manager.path().toLocal8Bit();
    struct Case
    {
        const char *name;
        ManagerEnvironment environment;
        int intervalMs; // 0: not fed
    };
    const Case cases[] = {
        {"asked for", {socket, "400000", {}}, 200},
        {"asked of this process", {socket, "400000", self}, 200},
        {"asked of another process", {socket, "400000", other}, 0},
        {"not asked for", {socket, {}, {}}, 0},
        {"no manager listening", {{}, "400000", {}}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = manager.notices().size(); // what came before this case
        c.environment.apply();
        SystemdNotifier notifier;
        EXPECT_EQ(notifier.watchdogIntervalMs(), c.intervalMs);

        // The first feed comes one interval in, the next one more; the loop
        // runs for a little over two.
        waitUntil([] { return false; }, 500);
        const QStringList arrived = manager.notices().mid(before);
        const bool heard = c.environment.notifySocket.has_value() && c.intervalMs > 0;
        if (heard)
            EXPECT_EQ(shown(arrived), shown({"WATCHDOG=1", "WATCHDOG=1"}));
        else
            EXPECT_EQ(shown(arrived), "");
    }
}

} // namespace
