// talvoris --discover: the discovery exchange without a window, its request
// pointed at a simulated device on loopback.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "devicesim/DiscoveryResponder.h"
#include "discovery/DiscoveryEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace talvoris::app;
using namespace talvoris::devicesim;
using namespace talvoris::discovery;

namespace {

class DiscoverOption : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DiscoveryEnvironment loopback;
        loopback.requestDestination = QStringLiteral("127.0.0.1");
        loopback.listInterfaces = [] { return QStringList{"0.0.0.0", "127.0.0.1"}; };
        loopback.localIP = [] { return QStringLiteral("192.0.2.250"); };
        CommandLine::setDiscoveryEnvironment(loopback);
        responder.setHostName("MCHPBOARD      ");
        responder.setMacAddress("00-04-A3-12-34-56");
        // The trailing control character is there to be escaped: both the table and the JSON must
        // show it as the four visible characters \x01.
        responder.setExtraInfo("Marlo FM\x01");
        ASSERT_TRUE(responder.start("127.0.0.1")) << responder.error();
    }
    void TearDown() override { CommandLine::setDiscoveryEnvironment(DiscoveryEnvironment{}); }

    CommandLine::Outcome run(const QStringList &arguments)
    {
        outText.clear();
        errText.clear();
        QTextStream out(&outText);
        QTextStream err(&errText);
        const CommandLine::Outcome outcome =
            CommandLine::run(QStringList{QStringLiteral("talvoris")} + arguments, out, err);
        out.flush();
        err.flush();
        return outcome;
    }

    DiscoveryResponder responder;
    QString outText;
    QString errText;
};

TEST_F(DiscoverOption, ListsTheAnswersAsTheDialogsRows)
{
    const CommandLine::Outcome outcome = run({"--discover"});
    EXPECT_FALSE(outcome.startProgram);
    EXPECT_EQ(outcome.exitStatus, 0) << errText.toStdString();
    EXPECT_EQ(errText, QString());
    // A column is as wide as its longest cell plus two blanks. The host name is 15 characters with
    // its trailing blanks, so the second column takes 17.
    EXPECT_EQ(outText, "IP         Host name        MAC address        Extra info\n"
                       "127.0.0.1  MCHPBOARD        00-04-A3-12-34-56  Marlo FM\\x01\n");
    EXPECT_EQ(responder.requests().size(), 1u);
}

TEST_F(DiscoverOption, AsJsonEachAnswerIsAnObject)
{
    ASSERT_EQ(run({"--discover", "--json"}).exitStatus, 0) << errText.toStdString();
    const QJsonArray devices = QJsonDocument::fromJson(outText.toUtf8()).array();
    ASSERT_EQ(devices.size(), 1) << outText.toStdString();
    const QJsonObject device = devices.at(0).toObject();
    EXPECT_EQ(device.value("IP").toString(), "127.0.0.1");
    EXPECT_EQ(device.value("HostName").toString(), "MCHPBOARD      ");
    EXPECT_EQ(device.value("MACAddress").toString(), "00-04-A3-12-34-56");
    EXPECT_EQ(device.value("ExtraInfo").toString(), "Marlo FM\\x01");
}

TEST_F(DiscoverOption, NoAnswerEndsWithStatusOneAndSaysSo)
{
    responder.setAnswering(false);
    EXPECT_EQ(run({"--discover"}).exitStatus, 1);
    EXPECT_EQ(outText, QString());
    EXPECT_EQ(errText, "talvoris: no device answered within 1 s (asked from 127.0.0.1).\n");
    // With --json a silent network still prints a valid, empty array; only the status tells it
    // from success.
    EXPECT_EQ(run({"--discover", "--json"}).exitStatus, 1);
    EXPECT_EQ(outText, "[]\n");
    // Two actions at once are refused whole, nothing sent.
    responder.setAnswering(true);
    // The two runs above have already asked the responder, so the count is compared with this
    // figure and not with zero.
    const size_t before = responder.requests().size();
    EXPECT_EQ(run({"--discover", "--reload"}).exitStatus, 2);
    EXPECT_EQ(responder.requests().size(), before);
}

} // namespace
