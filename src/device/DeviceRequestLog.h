#pragma once

#include <QtGlobal>

namespace talvoris::platform {
class HttpClient;
}

namespace talvoris::device {

// What became of each request the station makes of its device, for the
// monitoring: counted by kind and result, and timed. fetchDeviceDocument and
// sendDeviceCommand report every request they make through a client that an
// observer is attached to (the station's); a client with none, such as a
// test's, is not looked at.
namespace DeviceRequestLog {

enum class Request { Status, OutputMode, Catalogue, Command };
enum class Result { Ok, Unreached, HttpError, BadDocument, Unanswered };

// "status", "output_mode", "catalogue", "command"; "ok", "unreached",
// "http_error", "bad_document", "unanswered": the metrics' label values.
const char *requestName(Request request);
const char *resultName(Result result);

// Told of each request through the client it is attached to, on the thread
// that made it.
class Observer
{
public:
    virtual ~Observer() = default;
    virtual void deviceRequested(Request request, Result result, qint64 nanoseconds) = 0;
};

// Reports the requests through `client` to `observer` from now on; nullptr
// stops it. The client must outlive the attachment.
void attach(const platform::HttpClient &client, Observer *observer);

// While it lives, the status document read through `client` counts as a read
// of the catalogue (the same document, read for its list of presets).
class CatalogueRead
{
public:
    explicit CatalogueRead(const platform::HttpClient &client);
    ~CatalogueRead();
    CatalogueRead(const CatalogueRead &) = delete;
    CatalogueRead &operator=(const CatalogueRead &) = delete;

private:
    const platform::HttpClient &m_client;
};

// For DeviceWeb: the observer of `client` (nullptr when none) and whether a
// catalogue read is going on through it.
Observer *observerOf(const platform::HttpClient &client);
bool readingCatalogue(const platform::HttpClient &client);

} // namespace DeviceRequestLog

} // namespace talvoris::device
