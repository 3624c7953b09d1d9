#pragma once

#include "monitoring/StationHealth.h"

#include <QByteArray>
#include <QString>

namespace talvoris::monitoring {

// The station's metrics in the Prometheus text exposition format (version
// 0.0.4), written here rather than by a client library: a few dozen lines,
// checked by promtool in the tests.
namespace PrometheusText {

inline constexpr const char *ContentType = "text/plain; version=0.0.4; charset=utf-8";

// The process' own figures, read from /proc.
struct ProcessFigures
{
    double residentBytes = 0;
    double cpuSeconds = 0;
    double startTimeSeconds = 0;
    double openFds = 0;
};
ProcessFigures readProcessFigures();

// A label value with backslash, double quote and line feed escaped.
QString escapeLabelValue(const QString &value);

// Every metric of the station, the build and the process.
QByteArray render(const StationHealth::Reading &reading, const QString &version,
                  const ProcessFigures &process);

} // namespace PrometheusText

} // namespace talvoris::monitoring
