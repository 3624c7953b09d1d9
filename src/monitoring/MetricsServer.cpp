/*
 * Turns a HOST:PORT text into a listening metrics server. start() parses the text, then loads the
 * module, then calls the module's entry to bind and listen, so a malformed address is refused
 * before any library is mapped. The loaded entry is shared by all servers in the process, while
 * the listener belongs to one MetricsServer, and port() goes by whether that listener exists.
 */
#include "monitoring/MetricsServer.h"

#include "monitoring/MetricsListener.h"
#include "platform/IpAddressText.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QRegularExpression>

namespace talvoris::monitoring {

namespace {

// The module lives beside the program in a build tree, and in the program's
// own library folder once installed; nothing else is looked at, so no
// setting or environment can make a station load code of someone else's.
QString metricsModulePath()
{
    const QString beside =
        QCoreApplication::applicationDirPath() + QStringLiteral("/talvoris-metrics.so");
    if (QFileInfo::exists(beside))
        return beside;
    return QString::fromUtf8(TALVORIS_METRICS_MODULE);
}

MetricsListenFunction loadMetricsModule(QString *error)
{
    // Loaded once and never unloaded: listeners made by it may live until the
    // program ends.
    static QMutex guard;
    static MetricsListenFunction listen = nullptr;
    QMutexLocker lock(&guard);
    // A failed load leaves this null, so the next call tries again, though with the path settled
    // by the first call.
    if (listen)
        return listen;
    static QLibrary *const module = new QLibrary(metricsModulePath());
    if (!module->load()) {
        if (error)
            *error = QStringLiteral("the metrics module cannot be loaded: %1")
                         .arg(module->errorString());
        return nullptr;
    }
    listen =
        reinterpret_cast<MetricsListenFunction>(module->resolve(TALVORIS_METRICS_LISTEN_SYMBOL));
    if (!listen && error)
        *error = QStringLiteral("%1 is not a metrics module").arg(module->fileName());
    return listen;
}

} // namespace

MetricsServer::MetricsServer() = default;

MetricsServer::~MetricsServer() = default;

std::optional<MetricsServer::Address> MetricsServer::parseAddress(const QString &text,
                                                                  QString *error)
{
    // Group 1 is a bracketed host, group 2 a bare one, group 3 the port. A bare host cannot hold a
    // colon, so "::1:9733" is refused; five digits cannot overflow toInt(), and 99999 falls to the
    // range check below.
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
    // The pattern checks only the characters between the brackets, so "[1.2:3]:80" gets this far
    // and is refused here.
    if (!match.captured(1).isEmpty() && !platform::isIPv6AddressText(address.host)) {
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
    const MetricsListenFunction listen = loadMetricsModule(error);
    if (!listen)
        return false;
    std::string why;
    std::unique_ptr<MetricsListener> listener(
        listen({address->host.toStdString(), address->port, std::move(render)}, &why));
    if (!listener) {
        if (error)
            *error = QString::fromLocal8Bit(why.c_str());
        return false;
    }
    // Both members change only after success: a failed start leaves an earlier listener serving
    // and port() as it was, while a successful one destroys the earlier listener.
    m_listener = std::move(listener);
    m_port = address->port;
    return true;
}

int MetricsServer::port() const
{
    return m_listener ? m_port : 0;
}

} // namespace talvoris::monitoring
