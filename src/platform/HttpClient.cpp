#include "HttpClient.h"

#include "Failure.h"

#include <curl/curl.h>

#include <chrono>

const char *const HttpClient::AcceptHeader =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
const char *const HttpClient::UserAgentHeader = "Mozilla/3.0 (compatible; Indy Library)";

namespace {

struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensureCurlGlobal()
{
    static CurlGlobal once;
}

struct Body
{
    QByteArray data;
    qint64 limit = 0;
    bool overflow = false;
};

size_t collect(char *ptr, size_t size, size_t count, void *userdata)
{
    auto *body = static_cast<Body *>(userdata);
    const size_t n = size * count;
    if (body->data.size() + qint64(n) > body->limit) {
        body->overflow = true;
        return 0; // makes libcurl abort the transfer
    }
    body->data.append(ptr, qsizetype(n));
    return n;
}

// Gives up a request whose connection stands but whose answer has not
// finished within the read time-out. libcurl calls this at least about once
// a second, also while nothing arrives.
struct ReadDeadline
{
    CURL *curl = nullptr;
    std::chrono::steady_clock::time_point start;
    long long readTimeoutUs = 0;
    bool expired = false;
};

int checkReadDeadline(void *userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *deadline = static_cast<ReadDeadline *>(userdata);
    curl_off_t connectedAfterUs = 0;
    if (curl_easy_getinfo(deadline->curl, CURLINFO_CONNECT_TIME_T, &connectedAfterUs) != CURLE_OK ||
        connectedAfterUs <= 0)
        return 0; // still connecting: the connect time-out rules
    const auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::steady_clock::now() - deadline->start)
                               .count();
    if (elapsedUs - connectedAfterUs > deadline->readTimeoutUs) {
        deadline->expired = true;
        return 1; // aborts the transfer
    }
    return 0;
}

// Blanks and control characters have no place in a device URL; refusing them
// keeps outside text from reaching the request line or the headers.
bool isSafeUrl(const QByteArray &url)
{
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    return !url.isEmpty();
}

} // namespace

struct HttpClient::Handle
{
    CURL *curl = nullptr;
    curl_slist *headers = nullptr;
    ~Handle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

HttpClient::HttpClient(bool keepCookies)
    : m_handle(std::make_unique<Handle>()), m_keepCookies(keepCookies)
{
    ensureCurlGlobal();
    m_handle->curl = curl_easy_init();
    m_handle->headers =
        curl_slist_append(m_handle->headers, (QByteArray("Accept: ") + AcceptHeader).constData());
    m_handle->headers = curl_slist_append(
        m_handle->headers, (QByteArray("User-Agent: ") + UserAgentHeader).constData());
    if (m_keepCookies && m_handle->curl)
        curl_easy_setopt(m_handle->curl, CURLOPT_COOKIEFILE, ""); // in-memory cookie engine
}

HttpClient::~HttpClient() = default;

void HttpClient::setConnectTimeoutMs(int ms)
{
    m_connectTimeoutMs = ms > 0 ? ms : DefaultConnectTimeoutMs;
}

void HttpClient::setReadTimeoutMs(int ms)
{
    m_readTimeoutMs = ms > 0 ? ms : DefaultReadTimeoutMs;
}

void HttpClient::setMaxAnswerBytes(qint64 bytes)
{
    m_maxAnswerBytes = bytes > 0 ? bytes : DefaultMaxAnswerBytes;
}

QByteArray HttpClient::get(const QString &url)
{
    CURL *curl = m_handle->curl;
    if (!curl)
        throw Failure(QStringLiteral("HTTP client could not be initialised"));

    Body body;
    body.limit = m_maxAnswerBytes;
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray urlBytes = url.toUtf8();
    if (!isSafeUrl(urlBytes))
        throw Failure(QStringLiteral("Invalid URL"));

    ReadDeadline deadline;
    deadline.curl = curl;
    deadline.readTimeoutUs = static_cast<long long>(m_readTimeoutMs) * 1000;

    curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_handle->headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROXY, ""); // never through a proxy from the environment
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectTimeoutMs));
    // The whole request may take the connect time plus the read time-out.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_connectTimeoutMs) + long(m_readTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxAnswerBytes));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkReadDeadline);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &deadline);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, nullptr);

    deadline.start = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);

    if (body.overflow || rc == CURLE_FILESIZE_EXCEEDED)
        throw Failure(QStringLiteral("The answer is larger than %1 bytes").arg(m_maxAnswerBytes));
    if (deadline.expired)
        throw Failure(QStringLiteral("No answer within %1 ms").arg(m_readTimeoutMs));
    if (rc != CURLE_OK) {
        const QString detail =
            errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
        throw Failure(detail);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw Failure(QStringLiteral("HTTP/1.1 %1").arg(status));
    return body.data;
}
