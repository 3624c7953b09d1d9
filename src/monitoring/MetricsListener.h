#pragma once

#include <QByteArray>

#include <functional>
#include <string>

namespace talvoris::monitoring {

// What the program and the metrics module (talvoris-metrics.so) agree on.
// The module holds the HTTP server and the libraries it needs (cpp-httplib,
// which brings OpenSSL); it is loaded only when a station serves metrics, so
// a station without them never maps those libraries. Both sides are built
// from the same tree at the same time, so C++ types may cross.
class MetricsListener
{
public:
    virtual ~MetricsListener() = default; // stops listening and waits for a scrape being answered
};

struct MetricsListenRequest
{
    std::string host; // an IP literal or a name; an IPv6 literal without brackets
    int port = 0;
    std::function<QByteArray()> render; // called on the server's thread
};

// The module's one entry: a listener already listening, or nullptr with the
// reason in *error.
#define TALVORIS_METRICS_LISTEN_SYMBOL "talvorisMetricsListen"
using MetricsListenFunction = MetricsListener *(*)(const MetricsListenRequest &request,
                                                   std::string *error);

} // namespace talvoris::monitoring
