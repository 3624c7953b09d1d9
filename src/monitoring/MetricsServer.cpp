#include "monitoring/MetricsServer.h"

#include "monitoring/PrometheusText.h"
#include "platform/IpAddressText.h"

#include <QRegularExpression>

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <thread>

struct MetricsServer::Running
{
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer()
{
    if (!m_running)
        return;
    m_running->server.stop();
    if (m_running->thread.joinable())
        m_running->thread.join();
}

std::optional<MetricsServer::Address> MetricsServer::parseAddress(const QString &text,
                                                                  QString *error)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([A-Za-z0-9.-]+)):([0-9]{1,5})$)"));
    const QRegularExpressionMatch match = form.match(text);
    const int port = match.hasMatch() ? match.captured(3).toInt() : -1;
    if (!match.hasMatch() || port < 1 || port > 65535) {
        if (error)
            *error = QStringLiteral("not a HOST:PORT address");
        return std::nullopt;
    }
    Address address{match.captured(1).isEmpty() ? match.captured(2) : match.captured(1), port};
    if (!match.captured(1).isEmpty() && !isIPv6AddressText(address.host)) {
        if (error)
            *error = QStringLiteral("not an IPv6 address in brackets");
        return std::nullopt;
    }
    return address;
}

bool MetricsServer::start(const QString &text, Render render, QString *error)
{
    const std::optional<Address> address = parseAddress(text, error);
    if (!address)
        return false;
    auto running = std::make_unique<Running>();
    // One scrape at a time is plenty, and each worker thread costs memory.
    running->server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // The library's default shares the port with any other listener
    // (SO_REUSEPORT): a second station would take half of the scrapes
    // unseen. Reusing an address left in TIME_WAIT by a restart is all that
    // is wanted.
    running->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    running->server.Get("/metrics", [render](const httplib::Request &, httplib::Response &answer) {
        const QByteArray text = render();
        answer.set_content(text.constData(), std::size_t(text.size()), PrometheusText::ContentType);
    });
    errno = 0;
    if (!running->server.bind_to_port(address->host.toStdString(), address->port)) {
        if (error)
            *error = errno ? QString::fromLocal8Bit(std::strerror(errno))
                           : QStringLiteral("the address cannot be used");
        return false;
    }
    running->port = address->port;
    running->thread = std::thread([server = &running->server] { server->listen_after_bind(); });
    m_running = std::move(running);
    return true;
}

int MetricsServer::port() const
{
    return m_running ? m_running->port : 0;
}
