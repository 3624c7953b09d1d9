#pragma once

#include <QByteArray>
#include <QString>

#include "monitoring/MetricsListener.h"

#include <functional>
#include <memory>
#include <optional>

namespace talvoris::monitoring {

// Serves GET /metrics on one address, on a thread of its own (cpp-httplib,
// one worker), so a scrape never waits for the station's thread and a slow
// scraper never holds up a device request. Any other path or method is
// answered 404 or 405 by the library. The server lives in a module of its own
// (MetricsListener.h), loaded by the first start(): a station that serves no
// metrics never loads the HTTP server library or the TLS libraries it brings.
class MetricsServer
{
public:
    // Gives the page's text; called on the server's thread.
    using Render = std::function<QByteArray()>;

    MetricsServer();
    ~MetricsServer(); // stops listening and waits for a scrape being answered
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    struct Address
    {
        QString host; // an IP literal or a name; an IPv6 literal without brackets
        int port = 0;
    };
    // "127.0.0.1:9733", "[::1]:9733", "localhost:9733"; nothing (and why
    // in *error) for anything else.
    static std::optional<Address> parseAddress(const QString &text, QString *error);

    // Starts listening on `address`; false with the reason in *error.
    bool start(const QString &address, Render render, QString *error);
    // The port listened on (useful when 0 was asked for); 0 when not listening.
    int port() const;

private:
    std::unique_ptr<MetricsListener> m_listener;
    int m_port = 0;
};

} // namespace talvoris::monitoring
