// The simulated device itself: what other tests and the demo rely on.
#include "devicesim/DeviceSimulator.h"
#include "platform/DeviceDocument.h"
#include "platform/Failure.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <QByteArrayList>
#include <QString>

using namespace talvoris::devicesim;
using namespace talvoris::platform;

using namespace std::chrono_literals;

namespace {

// Each test gets a simulator and a client of its own, so state, faults and recorded requests do
// not carry over from one test to the next.
class DeviceSimulatorTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a simulator
    // that did not start.
    void SetUp() override { ASSERT_TRUE(device.start()); }

    // Goes through a real HTTP exchange, not a shortcut into the simulator. It returns the body; a
    // refused connection, an unknown path or a read time-out surfaces as a Failure, which several
    // tests expect.
    QByteArray get(const std::string &target)
    {
        return client.get(QString::fromStdString(device.baseUrl() + target));
    }

    DeviceSimulator device;
    HttpClient client;
};

} // namespace

TEST_F(DeviceSimulatorTest, ServesDocumentsTheWayTheDeviceWritesThem)
{
    // Three factory presets occupy numbers 0 to 2; user presets keep the numbers given here, so
    // the document has gaps between 2, 32 and 40.
    device.setFactoryPresetCount(3);
    device.setUserPresets({32, 40});
    device.setCurrentPreset(40);
    const QByteArray body = get("/Status_cfg.xml");
    EXPECT_EQ(body.toStdString(), device.statusDocument());
    EXPECT_FALSE(body.startsWith("<?xml"));
    const QList<QByteArray> lines = body.trimmed().split('\n');
    // Fatal, because lines[1] below would read past the end of a shorter list.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.front(), "<Status>");
    // The current preset is written as two hexadecimal digits: 40 is 0x28.
    EXPECT_EQ(lines[1], "<CUR_PST>28</CUR_PST>");
    EXPECT_EQ(lines.back(), "</Status>");

    const DeviceDocument doc = DeviceDocument::parse(body);
    // Element names carry the number in decimal, unlike CUR_PST: preset 40 is PSTN40. The
    // neighbours 3 and 41 were not set up and must be missing, not empty.
    EXPECT_FALSE(doc.findNode(QStringLiteral("PSTN2")).isNull());
    EXPECT_TRUE(doc.findNode(QStringLiteral("PSTN3")).isNull());
    EXPECT_FALSE(doc.findNode(QStringLiteral("PSTN40")).isNull());
    EXPECT_TRUE(doc.findNode(QStringLiteral("PSTN41")).isNull());

    device.setMono(true);
    EXPECT_EQ(DeviceDocument::text(DeviceDocument::parse(get("/Pages/STGen_cfg.xml"))
                                       .findNode(QStringLiteral("STG_MONO_CFG"))),
              QStringLiteral("01"));
}

TEST_F(DeviceSimulatorTest, NamesReachTheClientUnchanged)
{
    // Holds what XML would alter if written as it is: markup characters, and a CR LF pair that a
    // parser reduces to a single LF. The name survives only if the simulator escapes these
    // characters.
    const std::string name = "A&B <x>\r\nhostIP=1.2.3.4\tend";
    device.setPresetName(0, name);
    const DeviceDocument doc = DeviceDocument::parse(get("/Status_cfg.xml"));
    EXPECT_EQ(DeviceDocument::text(doc.findNode(QStringLiteral("PSTN0"))).toStdString(), name);
}

TEST_F(DeviceSimulatorTest, CommandsChangeTheState)
{
    // Valid numbers are now 0 to 15 and 32 to 33; the commands below try both ranges and two
    // numbers outside them.
    device.setFactoryPresetCount(16);
    device.setUserPresets({32, 33});
    get("/syscmd.cgi?curPST=0a");
    // The argument is hexadecimal: 0a selects preset 10.
    EXPECT_EQ(device.currentPreset(), 10);
    get("/syscmd.cgi?curPST=21");
    // 0x21 is 33, the second user preset.
    EXPECT_EQ(device.currentPreset(), 33);
    get("/syscmd.cgi?curPST=2f"); // no such user preset: ignored
    // 0x2f is 47, which is not among the user presets, so the selection stays where it was and the
    // request still succeeds.
    EXPECT_EQ(device.currentPreset(), 33);
    get("/syscmd.cgi?curPST=4c");
    // 0x4c is 76, also without a preset: ignored in the same way.
    EXPECT_EQ(device.currentPreset(), 33);
    get("/dspcmd.cgi?STG_MONO=01");
    EXPECT_TRUE(device.mono());
    get("/dspcmd.cgi?STG_MONO=00");
    EXPECT_FALSE(device.mono());
    EXPECT_THROW(get("/other"), Failure);
}

TEST_F(DeviceSimulatorTest, RecordsRequestsWithTheirHeaders)
{
    get("/Status_cfg.xml");
    get("/syscmd.cgi?curPST=05");
    // Waits for the records before they are indexed below; fatal, since requests[1] needs both.
    ASSERT_TRUE(device.waitForRequests(2, 1s));
    // No third request comes, so this call has to run out its 50 ms and report false.
    EXPECT_FALSE(device.waitForRequests(3, 50ms));
    const auto requests = device.requests();
    EXPECT_EQ(requests[0].target, "/Status_cfg.xml");
    EXPECT_EQ(requests[1].target, "/syscmd.cgi?curPST=05");
    EXPECT_EQ(requests[1].path, "/syscmd.cgi");
    EXPECT_EQ(requests[1].method, "GET");
    // Asked for in lower case here and as "User-Agent" in the main window's test: the lookup must
    // not depend on case.
    EXPECT_EQ(requests[1].header("user-agent"), std::string(HttpClient::UserAgentHeader));
    // The list must hold what the client sent, and REMOTE_ADDR is not a header it sends.
    for (const auto &[name, value] : requests[0].headers)
        EXPECT_NE(name, "REMOTE_ADDR");
    EXPECT_LE(requests[0].arrival, requests[1].arrival);
    device.clearRequests();
    EXPECT_EQ(device.requestCount(), 0u);
}

TEST_F(DeviceSimulatorTest, OverridesWriteRawElementsOrLeaveThemOut)
{
    // The text goes into the element as it stands, even though 123 is not a two-digit value, so
    // tests can feed a reader malformed numbers. nullopt, in the next line, drops the element
    // altogether.
    device.overrideCurPst(std::string("123"));
    device.overrideMonoCfg(std::nullopt);
    EXPECT_NE(device.statusDocument().find("<CUR_PST>123</CUR_PST>\n"), std::string::npos);
    EXPECT_EQ(device.outputModeDocument().find("STG_MONO_CFG"), std::string::npos);
    device.clearCurPstOverride();
    device.clearMonoCfgOverride();
    // Clearing an override brings back the real state, which the override never touched: preset 0
    // and mono off, both written as 00.
    EXPECT_NE(device.statusDocument().find("<CUR_PST>00</CUR_PST>\n"), std::string::npos);
    EXPECT_NE(device.outputModeDocument().find("<STG_MONO_CFG>00</STG_MONO_CFG>"),
              std::string::npos);
}

TEST_F(DeviceSimulatorTest, DownRefusesConnectionsAndComesBackOnTheSamePort)
{
    // Noted before the simulator goes down, to compare with the port it has after coming back.
    const std::uint16_t port = device.port();
    ASSERT_TRUE(device.setDown(true));
    EXPECT_FALSE(device.isRunning());
    EXPECT_THROW(get("/Status_cfg.xml"), Failure);
    // A refused connection never reaches the request handling, so it leaves no record.
    EXPECT_EQ(device.requestCount(), 0u);
    // Coming back means taking the same port again, which can fail; hence the checked result.
    ASSERT_TRUE(device.setDown(false));
    EXPECT_EQ(device.port(), port);
    EXPECT_NO_THROW(get("/Status_cfg.xml"));
}

TEST_F(DeviceSimulatorTest, PathFaultWinsOverTheGeneralOne)
{
    device.setFault(DeviceSimulator::Fault::EmptyBody);
    // None for a path removes that path's own fault; it does not exempt the path from the general
    // one, so the status document below still comes back empty.
    device.setFault(DeviceSimulator::Fault::None, "/Status_cfg.xml"); // no effect: nothing set
    device.setFault(DeviceSimulator::Fault::MalformedBody, "/Pages/STGen_cfg.xml");
    EXPECT_TRUE(get("/Status_cfg.xml").isEmpty());
    EXPECT_THROW(DeviceDocument::parse(get("/Pages/STGen_cfg.xml")), Failure);
    device.clearFaults();
    EXPECT_FALSE(get("/Status_cfg.xml").isEmpty());
}

TEST_F(DeviceSimulatorTest, StopReleasesASilentAnswer)
{
    device.setFault(DeviceSimulator::Fault::Silent);
    // Short, so that the client gives up while the simulator is still holding its answer back.
    client.setReadTimeoutMs(200);
    EXPECT_THROW(get("/Status_cfg.xml"), Failure);
    const auto before = std::chrono::steady_clock::now();
    device.stop();
    // The silent handler may still be waiting although the client has gone; stop() must wake it
    // instead of sitting out the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

// A device that acts on a command and then answers late or not at all: the
// command is carried out before the client gives up on the answer.
TEST_F(DeviceSimulatorTest, CommandsCarriedOutThenAnsweredLateOrCutShort)
{
    using Fault = DeviceSimulator::Fault;
    // Well above the client's 300 ms read time-out and below the 3000 ms set later, so the same
    // delay produces first a failure and then a complete answer.
    device.setSlowDelay(1500ms);
    device.setFault(Fault::LateAnswer, "/syscmd.cgi");
    device.setFault(Fault::ClosedAfterActing, "/dspcmd.cgi");
    client.setReadTimeoutMs(300);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(get("/syscmd.cgi?curPST=07"), Failure);
    // The bound lies between the 300 ms time-out and the 1500 ms delay, so it shows that the
    // client gave up and did not receive a late error.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1000ms) << "given up at the read time-out";
    // Checked long before the delay has passed: the command takes effect first and the waiting
    // comes after.
    EXPECT_EQ(device.currentPreset(), 7);
    EXPECT_THROW(get("/dspcmd.cgi?STG_MONO=01"), Failure);
    // The connection was closed without an answer, yet the switch to mono has happened. A client
    // that repeats such a command would have it carried out twice.
    EXPECT_TRUE(device.mono());
    // Both faults are tied to command paths, so reading a document is not delayed.
    EXPECT_NO_THROW(get("/Status_cfg.xml")) << "the documents answer at once";

    // Given time, the late answer is a whole one.
    client.setReadTimeoutMs(3000);
    EXPECT_NO_THROW(get("/syscmd.cgi?curPST=08"));
    EXPECT_EQ(device.currentPreset(), 8);
}
