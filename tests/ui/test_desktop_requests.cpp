// The desktop integration on its own, without a window: what the session bus
// asks for leaves as signals, and each caller gets its reply only once the
// receivers have run.
#include "app/SingleInstance.h"
#include "control/ControlService.h"
#include "support/BusCaller.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <optional>
#include <thread>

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

// One request as a receiver saw it.
struct Request
{
    QString signal;
    QVariant value;
    Journal::CommandSource source = Journal::CommandSource::Operator;
    SteadyClock::time_point handledAt;
};

// A slow receiver: it takes a while, as a device command does, and notes
// when it was done.
constexpr auto ReceiverTime = 300ms;

void receive(std::optional<Request> &seen, const char *signal, const QVariant &value,
             Journal::CommandSource source)
{
    std::this_thread::sleep_for(ReceiverTime);
    seen = Request{QString::fromLatin1(signal), value, source, SteadyClock::now()};
}

class DesktopRequestsTest : public ::testing::Test
{
protected:
    ControlBusService desktop;
    Caller caller;
    std::optional<Request> seen;
    // What the receiver answers the Control methods; whether it was asked to.
    CommandAnswer answer = CommandAnswer::taken();
    bool answerAsked = false;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        using Source = Journal::CommandSource;
        QObject::connect(&desktop, &ControlBusService::presetSelectionRequested,
                         [this](qint64 position, Source source, const CommandReply &reply) {
                             receive(seen, "presetSelectionRequested", position, source);
                             answerWith(reply);
                         });
        QObject::connect(&desktop, &ControlBusService::monoRequested,
                         [this](bool on, Source source, const CommandReply &reply) {
                             receive(seen, "monoRequested", on, source);
                             answerWith(reply);
                         });
        QObject::connect(
            &desktop, &ControlBusService::scheduleModeRequested,
            [this](bool on, Source source) { receive(seen, "scheduleModeRequested", on, source); });
        ASSERT_TRUE(desktop.registerOnSessionBus(ControlSnapshot{}));
    }

    void answerWith(const CommandReply &reply)
    {
        answerAsked = reply.answersCommand();
        reply.answer(answer);
    }
};

TEST_F(DesktopRequestsTest, EachMethodIsItsSignalAndRepliesAfterTheReceiver)
{
    struct Row
    {
        const char *interface;
        const char *method;
        QVariantList arguments;
        const char *signal;
        QVariant value;
    };
    const Row rows[] = {
        // The whole lParam is passed on; the window reads its low 32 bits.
        {"net.veltrona.Talvoris",
         "WM_SET_PROCESOR_PROGRAM",
         {qlonglong(7), qlonglong(0x100000005)},
         "presetSelectionRequested",
         qint64(0x100000005)},
        {"net.veltrona.Talvoris",
         "WM_SET_PROCESOR_PROGRAM",
         {qlonglong(0), qlonglong(-1)},
         "presetSelectionRequested",
         qint64(-1)},
        {"net.veltrona.Talvoris.Control",
         "SelectPreset",
         {16},
         "presetSelectionRequested",
         qint64(16)},
        {"net.veltrona.Talvoris.Control", "SetMono", {true}, "monoRequested", true},
        {"net.veltrona.Talvoris.Control", "SetMono", {false}, "monoRequested", false},
        {"net.veltrona.Talvoris.Control", "SetScheduleMode", {true}, "scheduleModeRequested", true},
        {"net.veltrona.Talvoris.Control",
         "SetScheduleMode",
         {false},
         "scheduleModeRequested",
         false},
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
        ASSERT_TRUE(seen.has_value()) << "no signal";
        EXPECT_EQ(seen->signal, QString::fromLatin1(row.signal));
        EXPECT_EQ(seen->value, row.value);
        // Another program in this same process is not the program's command line.
        EXPECT_EQ(seen->source, Journal::CommandSource::Bus);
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
