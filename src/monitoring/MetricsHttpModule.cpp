// The metrics module: GET /metrics on cpp-httplib, loaded by MetricsServer
// only when a station is told to serve metrics.

#include "monitoring/MetricsListener.h"
#include "monitoring/PrometheusText.h"

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace talvoris::monitoring {

namespace {

class HttpMetricsListener : public MetricsListener
{
public:
    ~HttpMetricsListener() override
    {
        server.stop();
        if (thread.joinable())
            thread.join();
    }

    httplib::Server server;
    std::thread thread;
};

} // namespace

// C linkage: the symbol MetricsServer looks up is the bare name, namespace or not.
extern "C" __attribute__((visibility("default"))) MetricsListener *
talvorisMetricsListen(const MetricsListenRequest &request, std::string *error)
{
    auto listener = std::make_unique<HttpMetricsListener>();
    // One scrape at a time is plenty, and each worker thread costs memory.
    listener->server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    // The library's default shares the port with any other listener
    // (SO_REUSEPORT): a second station would take half of the scrapes
    // unseen. Reusing an address left in TIME_WAIT by a restart is all that
    // is wanted.
    listener->server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    listener->server.Get("/metrics", [render = request.render](const httplib::Request &,
                                                               httplib::Response &answer) {
        const QByteArray text = render();
        answer.set_content(text.constData(), std::size_t(text.size()), PrometheusText::ContentType);
    });
    errno = 0;
    if (!listener->server.bind_to_port(request.host, request.port)) {
        if (error)
            *error = errno ? std::strerror(errno) : "the address cannot be used";
        return nullptr;
    }
    listener->thread = std::thread([server = &listener->server] { server->listen_after_bind(); });
    return listener.release();
}

} // namespace talvoris::monitoring
