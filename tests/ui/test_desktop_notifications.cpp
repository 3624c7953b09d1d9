// Desktop notifications over the test's own session bus: the sender against
// a stand-in notification service (answering, missing, hung), and the
// window that tells the desktop of a silent device, its answer and a
// timetable command the device did not take. CTest runs this binary under a
// private dbus-run-session.
#include "FakeNotificationService.h"
#include "device/DeviceWeb.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "platform/ErrorBox.h"
#include "platform/PresetComboBox.h"
#include "platform/SwitchControl.h"
#include "schedule/ScheduleFile.h"
#include "station/AppPaths.h"
#include "station/StationCore.h"
#include "station/StationProxy.h"
#include "support/FakeClock.h"
#include "support/MainWindowControls.h"
#include "support/MainWindowTestSeam.h"
#include "support/StationCoreTestSeam.h"
#include "support/StationFolders.h"
#include "support/TestSupport.h"
#include "support/WindowWithStation.h"
#include "ui/DesktopIntegration.h"
#include "ui/MainWindow.h"
#include "ui/NotificationSender.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace talvoris::control;
using namespace talvoris::device;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::platform_widgets;
using namespace talvoris::schedule;
using namespace talvoris::station;
using namespace talvoris::ui;

namespace {

DesktopNotice notice(const char *summary, bool urgent = false)
{
    DesktopNotice n;
    n.summary = QString::fromLatin1(summary);
    n.body = QStringLiteral("body of ") + n.summary;
    n.urgent = urgent;
    return n;
}

class NotificationSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
            << "run under dbus-run-session (CTest does)";
    }

    NotificationSender sender{QDBusConnection::sessionBus()};
    int answers = 0;
    int shownAnswers = 0;

    void countAnswers()
    {
        QObject::connect(&sender, &NotificationSender::answered, [this](bool shown) {
            ++answers;
            shownAnswers += shown ? 1 : 0;
        });
    }
};

// Each notice replaces the one shown before: the id the service gave it goes
// as replaces_id. Notices that come while a call is out wait for its answer,
// and only the newest of them is shown.
TEST_F(NotificationSenderTest, OneAtATimeEachReplacingTheLast)
{
    FakeNotificationService service;
    ASSERT_TRUE(service.start());
    countAnswers();

    sender.show(notice("first", true));
    ASSERT_TRUE(waitUntil([&] { return answers == 1; }));
    QList<FakeNotificationService::Call> calls = service.calls();
    ASSERT_EQ(calls.size(), 1);
    const FakeNotificationService::Call &first = calls[0];
    EXPECT_EQ(first.application, "Talvoris");
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.icon, "net.veltrona.Talvoris");
    EXPECT_EQ(first.summary, "first");
    EXPECT_EQ(first.body, "body of first");
    EXPECT_TRUE(first.actions.isEmpty());
    EXPECT_EQ(first.hints.value("urgency").toInt(), 2);
    EXPECT_EQ(first.hints.value("urgency").metaType(), QMetaType::fromType<uchar>()) << "a byte";
    EXPECT_EQ(first.hints.value("desktop-entry").toString(), "net.veltrona.Talvoris");
    EXPECT_EQ(first.expireTimeout, -1) << "the service's own time";
    EXPECT_EQ(sender.lastId(), first.answeredId);

    // Three at once: the second goes out, the third is overtaken by the
    // fourth while the second's answer is awaited.
    sender.show(notice("second"));
    sender.show(notice("third"));
    sender.show(notice("fourth"));
    EXPECT_TRUE(sender.callInFlight());
    ASSERT_TRUE(waitUntil([&] { return answers == 3; }));
    waitUntil([] { return false; }, 200); // a stray call would arrive meanwhile
    calls = service.calls();
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[1].summary, "second");
    EXPECT_EQ(calls[1].replacesId, calls[0].answeredId);
    EXPECT_EQ(calls[1].hints.value("urgency").toInt(), 1);
    EXPECT_EQ(calls[2].summary, "fourth");
    EXPECT_EQ(calls[2].replacesId, calls[1].answeredId);
    EXPECT_EQ(sender.lastId(), calls[2].answeredId);
    EXPECT_EQ(shownAnswers, 3);
}

// No notification service on the bus, or one that holds the name and never
// answers: nothing is shown, the window's thread never waits, and a call
// that gets no answer ends at the bound.
TEST_F(NotificationSenderTest, NoServiceAnswers)
{
    for (const bool hung : {false, true}) {
        SCOPED_TRACE(hung ? "a service that never answers" : "no service");
        std::optional<FakeNotificationService> service;
        if (hung) {
            service.emplace(true);
            ASSERT_TRUE(service->start());
        }
        NotificationSender sender(QDBusConnection::sessionBus());
        constexpr int BoundMs = 400;
        sender.setReplyTimeoutMs(BoundMs);
        int answers = 0;
        int shown = 0;
        QObject::connect(&sender, &NotificationSender::answered, [&](bool wasShown) {
            ++answers;
            shown += wasShown ? 1 : 0;
        });
        // The event loop runs on while the call is out.
        int loopTicks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++loopTicks; });
        ticker.start(10);

        QElapsedTimer took;
        took.start();
        sender.show(notice("first"));
        sender.show(notice("second"));
        sender.show(notice("third"));
        EXPECT_LT(took.elapsed(), 100) << "show() waited for the bus";

        ASSERT_TRUE(waitUntil([&] { return answers == 2; }, 4 * BoundMs + 2000));
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(answers, 2) << "first, then only the newest that waited";
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(sender.lastId(), 0u);
        EXPECT_FALSE(sender.callInFlight());
        if (hung) {
            EXPECT_GE(took.elapsed(), 2 * BoundMs) << "each call waited out its bound";
            EXPECT_GT(loopTicks, BoundMs / 10 / 2) << "the event loop was held up";
            const auto calls = service->calls();
            ASSERT_EQ(calls.size(), 2);
            EXPECT_EQ(calls[0].summary, "first");
            EXPECT_EQ(calls[1].summary, "third");
            EXPECT_EQ(calls[1].replacesId, 0u) << "nothing known to be shown, nothing replaced";
        } else {
            EXPECT_LT(took.elapsed(), BoundMs) << "a missing service is known at once";
        }
    }
}

// A timetable with preset 35 from 00:00 to 00:15 on every day, nothing else.
void writeWeekWithOnePreset()
{
    QByteArray week = "SCH.01\r\n0000000000\r\n";
    week += "35 | -1\r\n";
    for (int slot = 1; slot < ScheduleSlotCount; ++slot)
        week += "-1 | -1\r\n";
    writeFile(AppPaths::dataFile("Week.sch"), week);
}

// The window program with its own station: the device it follows goes
// silent, and answers again; its timetable sends a preset the device does
// not take.
class WindowNotificationTest : public ::testing::Test
{
protected:
    QTemporaryDir config;
    DeviceSimulator device;
    FakeNotificationService service;
    // The clock of the window's own station and of the window's notices.
    FakeClock clock;
    // The window with a station of its own, or one attached to a service.
    std::unique_ptr<WindowWithStation> own;
    std::unique_ptr<MainWindow> window;
    DesktopIntegration *desktop = nullptr;
    QStringList errorBoxes;

    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ErrorBox::setPresenter([this](const QString &text) { errorBoxes << text; });
        emptyDataFolder();
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(service.start());
    }

    void TearDown() override
    {
        own.reset();
        window.reset();
        ErrorBox::setPresenter({});
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
    }

    void startWindow()
    {
        own = std::make_unique<WindowWithStation>(clock);
        desktop = MainWindowTestSeam::desktop(own->window);
        ASSERT_NE(desktop, nullptr);
        StationCoreTestSeam::setDeviceAddress(own->station, qs(device.address()));
    }

    // The calls once more than `count` arrived, or after `waitMs` without.
    QList<FakeNotificationService::Call> callsAfter(int count, int waitMs = 3000)
    {
        waitUntil([&] { return service.calls().size() > count; }, waitMs);
        waitUntil([] { return false; }, 200); // one more would arrive meanwhile
        return service.calls();
    }
};

TEST_F(WindowNotificationTest, SilenceOfAMinuteAndTheAnswerAfterIt)
{
    startWindow();
    StationCoreTestSeam::statusTick(own->station);
    ASSERT_TRUE(own->window.controlSnapshot().deviceReachable);
    EXPECT_FALSE(desktop->trayMarked());

    ASSERT_TRUE(device.setDown(true));
    StationCoreTestSeam::statusTick(own->station);
    ASSERT_EQ(own->window.controlSnapshot().currentPreset, "Device not found.");
    EXPECT_TRUE(desktop->trayMarked());
    clock.advance(59000);
    StationCoreTestSeam::statusTick(own->station);
    desktop->checkNotices();
    EXPECT_TRUE(callsAfter(0, 300).isEmpty()) << "told before the minute was over";

    clock.advance(1000);
    desktop->checkNotices();
    QList<FakeNotificationService::Call> calls = callsAfter(0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].summary, "Device not answering");
    EXPECT_EQ(calls[0].body, qs(device.address()) + " has not answered for 60 s.");
    EXPECT_EQ(calls[0].replacesId, 0u);

    // Further failed polls and checks tell nothing new.
    clock.advance(30000);
    StationCoreTestSeam::statusTick(own->station);
    desktop->checkNotices();
    EXPECT_EQ(callsAfter(1, 300).size(), 1);

    ASSERT_TRUE(device.setDown(false));
    clock.advance(5000);
    StationCoreTestSeam::statusTick(own->station);
    ASSERT_TRUE(own->window.controlSnapshot().deviceReachable);
    EXPECT_FALSE(desktop->trayMarked());
    calls = callsAfter(1);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].summary, "Device answers again");
    EXPECT_EQ(calls[1].body, qs(device.address()) + " answers again after 95 s without an answer.");
    EXPECT_EQ(calls[1].replacesId, calls[0].answeredId) << "replaced, not stacked";

    StationCoreTestSeam::statusTick(own->station);
    EXPECT_EQ(callsAfter(2, 300).size(), 2);
}

TEST_F(WindowNotificationTest, ScheduledCommandNotTaken)
{
    writeWeekWithOnePreset();
    clock.setLocal(QDateTime(QDate(2024, 6, 3), QTime(0, 3)));
    startWindow();
    const MainWindowControls ui(*own);
    ui.scheduleTimer->stop(); // the test drives the tick itself
    StationCoreTestSeam::markNumberingKnown(own->station);
    device.setErrorStatus(500);
    device.setFault(DeviceSimulator::Fault::ErrorStatus, "/syscmd.cgi");

    ui.scheduleSwitch->setOn(true);
    StationCoreTestSeam::scheduleTick(own->station);
    StationCoreTestSeam::scheduleTick(own->station);
    ASSERT_FALSE(device.targets().empty()) << "the timetable sent nothing";

    const QList<FakeNotificationService::Call> calls = callsAfter(0);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].summary, "Scheduled command not taken");
    EXPECT_EQ(calls[0].body, qs(device.address()) + " did not take the timetable's preset "
                                                    "command; talvoris --journal tells why.");
    EXPECT_EQ(calls[0].hints.value("urgency").toInt(), 2);
}

// The operator's own command that is not taken is told by the window
// itself, not by a notification.
TEST_F(WindowNotificationTest, OperatorCommandNotTakenIsNotNotified)
{
    startWindow();
    StationCoreTestSeam::loadPresetCatalogue(own->station);
    device.setErrorStatus(500);
    device.setFault(DeviceSimulator::Fault::ErrorStatus, "/syscmd.cgi");
    const MainWindowControls ui(*own);
    ASSERT_GT(ui.presetList->count(), 5);
    ui.presetList->setSelectedIndex(5); // as the operator's pick does
    ASSERT_EQ(device.targets({DevicePaths::StatusDocument.toStdString()}),
              std::vector<std::string>{"/syscmd.cgi?curPST=05"});
    EXPECT_TRUE(callsAfter(0, 500).isEmpty());
}

// A window attached to a service learns of the service's timetable
// command that was not taken over the bus, and tells the desktop as the
// window with a station of its own does; a command from another program
// that was not taken is that program's to report.
TEST_F(WindowNotificationTest, AttachedWindowIsToldOfTheServicesCommands)
{
    QTemporaryDir journalFolder;
    journal::open(journal::pathIn(journalFolder.path()));
    writeWeekWithOnePreset();
    clock.setLocal(QDateTime(QDate(2024, 6, 3), QTime(0, 3)));
    auto station = std::make_unique<StationCore>(nullptr, clock);
    ASSERT_TRUE(station->isOnSessionBus());
    StationCoreTestSeam::stopScheduleTicks(*station);
    StationCoreTestSeam::setDeviceAddress(*station, qs(device.address()));
    StationCoreTestSeam::loadPresetCatalogue(*station);
    StationCoreTestSeam::statusTick(*station);

    QDBusConnection windowBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("attached"));
    ASSERT_TRUE(windowBus.isConnected());
    {
        StationProxy proxy(windowBus);
        QList<QPair<bool, journal::CommandSource>> told;
        QObject::connect(&proxy, &Station::commandNotTaken,
                         [&](bool mono, journal::CommandSource source) {
                             told.append({mono, source});
                         });
        window = std::make_unique<MainWindow>(proxy);
        desktop = MainWindowTestSeam::desktop(*window);
        ASSERT_NE(desktop, nullptr);
        ASSERT_TRUE(waitUntil([&] { return proxy.state().presets.size() == 32; }));

        device.setErrorStatus(500);
        device.setFault(DeviceSimulator::Fault::ErrorStatus, "/syscmd.cgi");
        // Another program's choice, not taken: its caller hears why.
        EXPECT_EQ(station->selectPresetOnRequest(7, journal::CommandSource::Bus).kind,
                  CommandAnswer::Kind::NotTaken);
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
        EXPECT_EQ(told.takeFirst(), qMakePair(false, journal::CommandSource::Bus));
        EXPECT_TRUE(callsAfter(0, 500).isEmpty());

        // The choice holds through its quarter hour; the timetable speaks at the next.
        station->setScheduleMode(true);
        StationCoreTestSeam::scheduleTick(*station);
        clock.advance(12 * 60 * 1000);
        StationCoreTestSeam::scheduleTick(*station);
        ASSERT_TRUE(waitUntil([&] { return !told.isEmpty(); }));
        EXPECT_EQ(told.first(), qMakePair(false, journal::CommandSource::Timetable));
        const QList<FakeNotificationService::Call> calls = callsAfter(0);
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].summary, "Scheduled command not taken");
        EXPECT_EQ(calls[0].body, qs(device.address()) + " did not take the timetable's preset "
                                                        "command; talvoris --journal tells why.");
        window.reset();
    }
    station.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("attached"));
    journal::close();
}

} // namespace
