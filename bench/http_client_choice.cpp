// bench_http_client_choice: our blocking HttpClient on a worker thread against
// Qt's QNetworkAccessManager on the main thread's event loop, one client and
// one device behaviour per process, so that every memory figure is that
// client's alone. bench/http_client_choice.sh runs it against the device
// simulator on 127.0.0.1 and sets the simulator's fault; this program only
// makes the requests and says what it saw.
//
//   bench_http_client_choice --client thread|qnam --base http://127.0.0.1:PORT
//                            [--requests N] [--command]
//   bench_http_client_choice --bare none|thread|qnam --base http://127.0.0.1:PORT
//
// A run prints one line of key=value pairs (the driver parses it). --command
// requests the preset command the station sends instead of the status
// document. --bare constructs the client, makes one request, and prints the
// resident memory and every shared object mapped with its resident size.
#include "device/DeviceWeb.h"
#include "platform/Failure.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace talvoris::device;
using namespace talvoris::platform;

namespace {

// The answer-size cap both clients are held to: HttpClient's own default.
constexpr qint64 AnswerCap = HttpClient::DefaultMaxAnswerBytes;
constexpr int TransferTimeoutMs = HttpClient::DefaultReadTimeoutMs;
constexpr int TickMs = 10;

// The command the station sends to put device preset 5 on air; what
// presetCommandPath(5) in src/device/DeviceWeb.cpp gives (that function lives in
// talvoris_device, which this program does not link).
const QString PresetCommandPath = QStringLiteral("/syscmd.cgi?curPST=05");

// A field of /proc/self/status in KiB, or -1.
long statusKib(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// What became of one request, as the client can tell it.
struct Outcome
{
    QString label;    // "ok", the Failure kind, or the QNetworkReply error
    QString sent;     // "yes", "no" or "?" (the client cannot say)
    qint64 bytes = 0; // body bytes handed to the caller (or read before the cap)
    QString message;
};

using Done = std::function<void(const Outcome &)>;

class Client
{
public:
    virtual ~Client() = default;
    // Starts a GET of url; done runs on the main thread once it has ended.
    virtual void start(const QString &url, Done done) = 0;
};

// The station's way: HttpClient::get blocks a thread of its own; the result
// comes back to the main thread as a queued call.
class ThreadClient : public Client
{
public:
    ThreadClient()
    {
        m_worker.moveToThread(&m_thread);
        m_thread.start();
    }
    ~ThreadClient() override
    {
        m_http.abort();
        m_thread.quit();
        m_thread.wait();
    }

    void start(const QString &url, Done done) override
    {
        QMetaObject::invokeMethod(
            &m_worker,
            [this, url, done] {
                Outcome outcome;
                try {
                    outcome.bytes = m_http.get(url).size();
                    outcome.label = QStringLiteral("ok");
                    outcome.sent = QStringLiteral("yes");
                } catch (const Failure &failure) {
                    outcome.label = kindName(failure.kind());
                    outcome.message = failure.message();
                    outcome.sent = failure.kind() == Failure::Kind::Transport ? QStringLiteral("no")
                                   : failure.kind() == Failure::Kind::Other   ? QStringLiteral("?")
                                                                            : QStringLiteral("yes");
                }
                QMetaObject::invokeMethod(
                    qApp, [outcome, done] { done(outcome); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    static QString kindName(Failure::Kind kind)
    {
        switch (kind) {
        case Failure::Kind::Transport:
            return QStringLiteral("Transport");
        case Failure::Kind::Unanswered:
            return QStringLiteral("Unanswered");
        case Failure::Kind::HttpStatus:
            return QStringLiteral("HttpStatus");
        case Failure::Kind::Other:
            break;
        }
        return QStringLiteral("Other");
    }

    HttpClient m_http;
    QThread m_thread;
    QObject m_worker;
};

// Qt's asynchronous classes on the main thread, set up to match HttpClient as
// far as they allow: the same two headers, no proxy, no redirects followed,
// a 3 s transfer time-out, and an answer larger than the cap aborted.
class QnamClient : public Client
{
public:
    QnamClient()
    {
        m_manager.setProxy(QNetworkProxy::NoProxy);
        m_manager.setTransferTimeout(TransferTimeoutMs);
        m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }

    void start(const QString &url, Done done) override
    {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Accept", HttpClient::AcceptHeader);
        request.setRawHeader("User-Agent", HttpClient::UserAgentHeader);
        QNetworkReply *reply = m_manager.get(request);
        reply->setReadBufferSize(AnswerCap);

        // requestSent is the only signal that speaks of the request itself;
        // how often it was emitted is recorded beside error() (more than once
        // means Qt wrote the request again on a new connection).
        struct State
        {
            int requestSent = 0;
            bool capped = false;
            QByteArray body;
        };
        auto state = std::make_shared<State>();
        QObject::connect(reply, &QNetworkReply::requestSent, reply,
                         [state] { state->requestSent++; });
        auto overCap = [reply, state](qint64 size) {
            if (size > AnswerCap && !state->capped) {
                state->capped = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [overCap](qint64 received, qint64 total) {
                             overCap(received);
                             overCap(total);
                         });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, overCap] {
            if (state->capped)
                return;
            state->body += reply->readAll();
            overCap(state->body.size());
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, done] {
            if (!state->capped)
                state->body += reply->readAll();
            Outcome outcome;
            const auto error = reply->error();
            outcome.label = QString::fromLatin1(
                QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
            if (state->capped)
                outcome.label += QStringLiteral("(cap)");
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (error == QNetworkReply::NoError && (status < 200 || status > 299))
                outcome.label = QStringLiteral("HTTP%1").arg(status);
            else if (error == QNetworkReply::NoError)
                outcome.label = QStringLiteral("ok");
            outcome.sent = QStringLiteral("requestSent%1").arg(state->requestSent);
            outcome.bytes = state->body.size();
            outcome.message = reply->errorString();
            reply->deleteLater();
            done(outcome);
        });
    }

private:
    QNetworkAccessManager m_manager;
};

std::unique_ptr<Client> makeClient(const QString &name)
{
    if (name == QLatin1String("thread"))
        return std::make_unique<ThreadClient>();
    if (name == QLatin1String("qnam"))
        return std::make_unique<QnamClient>();
    return nullptr;
}

// Records how late each tick of a 10 ms timer comes: the main event loop's
// worst hold-up while the requests run.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double gapMs = m_since.nsecsElapsed() / 1e6;
            m_since.restart();
            m_worstMs = std::max(m_worstMs, gapMs - TickMs);
            m_ticks++;
            if (gapMs - TickMs > 50)
                m_over50++;
        });
    }
    void start()
    {
        m_since.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double worstMs() const { return m_worstMs; }
    long ticks() const { return m_ticks; }
    long over50() const { return m_over50; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_worstMs = 0;
    long m_ticks = 0;
    long m_over50 = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::max(0.0, std::ceil(p / 100 * values.size()) - 1));
    return values[std::min(rank, values.size() - 1)];
}

// Blanks would split the key=value line.
QString field(QString text)
{
    return text.replace(u' ', u'_');
}

int runCase(const QString &clientName, const QString &url, int requests)
{
    std::unique_ptr<Client> client = makeClient(clientName);
    LatenessProbe probe;
    const long rssBefore = statusKib("VmRSS");
    probe.start();

    std::vector<double> times;
    QMap<QString, int> outcomes; // "label/sent" -> count
    QString firstMessage;
    qint64 bytesMin = -1, bytesMax = 0;
    QElapsedTimer one;
    std::function<void()> next;
    next = [&] {
        if (int(times.size()) == requests) {
            QCoreApplication::quit();
            return;
        }
        one.start();
        client->start(url, [&](const Outcome &outcome) {
            times.push_back(one.nsecsElapsed() / 1e6);
            outcomes[outcome.label + '/' + outcome.sent]++;
            if (firstMessage.isEmpty() && outcome.label != QLatin1String("ok"))
                firstMessage = outcome.message;
            bytesMin = bytesMin < 0 ? outcome.bytes : std::min(bytesMin, outcome.bytes);
            bytesMax = std::max(bytesMax, outcome.bytes);
            next();
        });
    };
    QTimer::singleShot(0, next);
    QCoreApplication::exec();
    probe.stop();
    const long rssAfter = statusKib("VmRSS");

    QStringList outcomeText;
    for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
        outcomeText << QStringLiteral("%1x%2").arg(it.key()).arg(it.value());
    std::printf("client=%s requests=%zu rss_before_kib=%ld rss_after_kib=%ld hwm_kib=%ld "
                "threads=%ld late_max_ms=%.2f ticks=%ld late_over_50ms=%ld median_ms=%.2f "
                "max_ms=%.2f bytes_min=%lld bytes_max=%lld outcomes=%s message=%s\n",
                qPrintable(clientName), times.size(), rssBefore, rssAfter, statusKib("VmHWM"),
                statusKib("Threads"), probe.worstMs(), probe.ticks(), probe.over50(),
                percentile(times, 50),
                times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()),
                static_cast<long long>(bytesMin), static_cast<long long>(bytesMax),
                qPrintable(outcomeText.join(u',')),
                qPrintable(field(firstMessage.isEmpty() ? QStringLiteral("-") : firstMessage)));
    return 0;
}

// The resident size of every shared object mapped, from /proc/self/smaps.
QMap<QString, long> mappedLibraries()
{
    QMap<QString, long> libraries;
    QFile file(QStringLiteral("/proc/self/smaps"));
    if (!file.open(QIODevice::ReadOnly))
        return libraries;
    QString current;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !parts[0].endsWith(':')) {
            const QString path = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QString();
            current = path.contains(QLatin1String(".so")) ? path : QString();
            if (!current.isEmpty() && !libraries.contains(current))
                libraries[current] = 0;
        } else if (!current.isEmpty() && line.startsWith("Rss:")) {
            libraries[current] += parts.value(1).toLong();
        }
    }
    return libraries;
}

int runBare(const QString &clientName, const QString &url)
{
    std::unique_ptr<Client> client = makeClient(clientName);
    QString result = QStringLiteral("-");
    if (client) {
        client->start(url, [&](const Outcome &outcome) {
            result = outcome.label;
            QCoreApplication::quit();
        });
        QCoreApplication::exec();
    }
    const QMap<QString, long> libraries = mappedLibraries();
    std::printf("bare=%s result=%s rss_kib=%ld hwm_kib=%ld threads=%ld libraries=%lld\n",
                qPrintable(clientName), qPrintable(result), statusKib("VmRSS"), statusKib("VmHWM"),
                statusKib("Threads"), static_cast<long long>(libraries.size()));
    for (auto it = libraries.cbegin(); it != libraries.cend(); ++it)
        std::printf("lib %s %ld\n", qPrintable(it.key()), it.value());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&args](const char *name) {
        const int at = args.indexOf(QLatin1String(name));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString base = value("--base");
    // Loopback only: this program is pointed at the simulator, never at a device.
    if (!base.startsWith(QLatin1String("http://127.0.0.1:"))) {
        std::fprintf(stderr, "bench_http_client_choice: --base must be http://127.0.0.1:PORT\n");
        return 2;
    }
    const QString bare = value("--bare");
    if (!bare.isEmpty()) {
        if (bare != QLatin1String("none") && bare != QLatin1String("thread") &&
            bare != QLatin1String("qnam")) {
            std::fprintf(stderr, "bench_http_client_choice: --bare none|thread|qnam\n");
            return 2;
        }
        return runBare(bare, base + DevicePaths::StatusDocument);
    }
    const QString clientName = value("--client");
    if (clientName != QLatin1String("thread") && clientName != QLatin1String("qnam")) {
        std::fprintf(stderr, "bench_http_client_choice: --client thread|qnam\n");
        return 2;
    }
    const int requests = value("--requests").isEmpty() ? 200 : value("--requests").toInt();
    const QString path =
        args.contains(QLatin1String("--command")) ? PresetCommandPath : DevicePaths::StatusDocument;
    return runCase(clientName, base + path, std::max(1, requests));
}
