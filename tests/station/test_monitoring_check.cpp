// talvoris --check against a station that runs here on a private session bus
// (CTest starts this binary under dbus-run-session) and follows the device
// simulator: each of the four states as a monitoring system sees it, and
// the verdict's own rules on states the station is set into directly.
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "control/ControlState.h"
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "monitoring/MonitoringCheck.h"
#include "monitoring/StationHealth.h"
#include "schedule/ScheduleTestSupport.h"
#include "station/StationCore.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace talvoris::app;
using namespace talvoris::control;
using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::monitoring;
using namespace talvoris::station;

namespace {

// Holds one simulated device for the whole test and a station that can be built and dropped
// several times within it. Settings are written before start(), so that the new station finds the
// device's address and work mode in them. The members are public because the case table's
// functions work on the fixture from outside the class.
class MonitoringCheckTest : public ::testing::Test
{
public:
    QTemporaryDir config;
    DeviceSimulator device;
    FakeClock clock;
    // Declared last, so that even without TearDown it would be destroyed before the clock and the
    // device it works with.
    std::unique_ptr<StationCore> station;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        journal::open(config.path() + QStringLiteral("/talvoris.log"));
        ASSERT_TRUE(device.start());
        ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Veltrona")));
        // This time reappears in the expected lines as "by device 10:07".
        clock.set(QDate(2024, 6, 3), QTime(10, 7));
    }

    void TearDown() override
    {
        // The station goes while the journal is still open, so whatever it logs on its way out has
        // somewhere to go.
        station.reset();
        journal::close();
    }

    // The extra text lands inside the [Settings] section and brings its own line ends, as
    // "workMode=2\r\n" does.
    void writeSettings(const QByteArray &extra = {})
    {
        ASSERT_TRUE(writeBytes(config.path() + QStringLiteral("/Veltrona/Marlo.ini"),
                               "[Settings]\r\nhostIP=" +
                                   QByteArray::fromStdString(device.address()) + "\r\n" + extra));
    }

    void start()
    {
        station = std::make_unique<StationCore>(nullptr, clock);
        ASSERT_TRUE(station->isOnSessionBus());
        // With the station's own ticks stopped, its state moves when a test ticks it. The one
        // status tick at the end gets the device's first answer, and that is the moment from which
        // silence is counted.
        StationCoreTestSeam::stopScheduleTicks(*station);
        StationCoreTestSeam::catalogueTick(*station);
        StationCoreTestSeam::stopStatusMonitor(*station);
        StationCoreTestSeam::statusTick(*station);
    }

    // The check as the command line makes it: another connection, on a
    // thread of its own, while this thread's station answers.
    MonitoringCheck::Verdict check()
    {
        // The connection is registered under a fixed name, so it has to be disconnected at the
        // end; otherwise the next call would be handed the old connection instead of a new one.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("check"));
        MonitoringCheck::Verdict verdict;
        std::atomic<bool> done{false};
        std::thread caller([&] {
            verdict = CheckCommand::verdictOn(bus);
            done = true;
        });
        // Joining straight away would block the thread the station answers on, and the check would
        // wait for a reply that cannot come. The expectation is not a fatal one, so the join below
        // is reached even after a timeout; destroying a thread that has not been joined ends the
        // program.
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 20000));
        caller.join();
        QDBusConnection::disconnectFromBus(QStringLiteral("check"));
        return verdict;
    }
};

struct CheckCase
{
    const char *name;
    // Brings the station into the state to be judged, or leaves it out altogether, as the last
    // case does.
    std::function<void(MonitoringCheckTest &)> setUp;
    MonitoringCheck::Status status;
    QString line; // the line's start (perfdata aside) or a part of it
};

TEST_F(MonitoringCheckTest, FourStatesAgainstTheSimulator)
{
    const QString address = QString::fromStdString(device.address());
    // The device answers once during start() and only then goes down, so after the clock has moved
    // by ms the failed tick leaves a silence of exactly that length. The inner function copies ms
    // because it runs long after the outer call has returned.
    const auto silentFor = [](qint64 ms) {
        return [ms](MonitoringCheckTest &t) {
            t.writeSettings();
            t.start();
            t.device.setDown(true);
            t.clock.advance(ms);
            StationCoreTestSeam::statusTick(*t.station);
        };
    };
    // The silence limits are the 20 and 60 seconds that the performance data also carries. Exactly
    // 20 s is still OK, although the preset already reads "Device not found."; 30 s is a warning
    // and 61 s is critical.
    const std::vector<CheckCase> cases = {
        {"answering, as intended",
         [](MonitoringCheckTest &t) {
             t.writeSettings();
             t.start();
         },
         MonitoringCheck::Ok,
         QStringLiteral("TALVORIS OK - 1 Factory: Rock, Stereo, as intended by device 10:07 | "
                        "last_answer=0.0s;20;60")},
        {"silent 30 s", silentFor(30000), MonitoringCheck::Warning,
         QStringLiteral("TALVORIS WARNING - device %1 has not answered for 30 s").arg(address)},
        {"silent 20 s is still fine", silentFor(20000), MonitoringCheck::Ok,
         QStringLiteral("TALVORIS OK - Device not found., Stereo, as intended by device 10:07 | "
                        "last_answer=20.0s;20;60")},
        {"silent 61 s", silentFor(61000), MonitoringCheck::Critical,
         QStringLiteral("TALVORIS CRITICAL - device %1 has not answered for 61 s").arg(address)},
        {"schedule mode without a timetable",
         [](MonitoringCheckTest &t) {
             // The device answers here, yet schedule mode with no timetable file is worth a
             // warning of its own.
             t.writeSettings("workMode=2\r\n");
             t.start();
         },
         MonitoringCheck::Warning,
         QStringLiteral("TALVORIS WARNING - schedule mode on, timetable none: none found |")},
        {"no station in this session", [](MonitoringCheckTest &) {}, MonitoringCheck::Critical,
         QStringLiteral("TALVORIS CRITICAL - Talvoris is not running in this session")},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind: a device that is down and a clock that is up to
        // 61 s ahead.
        device.setDown(false);
        QFile::remove(config.path() + QStringLiteral("/Veltrona/Week.sch"));
        clock.reset();
        clock.set(QDate(2024, 6, 3), QTime(10, 7));
        c.setUp(*this);
        const MonitoringCheck::Verdict verdict = check();
        EXPECT_EQ(verdict.status, c.status) << MonitoringCheck::line(verdict).toStdString();
        EXPECT_TRUE(MonitoringCheck::line(verdict).startsWith(c.line))
            << MonitoringCheck::line(verdict).toStdString();
        // Frees the bus name for the next case's station, and makes sure that the last case really
        // finds none running.
        station.reset();
    }
}

TEST_F(MonitoringCheckTest, UnknownWithoutABusAndForAMalformedCall)
{
    // Nothing listens at this path, so the connection fails. That counts as unknown, unlike a
    // reachable bus without a station, which is critical.
    QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/talvoris-check-bus"), QStringLiteral("nowhere"));
    const MonitoringCheck::Verdict verdict = CheckCommand::verdictOn(nowhere);
    EXPECT_EQ(verdict.status, MonitoringCheck::Unknown);
    EXPECT_TRUE(MonitoringCheck::line(verdict).startsWith(
        QStringLiteral("TALVORIS UNKNOWN - the session bus cannot be reached: ")));

    // A stray argument, a second action beside --check and an unknown option.
    const std::vector<QStringList> malformed = {
        {"talvoris", "--check", "extra"},
        {"talvoris", "--check", "--preset", "3"},
        {"talvoris", "--check", "--no-such-option"},
    };
    for (const QStringList &arguments : malformed) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const CommandLine::Outcome outcome = CommandLine::run(arguments, outStream, errStream);
        outStream.flush();
        EXPECT_FALSE(outcome.startProgram);
        // Exit status 3 is what monitoring systems read as unknown. The verdict also goes to
        // standard output as a single line, since that is where they look for it.
        EXPECT_EQ(outcome.exitStatus, 3);
        EXPECT_TRUE(out.startsWith(QStringLiteral("TALVORIS UNKNOWN - "))) << out.toStdString();
        EXPECT_EQ(out.count(u'\n'), 1);
    }
}

TEST_F(MonitoringCheckTest, JsonGivesTheSameFacts)
{
    writeSettings();
    start();
    const MonitoringCheck::Verdict verdict = check();
    const QJsonObject object = QJsonDocument::fromJson(MonitoringCheck::json(verdict)).object();
    EXPECT_EQ(object.value("status").toString(), QStringLiteral("OK"));
    EXPECT_EQ(object.value("exitStatus").toInt(), 0);
    EXPECT_EQ(object.value("summary").toString(), verdict.summary);
    EXPECT_EQ(object.value("currentPreset").toString(), QStringLiteral("1 Factory: Rock"));
    EXPECT_EQ(object.value("deviceAddress").toString(), QString::fromStdString(device.address()));
    EXPECT_TRUE(object.value("deviceReachable").toBool());
    // The clock has not moved since the status tick in start(), so the last answer is zero seconds
    // old and its time is the clock's present time.
    EXPECT_DOUBLE_EQ(object.value("secondsSinceAnswer").toDouble(), 0.0);
    EXPECT_EQ(object.value("lastAnswerTime").toDouble(), clock.localTime().toSecsSinceEpoch());
}

// The verdict's rules on the intent, which the station sets: what runs,
// what should, and for how long it has differed.
TEST(MonitoringCheckRules, TheIntentAndHowLongTheDeviceStrayedFromIt)
{
    // No station or bus is involved: judge() works on these two maps alone. Preset number 35 is
    // the fourth user preset, as user presets are numbered from 32, so at first the device runs
    // what it should.
    QVariantMap properties{{ControlProperty::DeviceAddress, QStringLiteral("10.0.0.2")},
                           {ControlProperty::DeviceReachable, true},
                           {ControlProperty::CurrentPreset, QStringLiteral("4 User: Talk")},
                           {ControlProperty::OutputMode, QStringLiteral("Stereo")},
                           {ControlProperty::IntendedPresetNumber, 35},
                           {ControlProperty::IntendedOutputMode, QStringLiteral("Stereo")},
                           {ControlProperty::IntendedBy, QStringLiteral("timetable 10:15")},
                           {ControlProperty::OnAirAsIntended, true}};
    QVariantMap health{{StationHealth::SecondsSinceAnswerKey, 0.4},
                       {StationHealth::EverAnsweredKey, true},
                       {StationHealth::SecondsNotAsIntendedKey, 0.0}};
    EXPECT_EQ(MonitoringCheck::line(MonitoringCheck::judge(properties, health)),
              QStringLiteral("TALVORIS OK - 4 User: Talk, Stereo, as intended by timetable 10:15 | "
                             "last_answer=0.4s;20;60 not_as_intended=0.0s;0;60"));

    // The preset still matches; the output mode alone now differs, and that is enough for the
    // device to count as straying.
    properties[ControlProperty::OnAirAsIntended] = false;
    properties[ControlProperty::IntendedOutputMode] = QStringLiteral("Mono");
    properties[ControlProperty::IntendedBy] = QStringLiteral("operator 10:22");
    // Straying has no grace period: 12 s is already a warning, as the limits 0;60 in the
    // performance data say. Exactly 60 s remains a warning and 61 s is critical.
    const struct
    {
        double strayed;
        MonitoringCheck::Status status;
    } rows[] = {{12, MonitoringCheck::Warning},
                {60, MonitoringCheck::Warning},
                {61, MonitoringCheck::Critical}};
    for (const auto &row : rows) {
        health[StationHealth::SecondsNotAsIntendedKey] = row.strayed;
        const MonitoringCheck::Verdict verdict = MonitoringCheck::judge(properties, health);
        EXPECT_EQ(verdict.status, row.status) << row.strayed;
        EXPECT_TRUE(MonitoringCheck::line(verdict).contains(
            QStringLiteral("runs 4 User: Talk, Stereo, not as intended (preset 35, Mono by "
                           "operator 10:22) for %1 s")
                .arg(row.strayed)));
    }

    // A preset name cannot break the one line or start the performance data.
    properties[ControlProperty::OnAirAsIntended] = true;
    // The bar separates the text from the performance data and a line break would end the line, so
    // one bar and no break may remain. The health map still holds the 61 s of the last row, but
    // only the line's shape is checked here, not its status.
    properties[ControlProperty::CurrentPreset] = QStringLiteral("Talk | Jazz\nnext");
    const QString line = MonitoringCheck::line(MonitoringCheck::judge(properties, health));
    EXPECT_FALSE(line.contains(u'\n'));
    EXPECT_EQ(line.count(u'|'), 1);
}

} // namespace
