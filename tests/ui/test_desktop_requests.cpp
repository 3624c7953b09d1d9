// The desktop integration on its own, without a window: what the session bus
// asks for leaves as signals, and each caller gets its reply only once the
// receivers have run.
#include "support/BusCaller.h"
#include "support/TestSupport.h"
#include "ui/DesktopIntegration.h"
#include "ui/SingleInstance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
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
    Clock::time_point handledAt;
};

// A slow receiver: it takes a while, as a device command does, and notes
// when it was done.
constexpr auto ReceiverTime = 300ms;

void receive(std::optional<Request> &seen, const char *signal, const QVariant &value,
             Journal::CommandSource source)
{
    std::this_thread::sleep_for(ReceiverTime);
    seen = Request{QString::fromLatin1(signal), value, source, Clock::now()};
}

class DesktopRequestsTest : public ::testing::Test
{
protected:
    DesktopIntegration desktop;
    Caller caller;
    std::optional<Request> seen;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        using Source = Journal::CommandSource;
        QObject::connect(&desktop, &DesktopIntegration::presetSelectionRequested,
                         [this](qint64 position, Source source) {
                             receive(seen, "presetSelectionRequested", position, source);
                         });
        QObject::connect(
            &desktop, &DesktopIntegration::monoRequested,
            [this](bool on, Source source) { receive(seen, "monoRequested", on, source); });
        QObject::connect(
            &desktop, &DesktopIntegration::scheduleModeRequested,
            [this](bool on, Source source) { receive(seen, "scheduleModeRequested", on, source); });
        ASSERT_TRUE(desktop.registerPresetSelection(ControlSnapshot{}));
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
    }
}

TEST_F(DesktopRequestsTest, RequestsAreNotOfferedOnTheBus)
{
    const Caller::Result introspection = caller.call(
        ControlBus::ObjectPath, "org.freedesktop.DBus.Introspectable", "Introspect", {});
    const QString xml = introspection.reply.arguments().value(0).toString();
    ASSERT_TRUE(xml.contains("name=\"WM_SET_PROCESOR_PROGRAM\"")) << xml.toStdString();
    EXPECT_FALSE(xml.contains("Requested")) << xml.toStdString();
    // The adaptor would send any signal of its own to the bus: only the
    // properties' announcement is there.
    EXPECT_EQ(xml.count("<signal "), 1) << xml.toStdString();
}

TEST(ApplicationActivationTest, ActivateAsksForTheWindowAndRepliesAfterwards)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    SingleInstance instance;
    ASSERT_EQ(instance.claim(), SingleInstance::Outcome::Run);
    int requests = 0;
    Clock::time_point handledAt;
    QObject::connect(&instance, &SingleInstance::showRequested, [&] {
        std::this_thread::sleep_for(ReceiverTime);
        ++requests;
        handledAt = Clock::now();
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
