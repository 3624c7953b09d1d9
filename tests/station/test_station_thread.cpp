// The station as the programs run it, on a thread of its own, offered on a
// private session bus: whatever the device does, the bus is answered at once
// and a command's caller hears what became of it once it is decided. CTest
// runs this binary under dbus-run-session.
#include "control/ControlState.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "station/AppPaths.h"
#include "station/StationThread.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::station;

namespace {

// What the bus must answer within while the device says nothing.
constexpr qint64 AtOnceMs = 100;

class StationThreadTest : public ::testing::Test
{
protected:
    QTemporaryDir state;
    DeviceSimulator device;
    std::unique_ptr<StationThread> station;
    QDBusConnection caller = QDBusConnection(QString());

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
        journal::open(journal::pathIn(state.path()));
        AppPaths::initialise();
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(Settings::writeText(Settings::Section, Settings::HostIpKey,
                                        QString::fromStdString(device.address())));
        station = std::make_unique<StationThread>();
        ASSERT_TRUE(station->isOnSessionBus());
        caller =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
        ASSERT_TRUE(caller.isConnected());
        // The catalogue a second after the start, then the status monitor.
        ASSERT_TRUE(waitUntil([&] { return station->state().presets.size() == 32; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return station->state().deviceReachable; }, 10000));
    }

    void TearDown() override
    {
        device.clearFaults();
        station.reset();
        caller = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
        journal::close();
    }

    QDBusMessage control(const QString &method, const QVariantList &arguments = {}) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            ControlBus::ServiceName, ControlBus::ObjectPath, ControlBus::InterfaceName, method);
        call.setArguments(arguments);
        return call;
    }

    // A call and how long its answer took. The station's bus service is on
    // this thread, so the call waits with the event loop running.
    QDBusMessage timedCall(const QDBusMessage &call, qint64 *tookMs) const
    {
        QElapsedTimer took;
        took.start();
        QDBusPendingCall pending = caller.asyncCall(call, 5000);
        waitUntil([&] { return pending.isFinished(); }, 6000);
        *tookMs = took.elapsed();
        return pending.reply();
    }

    QDBusMessage propertyRead(const QString &name) const
    {
        QDBusMessage get =
            QDBusMessage::createMethodCall(ControlBus::ServiceName, ControlBus::ObjectPath,
                                           ControlBus::PropertiesInterface, QStringLiteral("Get"));
        get << ControlBus::InterfaceName << name;
        return get;
    }

    // The device's status request is on its way and the device says nothing.
    void silenceTheDevice()
    {
        device.setFault(DeviceSimulator::Fault::Silent);
        const std::size_t before = device.requestCount();
        ASSERT_TRUE(device.waitForRequests(before + 1, std::chrono::seconds(20)));
    }
};

// While a status request hangs, property reads and SetScheduleMode are
// answered at once; SelectPreset and SetMono are replied to once the device
// took them, the preset first, one request at a time.
TEST_F(StationThreadTest, TheBusIsAnsweredWhileTheDeviceSaysNothing)
{
    silenceTheDevice();
    device.clearRequests();

    QDBusPendingCall preset = caller.asyncCall(control("SelectPreset", {5}), 20000);
    QDBusPendingCall mono = caller.asyncCall(control("SetMono", {true}), 20000);
    for (const QString &name : {QStringLiteral("DeviceAddress"), QStringLiteral("CurrentPreset"),
                                QStringLiteral("Presets")}) {
        qint64 took = 0;
        const QDBusMessage reply = timedCall(propertyRead(name), &took);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << name.toStdString();
        EXPECT_LT(took, AtOnceMs) << name.toStdString();
    }
    qint64 took = 0;
    const QDBusMessage schedule = timedCall(control("SetScheduleMode", {true}), &took);
    EXPECT_EQ(schedule.type(), QDBusMessage::ReplyMessage);
    EXPECT_LT(took, AtOnceMs);
    EXPECT_FALSE(preset.isFinished()) << "replied before the device took anything";
    EXPECT_EQ(device.targets({DevicePaths::StatusDocument.toStdString()}),
              std::vector<std::string>{})
        << "a command went out beside the request under way";

    // The device speaks again: the status request is answered, then the
    // commands go out in the order asked, each replied to once taken.
    const auto spoke = std::chrono::steady_clock::now();
    device.clearFaults();
    ASSERT_TRUE(waitUntil([&] { return preset.isFinished() && mono.isFinished(); }, 15000));
    EXPECT_FALSE(preset.isError()) << preset.error().message().toStdString();
    EXPECT_FALSE(mono.isError()) << mono.error().message().toStdString();
    const std::vector<std::string> commands = device.targets(
        {DevicePaths::StatusDocument.toStdString(), DevicePaths::OutputModeDocument.toStdString()});
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "/syscmd.cgi?curPST=05");
    EXPECT_EQ(commands[1], monoCommandPath(true).toStdString());
    EXPECT_TRUE(waitUntil([&] { return station->state().scheduleMode; }));

    // One request at a time: nothing reached the device while the silent
    // status request was still under way.
    for (const DeviceSimulator::Request &request : device.requests())
        EXPECT_GE(request.arrival, spoke) << request.target;
}

// A view's timetable save while a request hangs: the call returns at once,
// and the answer comes to the view's thread once the station has written
// and journaled the file. A view gone meanwhile hears nothing; the file is
// written all the same.
TEST_F(StationThreadTest, ASaveIsAnsweredLaterWhileTheDeviceSaysNothing)
{
    silenceTheDevice();
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    for (int slot = 0; slot < 96; ++slot)
        week += slot == 40 ? "5 | 1\r\n" : "-1 | -1\r\n";

    std::optional<QString> answer;
    QObject view;
    auto closed = std::make_unique<QObject>();
    bool closedHeard = false;
    QElapsedTimer took;
    took.start();
    station->saveTimetable(QStringLiteral("Week.sch"), week, &view,
                           [&](const QString &error) { answer = error; });
    station->saveTimetable(QStringLiteral("Sunday.sch"), week, closed.get(),
                           [&](const QString &) { closedHeard = true; });
    EXPECT_LT(took.elapsed(), AtOnceMs) << "the view waited for the station";
    closed.reset();

    device.clearFaults();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 15000));
    EXPECT_EQ(*answer, QString());
    const QString path = AppPaths::dataFile(QStringLiteral("Week.sch"));
    EXPECT_EQ(readBytes(path), week);
    EXPECT_TRUE(
        readBytes(journal::pathIn(state.path())).contains("timetable saved: " + path.toUtf8()));
    EXPECT_TRUE(
        waitUntil([&] { return station->state().timetableState == TimetableState::Loaded; }));
    ASSERT_TRUE(waitUntil(
        [&] { return readBytes(AppPaths::dataFile(QStringLiteral("Sunday.sch"))) == week; }));
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(closedHeard);
}

// The station ends within a second while a request hangs, and no request
// outlives it.
TEST_F(StationThreadTest, EndsAtOnceWhileARequestHangs)
{
    silenceTheDevice();
    QElapsedTimer took;
    took.start();
    station.reset();
    EXPECT_LT(took.elapsed(), 1000);
    const std::size_t after = device.requestCount();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(device.requestCount(), after) << "a request after the station ended";
}

} // namespace
