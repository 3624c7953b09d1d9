/*
 * Keeps one table for the whole process, from a client's address to its observer and its number of
 * catalogue reads in progress, with a single mutex around every access. attach writes or drops a
 * row, a CatalogueRead raises the row's count while it lives, and observerOf and readingCatalogue
 * answer from it. The client is used only as a key and is not called here.
 */
#include "device/DeviceRequestLog.h"

#include <QHash>

#include <mutex>

namespace talvoris::device {

namespace DeviceRequestLog {

namespace {

struct Attachment
{
    Observer *observer = nullptr;
    int catalogueReads = 0;
};

// Few clients, looked up once per request: a lock costs nothing beside the
// request, and lets requests run on any thread.
std::mutex &lock()
{
    static std::mutex mutex;
    return mutex;
}

QHash<const platform::HttpClient *, Attachment> &attachments()
{
    // Built on first use, so it does not depend on the order of static initialisation. The
    // accessor takes no lock itself: callers must hold lock() for as long as they use the table or
    // an iterator into it.
    static QHash<const platform::HttpClient *, Attachment> table;
    return table;
}

} // namespace

const char *requestName(Request request)
{
    switch (request) {
    case Request::Status:
        return "status";
    case Request::OutputMode:
        return "output_mode";
    case Request::Catalogue:
        return "catalogue";
    case Request::Command:
        break;
    }
    return "command";
}

const char *resultName(Result result)
{
    switch (result) {
    case Result::Ok:
        return "ok";
    case Result::Unreached:
        return "unreached";
    case Result::HttpError:
        return "http_error";
    case Result::BadDocument:
        return "bad_document";
    case Result::Unanswered:
        break;
    }
    return "unanswered";
}

void attach(const platform::HttpClient &client, Observer *observer)
{
    const std::lock_guard<std::mutex> guard(lock());
    // Attaching again replaces the observer but keeps the row's catalogueReads; detaching drops
    // both.
    if (observer)
        attachments()[&client].observer = observer;
    else
        attachments().remove(&client);
}

CatalogueRead::CatalogueRead(const platform::HttpClient &client) : m_client(client)
{
    const std::lock_guard<std::mutex> guard(lock());
    // find rather than operator[], so that a read through an unattached client leaves no row
    // behind.
    if (auto it = attachments().find(&m_client); it != attachments().end())
        ++it->catalogueReads;
}

CatalogueRead::~CatalogueRead()
{
    const std::lock_guard<std::mutex> guard(lock());
    // The client may have been attached after this read began, so its count can already be 0.
    // Without the qMax it would fall to -1, and the next read would bring it only to 0 and go
    // unnoticed.
    if (auto it = attachments().find(&m_client); it != attachments().end())
        it->catalogueReads = qMax(0, it->catalogueReads - 1);
}

Observer *observerOf(const platform::HttpClient &client)
{
    const std::lock_guard<std::mutex> guard(lock());
    const auto it = attachments().constFind(&client);
    // The lock covers the lookup, not the use of the pointer: an observer must outlive the
    // requests that have already fetched it.
    return it == attachments().cend() ? nullptr : it->observer;
}

bool readingCatalogue(const platform::HttpClient &client)
{
    const std::lock_guard<std::mutex> guard(lock());
    const auto it = attachments().constFind(&client);
    return it != attachments().cend() && it->catalogueReads > 0;
}

} // namespace DeviceRequestLog

} // namespace talvoris::device
