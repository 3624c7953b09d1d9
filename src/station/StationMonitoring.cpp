/*
 * Feeds a station's health record from the station's change signal and from its device client's
 * request log, and serves that record as Prometheus text when an address is configured.
 * Construction attaches the log, then the signal, then starts the server, whose callback reads the
 * health afresh for each rendering. The outcome of the start is kept as text for the Control
 * property.
 */
#include "station/StationMonitoring.h"

#include "journal/JournalEvents.h"
#include "monitoring/PrometheusText.h"
#include "station/AppPaths.h"
#include "station/Station.h"

#include <QCoreApplication>

namespace talvoris::station {

namespace {

QString &metricsAddressOverride()
{
    // A function-local static: built on first use, and one value shared by every station in the
    // process.
    static QString address;
    return address;
}

} // namespace

void StationMonitoring::setMetricsAddressOverride(const QString &address)
{
    metricsAddressOverride() = address;
}

StationMonitoring::StationMonitoring(Station &station, const platform::HttpClient &deviceClient,
                                     const platform::Clock &clock)
    : m_station(station), m_deviceClient(deviceClient), m_health(clock)
{
    device::DeviceRequestLog::attach(m_deviceClient, &m_health);
    // Read where the station publishes, on its own thread: the health is
    // kept thread-safe for the metrics server's thread and the bus's.
    connect(
        &m_station, &Station::changed, this, [this] { m_health.stateChanged(m_station.state()); },
        Qt::DirectConnection);
    startMetrics();
}

StationMonitoring::~StationMonitoring()
{
    // The request log holds a pointer to m_health, so it has to be detached before the members are
    // destroyed.
    device::DeviceRequestLog::attach(m_deviceClient, nullptr);
}

void StationMonitoring::startMetrics()
{
    QString address = metricsAddressOverride();
    // The override wins; the settings file is read only when the override is empty, and no address
    // leaves the state at "off".
    if (address.isEmpty())
        address =
            Settings::readText(Settings::MetricsSection, Settings::MetricsAddressKey).trimmed();
    if (address.isEmpty())
        return;
    const QString version = QCoreApplication::applicationVersion();
    QString error;
    const bool listening = m_metrics.start(
        address,
        [this, version] {
            return monitoring::PrometheusText::render(
                m_health.read(), version, monitoring::PrometheusText::readProcessFigures());
        },
        &error);
    if (!listening) {
        m_metricsState = QStringLiteral("off (cannot listen on %1: %2)").arg(address, error);
        journal::metricsNotServed(address, error);
        return;
    }
    const QString url = QStringLiteral("http://%1/metrics").arg(address);
    m_metricsState = QStringLiteral("on (%1)").arg(url);
    journal::metricsServed(url);
}

} // namespace talvoris::station
