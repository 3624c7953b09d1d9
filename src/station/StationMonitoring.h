#pragma once

#include "monitoring/MetricsServer.h"
#include "monitoring/StationHealth.h"

#include <QObject>
#include <QString>

#include <memory>

namespace talvoris::platform {
class HttpClient;
}

namespace talvoris::station {

class Station;

// What a station shows monitoring: its health, told over the bus (Health)
// and in the Prometheus metrics, served when the settings file names an
// address ([Metrics] address=127.0.0.1:9733) or the service was given one.
// It watches the station from outside: its state after each change, the
// requests through its device client and the commands the journal records.
class StationMonitoring : public QObject
{
    Q_OBJECT
public:
    // The address --metrics-address gave; it takes the place of the settings
    // file's for every station started afterwards in this process.
    static void setMetricsAddressOverride(const QString &address);

    StationMonitoring(Station &station, const platform::HttpClient &deviceClient,
                      const platform::Clock &clock);
    ~StationMonitoring() override;

    // The Control property Metrics: "off", "on (http://.../metrics)" or
    // "off (cannot listen on ADDRESS: REASON)".
    QString metricsState() const { return m_metricsState; }
    const monitoring::StationHealth &health() const { return m_health; }

private:
    void startMetrics();

    Station &m_station;
    const platform::HttpClient &m_deviceClient;
    monitoring::StationHealth m_health;
    monitoring::MetricsServer m_metrics;
    QString m_metricsState = QStringLiteral("off");
};

} // namespace talvoris::station
