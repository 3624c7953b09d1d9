/*
 * Forms the device's request URLs and runs its two kinds of exchange, fetching a document and
 * sending a command, both as a GET inside observed. The kind of request is settled before the
 * exchange starts. observed then times the exchange, reports one result to the client's observer
 * and passes the outcome or the exception on to the caller.
 */
#include "device/DeviceWeb.h"

#include "device/DeviceRequestLog.h"
#include "platform/Failure.h"
#include "platform/HttpClient.h"

#include <QElapsedTimer>

#include <exception>

namespace talvoris::device {

QString deviceBaseUrl(const QString &deviceAddress)
{
    // An address shorter than five characters is compared whole and gets the prefix. So does one
    // that begins with "https", since its fifth character is not the colon.
    if (deviceAddress.left(5) == QLatin1String("http:"))
        return deviceAddress;
    return QStringLiteral("http://") + deviceAddress;
}

QString deviceUrl(const QString &deviceAddress, const QString &path)
{
    return deviceBaseUrl(deviceAddress) + path;
}

QString presetCommandPath(int devicePresetNumber)
{
    // The cast makes -1 come out as "ffffffff" instead of "-1". The padding only adds: 10 gives
    // "0a", 47 gives "2f", and longer numbers keep all their digits.
    const QString digits =
        QString::number(static_cast<quint32>(devicePresetNumber), 16).rightJustified(2, u'0');
    return QStringLiteral("/syscmd.cgi?curPST=") + digits;
}

QString monoCommandPath(bool mono)
{
    return mono ? QStringLiteral("/dspcmd.cgi?STG_MONO=01")
                : QStringLiteral("/dspcmd.cgi?STG_MONO=00");
}

namespace {

using DeviceRequestLog::Request;
using DeviceRequestLog::Result;

Result resultOf(const platform::Failure::Kind kind)
{
    switch (kind) {
    case platform::Failure::Kind::Transport:
        return Result::Unreached;
    case platform::Failure::Kind::Unanswered:
        return Result::Unanswered;
    case platform::Failure::Kind::HttpStatus:
        return Result::HttpError;
    // Other has no result of its own and is reported as Unreached. With no default label, the
    // compiler can warn when a new kind is not handled here.
    case platform::Failure::Kind::Other:
        break;
    }
    return Result::Unreached;
}

Request documentRequest(const platform::HttpClient &client, const QString &url)
{
    // Tested first, so the output mode document keeps its own kind even while a catalogue read is
    // going on. Any other URL is taken for the status document.
    if (url.endsWith(DevicePaths::OutputModeDocument))
        return Request::OutputMode;
    return DeviceRequestLog::readingCatalogue(client) ? Request::Catalogue : Request::Status;
}

// Runs one request through `client`, telling its observer (when it has one)
// what became of it and how long it took. `exchange` gets the answer and
// reads it; a failure of the reading counts as a document that is none.
template <typename Exchange>
auto observed(platform::HttpClient &client, Request request, Exchange exchange)
{
    // Looked up once: a request is reported to the observer attached when it began, even if attach
    // changes that meanwhile.
    DeviceRequestLog::Observer *observer = DeviceRequestLog::observerOf(client);
    if (!observer)
        return exchange([&client](const QString &url) { return client.get(url); });
    QElapsedTimer timer;
    timer.start();
    bool answered = false;
    try {
        auto outcome = exchange([&](const QString &url) {
            QByteArray body = client.get(url);
            // Set only once get has returned. An exception after this point came from reading the
            // body and is reported as BadDocument; before it, the request itself failed.
            answered = true;
            return body;
        });
        // The time includes the reading of the answer, not just the transfer.
        observer->deviceRequested(request, Result::Ok, timer.nsecsElapsed());
        return outcome;
    } catch (const platform::Failure &failure) {
        observer->deviceRequested(request,
                                  answered ? Result::BadDocument : resultOf(failure.kind()),
                                  timer.nsecsElapsed());
        // A bare throw passes on the same exception object, so the caller sees the failure as if
        // nobody had watched.
        throw;
    } catch (const std::exception &) {
        observer->deviceRequested(request, answered ? Result::BadDocument : Result::Unreached,
                                  timer.nsecsElapsed());
        throw;
    }
}

} // namespace

platform::DeviceDocument fetchDeviceDocument(platform::HttpClient &client, const QString &url)
{
    // The lambda takes get as auto because observed passes a different callable with an observer
    // than without one.
    return observed(client, documentRequest(client, url),
                    [&url](const auto &get) { return platform::DeviceDocument::parse(get(url)); });
}

void sendDeviceCommand(platform::HttpClient &client, const QString &url)
{
    observed(client, Request::Command, [&url](const auto &get) {
        get(url);
        // observed keeps the outcome in a variable, so the exchange must return some value; this
        // one is dropped.
        return 0;
    });
}

} // namespace talvoris::device
