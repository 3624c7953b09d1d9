#include "station/StationMonitoring.h"

#include "journal/JournalEvents.h"
#include "monitoring/PrometheusText.h"
#include "station/AppPaths.h"
#include "station/Station.h"

#include <QCoreApplication>

namespace {

QString &metricsAddressOverride()
{
    static QString address;
    return address;
}

} // namespace

void StationMonitoring::setMetricsAddressOverride(const QString &address)
{
    metricsAddressOverride() = address;
}

StationMonitoring::StationMonitoring(Station &station, const HttpClient &deviceClient,
                                     const Clock &clock)
    : m_station(station), m_deviceClient(deviceClient), m_health(clock)
{
    DeviceRequestLog::attach(m_deviceClient, &m_health);
    // Read where the station publishes, on its own thread: the health is
    // kept thread-safe for the metrics server's thread and the bus's.
    connect(
        &m_station, &Station::changed, this, [this] { m_health.stateChanged(m_station.state()); },
        Qt::DirectConnection);
    startMetrics();
}

StationMonitoring::~StationMonitoring()
{
    DeviceRequestLog::attach(m_deviceClient, nullptr);
}

void StationMonitoring::startMetrics()
{
    QString address = metricsAddressOverride();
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
            return PrometheusText::render(m_health.read(), version,
                                          PrometheusText::readProcessFigures());
        },
        &error);
    if (!listening) {
        m_metricsState = QStringLiteral("off (cannot listen on %1: %2)").arg(address, error);
        Journal::metricsNotServed(address, error);
        return;
    }
    const QString url = QStringLiteral("http://%1/metrics").arg(address);
    m_metricsState = QStringLiteral("on (%1)").arg(url);
    Journal::metricsServed(url);
}
