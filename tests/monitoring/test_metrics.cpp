// The Prometheus metrics of a station that follows the device simulator:
// served over HTTP at the settings file's address, GET /metrics only, with
// the names and values monitoring relies on, in a text promtool accepts; and
// a second listener on the same address told, not fatal.
#include "devicesim/DeviceSimulator.h"
#include "journal/Journal.h"
#include "schedule/ScheduleTestSupport.h"
#include "station/StationCore.h"
#include "support/StationCoreTestSeam.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <httplib.h>

#include <memory>

using namespace talvoris::devicesim;
using namespace talvoris::journal;
namespace journal = talvoris::journal;
using namespace talvoris::station;

namespace {

// A port nobody listens on right now.
int freePort()
{
    // Port 0 makes the system pick an unused port. The probe stops listening when it goes out of
    // scope here, so the station can bind the number afterwards. If listen() fails, serverPort()
    // is 0, which SetUp refuses.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The value of the sample written exactly as `series` ("name{labels}"); NaN when absent.
double sampleValue(const QString &text, const QString &series)
{
    // The space after the series keeps a name from matching a longer one that begins with it, and
    // the # lines never match. For "talvoris_output_mono 1" the name has 20 characters, so mid(21)
    // leaves "1".
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(series + u' '))
            return line.mid(series.size() + 1).toDouble();
    // NaN equals nothing and is greater than nothing, so a missing sample fails both the EXPECT_EQ
    // and the EXPECT_GT checks.
    return std::nan("");
}

// One settings folder, simulator and fixed clock for each test. SetUp starts no station: a test
// first prepares the device or settings it wants, then calls startStation(), since the station
// takes its address from the file at its start.
class MetricsTest : public ::testing::Test
{
public:
    QTemporaryDir config;
    DeviceSimulator device;
    FakeClock clock;
    // Empty until a test fills it. Declared after the device and the clock, so it would be
    // destroyed before them even without TearDown.
    std::unique_ptr<StationCore> station;
    int port = 0;

    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
        journal::open(config.path() + QStringLiteral("/talvoris.log"));
        ASSERT_TRUE(device.start());
        device.setCurrentPreset(35);
        device.setMono(true);
        ASSERT_TRUE(QDir().mkpath(config.path() + QStringLiteral("/Veltrona")));
        // Chosen before the settings are written, because the file has to name the port that get()
        // will connect to.
        port = freePort();
        ASSERT_GT(port, 0);
        ASSERT_TRUE(writeBytes(
            config.path() + QStringLiteral("/Veltrona/Marlo.ini"),
            "[Settings]\r\nhostIP=" + QByteArray::fromStdString(device.address()) +
                "\r\n[Metrics]\r\naddress=127.0.0.1:" + QByteArray::number(port) + "\r\n"));
        // The time of the last answer is exported from this clock, so a test can compare it
        // exactly instead of allowing a margin.
        clock.set(QDate(2024, 6, 3), QTime(10, 7));
    }

    void TearDown() override
    {
        // The station goes first, so that whatever it journals while ending still finds the
        // journal open.
        station.reset();
        journal::close();
    }

    // Builds a station from the settings as they stand now and stops its schedule ticks, so that
    // they cannot add to the requests a test counts. The caller owns it, and several can live side
    // by side.
    std::unique_ptr<StationCore> startStation()
    {
        auto started = std::make_unique<StationCore>(nullptr, clock);
        StationCoreTestSeam::stopScheduleTicks(*started);
        return started;
    }

    // Any method but "GET" is sent as a POST with an empty body. The call blocks the test's
    // thread, so the answer has to come without that thread's event loop. The result is false when
    // no answer came, so check it before using ->.
    httplib::Result get(const char *method, const std::string &path)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        return std::string(method) == "GET" ? client.Get(path.c_str())
                                            : client.Post(path.c_str(), "", "text/plain");
    }
};

TEST_F(MetricsTest, ServedWithTheStationsState)
{
    station = startStation();
    EXPECT_EQ(station->state().metrics,
              QStringLiteral("on (http://127.0.0.1:%1/metrics)").arg(port));
    StationCoreTestSeam::catalogueTick(*station);
    // From here on only the ticks called by hand ask for the status, which makes the counts below
    // exact.
    StationCoreTestSeam::stopStatusMonitor(*station);
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);
    station->selectPreset(2);
    // Set after selectPreset, so the command still counts as ok and just the next two status ticks
    // go unreached.
    device.setDown(true);
    StationCoreTestSeam::statusTick(*station);
    StationCoreTestSeam::statusTick(*station);

    const httplib::Result answer = get("GET", "/metrics");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const QString text = QString::fromStdString(answer->body);

    // The request rows add up to the duration count: 1 catalogue, 2 + 2 status, 1 + 1 output mode
    // and 1 command make 8. The +Inf bucket of a histogram holds every observation, so it is 8
    // too. Two failed ticks in a row are one loss, not two.
    const struct
    {
        const char *series;
        double value;
    } rows[] = {
        {"talvoris_device_reachable", 0},
        {"talvoris_device_last_answer_timestamp_seconds",
         double(clock.localTime().toSecsSinceEpoch())},
        {"talvoris_output_mono", 1},
        {"talvoris_on_air_as_intended", 1},
        {"talvoris_schedule_mode", 0},
        {"talvoris_timetable_info{file=\"none found\",state=\"none\"}", 1},
        {"talvoris_device_requests_total{request=\"catalogue\",result=\"ok\"}", 1},
        {"talvoris_device_requests_total{request=\"status\",result=\"ok\"}", 2},
        {"talvoris_device_requests_total{request=\"status\",result=\"unreached\"}", 2},
        {"talvoris_device_requests_total{request=\"output_mode\",result=\"ok\"}", 1},
        {"talvoris_device_requests_total{request=\"output_mode\",result=\"unreached\"}", 1},
        {"talvoris_device_requests_total{request=\"command\",result=\"ok\"}", 1},
        {"talvoris_commands_total{kind=\"preset\",source=\"operator\",result=\"taken\"}", 1},
        {"talvoris_device_losses_total", 1},
        {"talvoris_device_request_duration_seconds_count", 8},
        {"talvoris_device_request_duration_seconds_bucket{le=\"+Inf\"}", 8},
        {"talvoris_build_info{version=\"9.8.7\"}", 1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(sampleValue(text, QString::fromLatin1(row.series)), row.value) << row.series;
    // The device is away: what it runs is unknown, so that is left out.
    EXPECT_FALSE(text.contains(QStringLiteral("\ntalvoris_preset_number ")));
    // These values differ from run to run, so they only get a lower bound; 1.6e9 seconds is
    // September 2020.
    EXPECT_GT(sampleValue(text, QStringLiteral("process_resident_memory_bytes")), 1e6);
    EXPECT_GT(sampleValue(text, QStringLiteral("process_open_fds")), 2);
    EXPECT_GT(sampleValue(text, QStringLiteral("process_start_time_seconds")), 1.6e9);

    // promtool, when installed (scripts/deps.sh installs it), reads it as
    // Prometheus will.
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // Skipping comes last, so the checks above have run on every machine.
    if (promtool.isEmpty())
        GTEST_SKIP() << "promtool not installed";
    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted());
    check.write(answer->body.data(), qint64(answer->body.size()));
    // promtool reads until its input ends; with the channel left open it would wait until the time
    // limit.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

TEST_F(MetricsTest, PresetAndNamesWhileTheDeviceAnswers)
{
    // Quotes and a backslash are the characters a label value must escape. The name is set before
    // the catalogue tick, so that the station learns it there.
    device.setPresetName(35, "Talk \"live\" \\ news");
    station = startStation();
    StationCoreTestSeam::catalogueTick(*station);
    StationCoreTestSeam::stopStatusMonitor(*station);
    StationCoreTestSeam::statusTick(*station);
    const httplib::Result answer = get("GET", "/metrics");
    ASSERT_TRUE(answer);
    const QString text = QString::fromStdString(answer->body);
    EXPECT_EQ(sampleValue(text, QStringLiteral("talvoris_preset_number")), 35);
    EXPECT_EQ(sampleValue(text, QStringLiteral("talvoris_device_reachable")), 1);
    EXPECT_EQ(
        sampleValue(text, QStringLiteral("talvoris_preset_info{number=\"35\",name=\"4 User: Talk "
                                         "\\\"live\\\" \\\\ news\"}")),
        1)
        << text.toStdString();
}

TEST_F(MetricsTest, OnlyGetMetrics)
{
    station = startStation();
    // The path has to match as a whole, not as a prefix, and a POST to the right path gets 404
    // like an unknown path.
    const struct
    {
        const char *method;
        const char *path;
        int status;
    } rows[] = {{"GET", "/metrics", 200},
                {"GET", "/", 404},
                {"GET", "/metrics/x", 404},
                {"POST", "/metrics", 404}};
    for (const auto &row : rows) {
        const httplib::Result answer = get(row.method, row.path);
        ASSERT_TRUE(answer) << row.method << ' ' << row.path;
        EXPECT_EQ(answer->status, row.status) << row.method << ' ' << row.path;
    }
}

TEST_F(MetricsTest, AnAddressInUseOrABadOneIsJournaledAndTheStationRunsOn)
{
    station = startStation();
    // The first station still holds the port, so this one cannot bind it. It must be built all the
    // same and give the reason in its state.
    const auto second = startStation();
    EXPECT_EQ(
        second->state().metrics,
        QStringLiteral("off (cannot listen on 127.0.0.1:%1: Address already in use)").arg(port));
    const QStringList events = journalEvents(config.path() + QStringLiteral("/talvoris.log"));
    EXPECT_TRUE(events.contains(
        QStringLiteral("metrics not served: cannot listen on 127.0.0.1:%1: Address already in use")
            .arg(port)));
    // The first goes on serving.
    ASSERT_TRUE(get("GET", "/metrics"));

    // Replaces the whole file, so the next station reads an address whose port is a service name.
    // Only a number is accepted there.
    ASSERT_TRUE(writeBytes(config.path() + QStringLiteral("/Veltrona/Marlo.ini"),
                           "[Metrics]\r\naddress=127.0.0.1:http\r\n"));
    const auto bad = startStation();
    EXPECT_EQ(bad->state().metrics,
              QStringLiteral("off (cannot listen on 127.0.0.1:http: not a HOST:PORT address)"));
}

} // namespace
