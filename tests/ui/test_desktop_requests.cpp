// The bus services on their own, without a window: each method calls the
// station it was given, and each caller gets its reply only once the station
// has answered.
#include "app/SingleInstance.h"
#include "control/ControlBusService.h"
#include "control/StationRequests.h"
#include "support/BusCaller.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <optional>
#include <thread>

using namespace talvoris::app;
using namespace talvoris::control;
using namespace talvoris::journal;
namespace journal = talvoris::journal;

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const QString ControlInterface = QStringLiteral("net.veltrona.Talvoris.Control");

// Another program, calling this one's methods.
class Caller : public BusCaller
{
public:
    Caller() : BusCaller(QStringLiteral("test-caller")) {}

    Result call(const QString &path, const QString &interface, const QString &method,
                const QVariantList &arguments)
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(ControlBus::ServiceName, path, interface, method);
        message.setArguments(arguments);
        return BusCaller::call(message);
    }
};

// One request as the station saw it.
struct Request
{
    QString request;
    QVariant value;
    journal::CommandSource source = journal::CommandSource::Operator;
    SteadyClock::time_point handledAt;
};

// A slow receiver: it takes a while, as a device command does, and notes
// when it was done.
constexpr auto ReceiverTime = 300ms;

void receive(std::optional<Request> &seen, const char *request, const QVariant &value,
             journal::CommandSource source)
{
    std::this_thread::sleep_for(ReceiverTime);
    seen = Request{QString::fromLatin1(request), value, source, SteadyClock::now()};
}

// The station as the bus services see it, slow to decide; it notes each
// request and answers with what the test set.
class SlowStation : public StationRequests
{
public:
    using Source = journal::CommandSource;

    std::optional<Request> seen;
    // What it answers a request that carries a reply; whether that reply
    // tells the caller what became of the command.
    CommandAnswer answer = CommandAnswer::taken();
    bool answerAsked = false;
    QVariantMap healthAnswer;

    void selectPresetFromMessage(qint64 lParam, Source source, const CommandReply &reply) override
    {
        receive(seen, "selectPresetFromMessage", lParam, source);
        answerWith(reply);
    }
    void selectPreset(qint64 position, Source source, const CommandReply &reply) override
    {
        receive(seen, "selectPreset", position, source);
        answerWith(reply);
    }
    void setMono(bool on, Source source, const CommandReply &reply) override
    {
        receive(seen, "setMono", on, source);
        answerWith(reply);
    }
    void setScheduleMode(bool on, Source source, std::function<void()> carriedOut) override
    {
        receive(seen, "setScheduleMode", on, source);
        carriedOut();
    }
    void setDeviceAddress(const QString &address, Source source, const CommandReply &reply) override
    {
        receive(seen, "setDeviceAddress", address, source);
        answerWith(reply);
    }
    void reloadTimetable(const CommandReply &reply) override
    {
        receive(seen, "reloadTimetable", QVariant(), Source::Bus);
        answerWith(reply);
    }
    void saveTimetable(const QString &fileName, const QString &content,
                       const CommandReply &reply) override
    {
        receive(seen, "saveTimetable", QStringList{fileName, content}, Source::Bus);
        answerWith(reply);
    }
    QVariantMap health() const override { return healthAnswer; }

private:
    void answerWith(const CommandReply &reply)
    {
        answerAsked = reply.answersCommand();
        reply.answer(answer);
    }
};

class DesktopRequestsTest : public ::testing::Test
{
protected:
    SlowStation station;
    ControlBusService desktop{station};
    Caller caller;
    std::optional<Request> &seen = station.seen;
    CommandAnswer &answer = station.answer;
    bool &answerAsked = station.answerAsked;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        ASSERT_TRUE(desktop.registerOnSessionBus(ControlSnapshot{}));
    }
};

TEST_F(DesktopRequestsTest, EachMethodCallsItsRequestAndRepliesAfterTheStation)
{
    struct Row
    {
        const char *interface;
        const char *method;
        QVariantList arguments;
        const char *request;
        QVariant value;
    };
    const Row rows[] = {
        // The whole lParam is passed on; the window reads its low 32 bits.
        {"net.veltrona.Talvoris",
         "WM_SET_PROCESOR_PROGRAM",
         {qlonglong(7), qlonglong(0x100000005)},
         "selectPresetFromMessage",
         qint64(0x100000005)},
        {"net.veltrona.Talvoris",
         "WM_SET_PROCESOR_PROGRAM",
         {qlonglong(0), qlonglong(-1)},
         "selectPresetFromMessage",
         qint64(-1)},
        {"net.veltrona.Talvoris.Control", "SelectPreset", {16}, "selectPreset", qint64(16)},
        {"net.veltrona.Talvoris.Control", "SetMono", {true}, "setMono", true},
        {"net.veltrona.Talvoris.Control", "SetMono", {false}, "setMono", false},
        {"net.veltrona.Talvoris.Control", "SetScheduleMode", {true}, "setScheduleMode", true},
        {"net.veltrona.Talvoris.Control", "SetScheduleMode", {false}, "setScheduleMode", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.value.toString().toStdString());
        seen.reset();
        answerAsked = false;
        const Caller::Result result =
            caller.call(ControlBus::ObjectPath, QString::fromLatin1(row.interface),
                        QString::fromLatin1(row.method), row.arguments);
        ASSERT_EQ(result.reply.type(), QDBusMessage::ReplyMessage)
            << result.reply.errorMessage().toStdString();
        ASSERT_TRUE(seen.has_value()) << "the station was not asked";
        EXPECT_EQ(seen->request, QString::fromLatin1(row.request));
        EXPECT_EQ(seen->value, row.value);
        // Another program in this same process is not the program's command line.
        EXPECT_EQ(seen->source, journal::CommandSource::Bus);
        EXPECT_GE(result.repliedAt, seen->handledAt) << "replied before the receiver was done";
        // The older message keeps its plain reply; the Control commands but
        // the schedule switch are answered by what the device did.
        EXPECT_EQ(answerAsked, QString::fromLatin1(row.method) == "SelectPreset" ||
                                   QString::fromLatin1(row.method) == "SetMono");
    }
}

// The receiver's answer becomes the caller's reply: an error with its words
// when the device did not take the command or the value was refused.
TEST_F(DesktopRequestsTest, ControlCommandsReplyWithTheReceiversAnswer)
{
    struct Row
    {
        CommandAnswer answer;
        QString errorName; // empty: a plain reply
    };
    const Row rows[] = {
        {CommandAnswer::taken(), {}},
        {CommandAnswer::notTaken("the device answered HTTP 500"),
         "net.veltrona.Talvoris.Error.NotTaken"},
        {CommandAnswer::invalid("position 40 is outside the preset list (0 to 31)"),
         "org.freedesktop.DBus.Error.InvalidArgs"},
    };
    for (const Row &row : rows) {
        for (const auto &[method, argument] :
             {std::pair<QString, QVariant>{"SelectPreset", 3}, {"SetMono", true}}) {
            SCOPED_TRACE((method + " " + row.answer.text).toStdString());
            answer = row.answer;
            const QDBusMessage reply =
                caller.call(ControlBus::ObjectPath, ControlInterface, method, {argument}).reply;
            if (row.errorName.isEmpty()) {
                EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
                    << reply.errorMessage().toStdString();
                EXPECT_TRUE(reply.arguments().isEmpty());
            } else {
                EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
                EXPECT_EQ(reply.errorName(), row.errorName);
                EXPECT_EQ(reply.errorMessage(), row.answer.text);
            }
        }
    }
    // The older message is no Control command: it always gets its plain reply.
    answer = CommandAnswer::notTaken("not used");
    const QDBusMessage older = caller
                                   .call(ControlBus::ObjectPath, "net.veltrona.Talvoris",
                                         "WM_SET_PROCESOR_PROGRAM", {qlonglong(0), qlonglong(99)})
                                   .reply;
    EXPECT_EQ(older.type(), QDBusMessage::ReplyMessage);
}

// The methods beside the commands: each reaches its request with what the
// caller sent, and the caller gets what the station gives.
TEST_F(DesktopRequestsTest, AddressAndTimetableMethodsReplyWithTheStationsAnswer)
{
    struct Row
    {
        const char *method;
        QVariantList arguments;
        const char *request;
        QVariant value;
        CommandAnswer answer;
        QString errorName; // empty: a plain reply
    };
    const QString content = QStringLiteral("[Schedule]\n");
    const Row rows[] = {
        {"SetDeviceAddress",
         {"127.0.0.1:8080"},
         "setDeviceAddress",
         "127.0.0.1:8080",
         CommandAnswer::taken(),
         {}},
        {"SetDeviceAddress",
         {"127.0.0.1/x"},
         "setDeviceAddress",
         "127.0.0.1/x",
         CommandAnswer::invalid("it has a path (\"/x\")"),
         "org.freedesktop.DBus.Error.InvalidArgs"},
        // Replied to once read, whatever was read: the caller reads what is in force.
        {"ReloadTimetable",
         {},
         "reloadTimetable",
         QVariant(),
         CommandAnswer::notTaken("not used"),
         {}},
        {"SaveTimetable",
         {"Week.sch", content},
         "saveTimetable",
         QStringList{"Week.sch", content},
         CommandAnswer::taken(),
         {}},
        {"SaveTimetable",
         {"Week.sch", content},
         "saveTimetable",
         QStringList{"Week.sch", content},
         CommandAnswer::failed("No space left on device"),
         "org.freedesktop.DBus.Error.Failed"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.answer.text.toStdString());
        seen.reset();
        answer = row.answer;
        const Caller::Result result = caller.call(ControlBus::ObjectPath, ControlInterface,
                                                  QString::fromLatin1(row.method), row.arguments);
        ASSERT_TRUE(seen.has_value()) << "the station was not asked";
        EXPECT_EQ(seen->request, QString::fromLatin1(row.request));
        EXPECT_EQ(seen->value, row.value);
        EXPECT_EQ(seen->source, journal::CommandSource::Bus);
        EXPECT_GE(result.repliedAt, seen->handledAt) << "replied before the station was done";
        if (row.errorName.isEmpty()) {
            EXPECT_EQ(result.reply.type(), QDBusMessage::ReplyMessage)
                << result.reply.errorMessage().toStdString();
        } else {
            EXPECT_EQ(result.reply.type(), QDBusMessage::ErrorMessage);
            EXPECT_EQ(result.reply.errorName(), row.errorName);
            EXPECT_EQ(result.reply.errorMessage(), row.answer.text);
        }
    }
}

// Health is the station's answer as it gives it, measured at the call.
TEST_F(DesktopRequestsTest, HealthIsTheStationsAnswer)
{
    station.healthAnswer = {{"EverAnswered", true}, {"DeviceLosses", 3}};
    const QDBusMessage reply =
        caller.call(ControlBus::ObjectPath, ControlInterface, "Health", {}).reply;
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QVariantMap>(reply.arguments().value(0)), station.healthAnswer);
}

TEST_F(DesktopRequestsTest, RequestsAreNotOfferedOnTheBus)
{
    const Caller::Result introspection = caller.call(
        ControlBus::ObjectPath, "org.freedesktop.DBus.Introspectable", "Introspect", {});
    const QString xml = introspection.reply.arguments().value(0).toString();
    ASSERT_TRUE(xml.contains("name=\"WM_SET_PROCESOR_PROGRAM\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("Requested")) << xml.toStdString();
    // The adaptor would send any signal of its own to the bus: only the
    // properties' announcement and the word of a command not taken are there.
    EXPECT_EQ(xml.count("<signal "), 2) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<signal name=\"PropertiesChanged\">")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<signal name=\"CommandNotTaken\">")) << xml.toStdString();
}

TEST(ApplicationActivationTest, ActivateAsksForTheWindowAndRepliesAfterwards)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    SingleInstance instance;
    ASSERT_EQ(instance.claim(), SingleInstance::Outcome::Run);
    int requests = 0;
    SteadyClock::time_point handledAt;
    QObject::connect(&instance, &SingleInstance::showRequested, [&] {
        std::this_thread::sleep_for(ReceiverTime);
        ++requests;
        handledAt = SteadyClock::now();
    });
    Caller caller;
    const Caller::Result result =
        caller.call(SingleInstance::ActivationPath, SingleInstance::ActivationInterface,
                    QStringLiteral("Activate"), {QVariantMap()});
    ASSERT_EQ(result.reply.type(), QDBusMessage::ReplyMessage)
        << result.reply.errorMessage().toStdString();
    EXPECT_EQ(requests, 1);
    EXPECT_GE(result.repliedAt, handledAt);

    const QString xml = caller
                            .call(SingleInstance::ActivationPath,
                                  "org.freedesktop.DBus.Introspectable", "Introspect", {})
                            .reply.arguments()
                            .value(0)
                            .toString();
    ASSERT_TRUE(xml.contains("name=\"Activate\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("showRequested")) << xml.toStdString();
}

} // namespace
