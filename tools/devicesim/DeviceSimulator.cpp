#include "devicesim/DeviceSimulator.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace talvoris::devicesim {

namespace {

const char *const XmlType = "text/xml";

// Names a demo device shows; tests set their own where it matters.
const char *const DemoFactoryNames[DeviceSimulator::FactoryPresetLimit] = {
    "Rock",   "Pop",    "Talk",    "Classic", "Jazz",   "Dance", "Country", "News",
    "Urban",  "Latin",  "Gospel",  "Oldies",  "AC",     "CHR",   "Hot AC",  "Sports",
    "Smooth", "Bright", "Warm",    "Loud",    "Light",  "Deep",  "Voice",   "Live",
    "Studio", "Night",  "Morning", "Open",    "Punchy", "Clean", "Vintage", "Reference"};

// The pseudo headers the server library adds to every request; they were
// never on the wire.
bool isPseudoHeader(const std::string &name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

// Compares without regard to case, as HTTP header names require. The sizes are compared first
// because this form of std::equal reads as much of b as a is long.
bool sameText(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Escapes a name for element content; control characters become character
// references so that CR, LF and tab reach the client unchanged.
std::string escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Without the cast, a byte of a UTF-8 sequence could be negative where char is signed
            // and would pass for a control character. Such bytes are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "&#" + std::to_string(static_cast<unsigned char>(c)) + ';';
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string element(const std::string &name, const std::string &innerXml)
{
    return '<' + name + '>' + innerXml + "</" + name + ">\n";
}

// Gives at least two lowercase digits: 5 becomes "05", 10 becomes "0a" and 300 becomes "12c".
std::string hex2(int value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned>(value));
    return buffer;
}

// A hexadecimal parameter as the device reads it: the whole value must be
// hexadecimal digits.
std::optional<int> hexValue(const std::string &text)
{
    // Four digits reach at most FFFF, 65535, so the conversion below cannot overflow.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    for (const char c : text) {
        // strtol alone would accept a sign, leading blanks or "0x", and would read "1g" as 1.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
}

} // namespace

std::optional<std::string> DeviceSimulator::Request::header(const std::string &name) const
{
    // If a header was sent more than once, the first one recorded is returned.
    for (const auto &[key, value] : headers) {
        if (sameText(key, name))
            return value;
    }
    return std::nullopt;
}

DeviceSimulator::DeviceSimulator()
{
    // All factory names are filled in, however many presets are offered, so raising the count
    // later finds them named.
    for (int n = 0; n < FactoryPresetLimit; ++n)
        m_names[n] = DemoFactoryNames[n];
    // A new simulator offers the whole user range; the names count from 1, whatever number the
    // range begins with.
    for (int n = FirstUserPreset; n <= LastUserPreset; ++n) {
        m_userPresets.insert(n);
        m_names[n] = "My preset " + std::to_string(n - FirstUserPreset + 1);
    }
}

DeviceSimulator::~DeviceSimulator()
{
    // The server's handlers use this object, so its threads must have ended before the members go.
    stop();
}

// Port 0 lets the system pick a free port, which port() then tells. False means that a server is
// already running or that the port could not be bound.
bool DeviceSimulator::start(std::uint16_t port)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (m_server)
        return false;
    return listenOn(port);
}

// Does nothing when no server runs, so it may be called repeatedly. The port number is kept for
// setDown().
void DeviceSimulator::stop()
{
    std::lock_guard lifecycle(m_lifecycle);
    shutdownServer();
}

bool DeviceSimulator::isRunning() const
{
    // Reads the flag under m_mutex and leaves m_lifecycle alone, so the call does not wait for a
    // shutdown that is joining the server's thread.
    std::lock_guard lock(m_mutex);
    return m_running;
}

// Called with m_lifecycle held.
bool DeviceSimulator::listenOn(std::uint16_t port)
{
    auto server = std::make_unique<httplib::Server>();
    // One request per connection, announced with "Connection: close", like
    // the device's own server.
    server->set_keep_alive_max_count(1);
    // Limits how long a stalled client can hold a server thread, which a shutdown has to wait for.
    server->set_read_timeout(5, 0);
    server->set_write_timeout(5, 0);

    // Runs before routing, so a request that the GET handler never sees, such as a POST, is
    // recorded too. Unhandled lets the routing go on.
    server->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &) {
        Request r;
        r.method = req.method;
        r.target = req.target;
        r.path = req.path;
        r.version = req.version;
        r.arrival = std::chrono::steady_clock::now();
        for (const auto &[key, value] : req.headers) {
            if (!isPseudoHeader(key))
                r.headers.emplace_back(key, value);
        }
        // Recording comes before the answer: a client that has its answer can rely on the request
        // being in the list.
        record(r);
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        // Looked up before the lock below, because faultFor() takes m_mutex itself and the mutex
        // is not recursive.
        const Fault fault = faultFor(req.path);
        std::unique_lock lock(m_mutex);
        // Set ahead of the faults, so error and redirect answers carry these headers as well.
        for (const auto &[name, value] : m_answerHeaders)
            res.set_header(name, value);
        switch (fault) {
        case Fault::None:
        case Fault::Slow:
        case Fault::LateAnswer:
        case Fault::ClosedAfterActing:
            break;
        case Fault::ErrorStatus:
            res.status = m_errorStatus;
            res.set_content("<html><body>Error</body></html>\n", "text/html");
            return;
        case Fault::Redirect:
            // A client that follows this asks the same server for /moved, which shows up among the
            // recorded requests. That path is not served and gives 404, unless a fault covers it
            // too.
            res.set_redirect("http://127.0.0.1:" + std::to_string(m_port) + "/moved", 302);
            return;
        case Fault::MalformedBody:
            // Not well-formed in two ways: PSTN0 is closed as PSTN1, and Status is never closed.
            res.set_content("<Status>\n<CUR_PST>05</CUR_PST>\n<PSTN0>Rock</PSTN1>\n", XmlType);
            return;
        case Fault::EmptyBody:
            res.set_content("", XmlType);
            return;
        case Fault::Silent: {
            // Comparing generations, not faults, lets even setting the same fault again end the
            // wait. The wait gives up m_mutex meanwhile, so other requests and the test's calls go
            // on.
            const std::uint64_t generation = m_faultGeneration;
            m_changed.wait_for(lock, std::chrono::seconds(60),
                               [&] { return m_stopping || m_faultGeneration != generation; });
            // Whatever is sent now reaches a client that gave up long ago.
            res.status = 503;
            return;
        }
        case Fault::Trickle:
            lock.unlock();
            // The library calls this repeatedly after the handler has returned. Each call waits
            // 100 ms and sends one byte, so data keeps arriving but never forms a document.
            // Returning false breaks the answer off.
            res.set_content_provider(XmlType, [this](std::size_t, httplib::DataSink &sink) {
                std::unique_lock wait(m_mutex);
                const std::uint64_t generation = m_faultGeneration;
                if (m_changed.wait_for(wait, std::chrono::milliseconds(100), [&] {
                        return m_stopping || m_faultGeneration != generation;
                    }))
                    return false;
                wait.unlock();
                return sink.write("<", 1);
            });
            return;
        case Fault::Interim: {
            lock.unlock();
            // The server writes the first interim status line; the body carries
            // the rest, so the client never sees a pause between them.
            res.status = 100;
            // One deadline for the whole answer, fixed here so that the repeated calls of the
            // provider do not extend it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::uint64_t generation = 0;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                // Taken once before sending begins, so a change of faults between two calls of the
                // provider is noticed too.
                generation = m_faultGeneration;
            }
            res.set_content_provider(
                "text/plain", [this, until, generation](std::size_t, httplib::DataSink &sink) {
                    // Built once and shared by later answers. Each interim answer has 25 bytes, so
                    // one write sends 1600 bytes.
                    static const std::string interim([] {
                        std::string block;
                        for (int i = 0; i < 64; ++i)
                            block += "HTTP/1.1 100 Continue\r\n\r\n";
                        return block;
                    }());
                    {
                        std::lock_guard<std::mutex> g(m_mutex);
                        if (m_stopping || m_faultGeneration != generation ||
                            std::chrono::steady_clock::now() > until)
                            return false;
                    }
                    return sink.write(interim.data(), interim.size());
                });
            return;
        }
        case Fault::Deep: {
            lock.unlock();
            std::string body;
            // Seven characters for each level: three to open it and four to close it.
            body.reserve(std::size_t(DeepLevels) * 7);
            for (int i = 0; i < DeepLevels; ++i)
                body += "<a>";
            for (int i = 0; i < DeepLevels; ++i)
                body += "</a>";
            res.set_content(body, XmlType);
            return;
        }
        case Fault::Huge: {
            // Copied while the lock is held, as the provider runs later and without it.
            const std::size_t size = m_hugeSize;
            lock.unlock();
            // The size is a threshold, not the exact length: lines are sent until the offset
            // reaches it. With 2000, the offset goes from 0 to 9, 1021 and 2033, then the closing
            // tag makes 2043 bytes. No length is announced, so a client has to count for itself.
            res.set_content_provider(XmlType, [size](std::size_t offset, httplib::DataSink &sink) {
                static const std::string line = "<PAD>" + std::string(1000, 'x') + "</PAD>\n";
                if (offset == 0)
                    return sink.write("<Status>\n", 9);
                if (offset >= size) {
                    sink.write("</Status>\n", 10);
                    sink.done();
                    return true;
                }
                return sink.write(line.data(), line.size());
            });
            return;
        }
        }

        // Waits before the request is acted on: a command takes effect only afterwards, and a
        // document shows the state at the end of the wait. A change of faults cuts the delay short
        // and the normal answer follows.
        if (fault == Fault::Slow) {
            const auto delay = m_slowDelay;
            const std::uint64_t generation = m_faultGeneration;
            m_changed.wait_for(lock, delay,
                               [&] { return m_stopping || m_faultGeneration != generation; });
        }

        std::string body;
        if (req.path == "/Status_cfg.xml") {
            body = statusDocumentLocked();
        } else if (req.path == "/Pages/STGen_cfg.xml") {
            body = outputModeDocumentLocked();
        } else if (req.path == "/syscmd.cgi" && req.has_param("curPST")) {
            // The number is hexadecimal, so "0a" selects preset 10. An unreadable or unknown
            // number changes nothing, yet the answer is still OK; a client learns the outcome only
            // from the status document.
            const auto number = hexValue(req.get_param_value("curPST"));
            if (number && presetExistsLocked(*number))
                m_current = *number;
            body = "<Result>\n<Status>OK</Status>\n</Result>\n";
        } else if (req.path == "/dspcmd.cgi" && req.has_param("STG_MONO")) {
            // Only these two exact values switch the mode; "1", for example, is answered with OK
            // and leaves it as it was.
            const std::string value = req.get_param_value("STG_MONO");
            if (value == "01")
                m_mono = true;
            else if (value == "00")
                m_mono = false;
            body = "<Result>\n<Status>OK</Status>\n</Result>\n";
        } else {
            res.status = 404;
            res.set_content("<html><body>Not Found</body></html>\n", "text/html");
            return;
        }

        // A device that carried the command out and then was slow to say so,
        // or lost the connection before its answer.
        if (fault == Fault::LateAnswer) {
            // The body is already built, so what is sent after the wait describes the state before
            // it.
            const auto delay = m_slowDelay;
            const std::uint64_t generation = m_faultGeneration;
            m_changed.wait_for(lock, delay,
                               [&] { return m_stopping || m_faultGeneration != generation; });
        }
        if (fault == Fault::ClosedAfterActing) {
            lock.unlock();
            // The library writes the status line and the headers with their
            // length before it asks for the body; refusing the body closes
            // the connection.
            res.set_content_provider(
                body.size(), XmlType,
                [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
            return;
        }

        if (m_sendContentLength) {
            res.set_content(body, XmlType);
            return;
        }
        lock.unlock();
        // No length: the body ends when the connection closes.
        auto shared = std::make_shared<std::string>(std::move(body));
        // The provider runs after the handler has returned, so it shares ownership of the body to
        // keep it alive.
        res.set_content_provider(XmlType, [shared](std::size_t offset, httplib::DataSink &sink) {
            if (offset < shared->size() &&
                !sink.write(shared->data() + offset, shared->size() - offset))
                return false;
            sink.done();
            return true;
        });
    });

    int bound = 0;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (server->bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    // Covers both ways of binding: a fixed port that is taken leaves 0, and a failed search for a
    // free one gives a negative number.
    if (bound <= 0)
        return false;

    {
        std::lock_guard lock(m_mutex);
        // Set before the thread starts, so the first request already finds the right port.
        // m_stopping may still be true from an earlier shutdown and would end held answers at
        // once.
        m_port = static_cast<std::uint16_t>(bound);
        m_stopping = false;
        m_running = true;
    }
    // The thread gets a plain pointer and stays clear of m_server, which is guarded by
    // m_lifecycle. It remains valid because shutdownServer() joins the thread before destroying
    // the server.
    httplib::Server *raw = server.get();
    m_server = std::move(server);
    m_thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() is only heard by a server whose loop has begun.
    while (!raw->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Called with m_lifecycle held.
void DeviceSimulator::shutdownServer()
{
    if (!m_server)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Must come before the join: a handler holding back an answer would otherwise keep the
        // shutdown waiting, for up to a minute with a silent device.
        m_stopping = true;
        m_running = false;
        ++m_faultGeneration;
    }
    m_changed.notify_all();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

// After a stop this is still the last port bound, so the address can be used to test against a
// device that is gone.
std::uint16_t DeviceSimulator::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

std::string DeviceSimulator::address() const
{
    return "127.0.0.1:" + std::to_string(port());
}

std::string DeviceSimulator::baseUrl() const
{
    return "http://" + address();
}

void DeviceSimulator::setFactoryPresetCount(int count)
{
    std::lock_guard lock(m_mutex);
    // The limit is the number of names prepared in the constructor. The current preset is left
    // alone, even if the new count no longer includes it.
    m_factoryCount = std::clamp(count, 0, FactoryPresetLimit);
}

int DeviceSimulator::factoryPresetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_factoryCount;
}

// Replaces the whole set and silently drops numbers outside the user range. Names are kept, so a
// preset that returns later has its old name.
void DeviceSimulator::setUserPresets(const std::set<int> &numbers)
{
    std::lock_guard lock(m_mutex);
    m_userPresets.clear();
    for (const int n : numbers) {
        if (n >= FirstUserPreset && n <= LastUserPreset)
            m_userPresets.insert(n);
    }
}

std::set<int> DeviceSimulator::userPresets() const
{
    std::lock_guard lock(m_mutex);
    return m_userPresets;
}

// Any number is accepted; the name appears in the status document only while that preset is
// offered.
void DeviceSimulator::setPresetName(int number, const std::string &name)
{
    std::lock_guard lock(m_mutex);
    m_names[number] = name;
}

std::string DeviceSimulator::presetName(int number) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_names.find(number);
    return it == m_names.end() ? std::string() : it->second;
}

// The text goes into the document unescaped and wins over the preset's name, which allows content
// that setPresetName() could not produce. Passing nullopt brings the name back.
void DeviceSimulator::setRawPresetElement(int number, std::optional<std::string> innerXml)
{
    std::lock_guard lock(m_mutex);
    if (innerXml)
        m_rawPresetElements[number] = *innerXml;
    else
        m_rawPresetElements.erase(number);
}

// Unlike the curPST command, this does not check that the preset exists, so a test can report one
// that is not in the list.
void DeviceSimulator::setCurrentPreset(int number)
{
    std::lock_guard lock(m_mutex);
    m_current = number;
}

int DeviceSimulator::currentPreset() const
{
    std::lock_guard lock(m_mutex);
    return m_current;
}

void DeviceSimulator::setMono(bool mono)
{
    std::lock_guard lock(m_mutex);
    m_mono = mono;
}

bool DeviceSimulator::mono() const
{
    std::lock_guard lock(m_mutex);
    return m_mono;
}

// Changes only what the document says; m_current still follows the commands. A text replaces the
// element's content as it stands, while nullopt leaves the whole element out.
void DeviceSimulator::overrideCurPst(std::optional<std::string> innerXml)
{
    std::lock_guard lock(m_mutex);
    m_curPst = Override{true, std::move(innerXml)};
}

void DeviceSimulator::clearCurPstOverride()
{
    std::lock_guard lock(m_mutex);
    m_curPst = Override{};
}

// Works as overrideCurPst() does, for STG_MONO_CFG; m_mono still follows the commands behind it.
void DeviceSimulator::overrideMonoCfg(std::optional<std::string> innerXml)
{
    std::lock_guard lock(m_mutex);
    m_monoCfg = Override{true, std::move(innerXml)};
}

void DeviceSimulator::clearMonoCfgOverride()
{
    std::lock_guard lock(m_mutex);
    m_monoCfg = Override{};
}

// When off, an ordinary answer ends with the closing of the connection. Answers to most faults and
// the 404 page do not look at this setting.
void DeviceSimulator::setSendContentLength(bool send)
{
    std::lock_guard lock(m_mutex);
    m_sendContentLength = send;
}

// Headers add up: a second call with the same name stores a further entry and does not replace the
// first.
void DeviceSimulator::addAnswerHeader(const std::string &name, const std::string &value)
{
    std::lock_guard lock(m_mutex);
    m_answerHeaders.emplace_back(name, value);
}

// Gives tests the same text a client would be sent. The request handler holds m_mutex already and
// so calls the Locked form directly.
std::string DeviceSimulator::statusDocument() const
{
    std::lock_guard lock(m_mutex);
    return statusDocumentLocked();
}

std::string DeviceSimulator::outputModeDocument() const
{
    std::lock_guard lock(m_mutex);
    return outputModeDocumentLocked();
}

// Needs m_mutex held. The current preset is written in hexadecimal but the element names count in
// decimal: preset 10 is "0a" in CUR_PST and has the element PSTN10.
std::string DeviceSimulator::statusDocumentLocked() const
{
    std::string doc = "<Status>\n";
    if (!m_curPst.active)
        doc += element("CUR_PST", hex2(m_current));
    else if (m_curPst.innerXml)
        doc += element("CUR_PST", *m_curPst.innerXml);
    auto preset = [&](int n) {
        const auto raw = m_rawPresetElements.find(n);
        if (raw != m_rawPresetElements.end()) {
            doc += element("PSTN" + std::to_string(n), raw->second);
            return;
        }
        // A preset without a name still gets its element, with empty content.
        const auto name = m_names.find(n);
        doc +=
            element("PSTN" + std::to_string(n), escaped(name == m_names.end() ? "" : name->second));
    };
    for (int n = 0; n < m_factoryCount; ++n)
        preset(n);
    // The set is ordered, so user presets follow the factory ones in ascending order.
    for (const int n : m_userPresets)
        preset(n);
    doc += element("FW_VER", "2.14");
    doc += "</Status>\n";
    return doc;
}

std::string DeviceSimulator::outputModeDocumentLocked() const
{
    std::string doc = "<STGen>\n";
    if (!m_monoCfg.active)
        doc += element("STG_MONO_CFG", m_mono ? "01" : "00");
    else if (m_monoCfg.innerXml)
        doc += element("STG_MONO_CFG", *m_monoCfg.innerXml);
    doc += element("STG_PILOT_CFG", "09");
    doc += element("STG_RDS_CFG", "01");
    doc += "</STGen>\n";
    return doc;
}

// Needs m_mutex held. Factory numbers begin at 0, so a count of 3 covers 0, 1 and 2.
bool DeviceSimulator::presetExistsLocked(int number) const
{
    if (number >= 0 && number < m_factoryCount)
        return true;
    return m_userPresets.count(number) != 0;
}

// An empty path stands for all paths without a fault of their own. None only removes the entry, so
// a path cleared this way falls back to the fault set for the empty path, if there is one.
void DeviceSimulator::setFault(Fault fault, const std::string &path)
{
    {
        std::lock_guard lock(m_mutex);
        if (fault == Fault::None)
            m_faults.erase(path);
        else
            m_faults[path] = fault;
        ++m_faultGeneration;
    }
    // Signalled after the lock is released, so a woken thread need not wait for it again.
    m_changed.notify_all();
}

void DeviceSimulator::clearFaults()
{
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        ++m_faultGeneration;
    }
    m_changed.notify_all();
}

void DeviceSimulator::setErrorStatus(int status)
{
    std::lock_guard lock(m_mutex);
    m_errorStatus = status;
}

// Used by Slow and LateAnswer. A wait already begun keeps the delay it started with.
void DeviceSimulator::setSlowDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_slowDelay = delay;
}

void DeviceSimulator::setHugeSize(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_hugeSize = bytes;
}

// Returns whether the device is now in the state asked for. Coming back uses the port it had
// before, so clients keep their address; this fails if there was no earlier port or another
// program has taken it.
bool DeviceSimulator::setDown(bool down)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (down) {
        if (!m_server)
            return port() != 0;
        shutdownServer();
        return true;
    }
    if (m_server)
        return true;
    const std::uint16_t same = port();
    return same != 0 && listenOn(same);
}

DeviceSimulator::Fault DeviceSimulator::faultFor(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    // The path comes without its query, so a fault on /syscmd.cgi applies whatever the parameters
    // are.
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        it = m_faults.find(std::string());
    return it == m_faults.end() ? Fault::None : it->second;
}

void DeviceSimulator::record(const Request &request)
{
    std::function<void(const Request &)> observer;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        // Copied so that it can run without the lock, which lets it call the setters and getters
        // here. It runs on a server thread and must not call stop(), which would wait for that
        // same thread.
        observer = m_observer;
    }
    m_changed.notify_all();
    if (observer)
        observer(request);
}

// Applies from the next request recorded. A call of the earlier observer may still be running when
// this returns, so what it refers to has to live on.
void DeviceSimulator::setRequestObserver(std::function<void(const Request &)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::vector<DeviceSimulator::Request> DeviceSimulator::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Skips by path but returns whole targets: leaving out /Status_cfg.xml keeps an entry such as
// /syscmd.cgi?curPST=05 with its query.
std::vector<std::string> DeviceSimulator::targets(const std::set<std::string> &skippedPaths) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> result;
    for (const Request &r : m_requests)
        if (skippedPaths.count(r.path) == 0)
            result.push_back(r.target);
    return result;
}

std::size_t DeviceSimulator::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// Also restarts the count that waitForRequests() compares with.
void DeviceSimulator::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// The number is the total since the last clearRequests(), not how many more are to come, so the
// call returns at once if they are already there. False means the time ran out first.
bool DeviceSimulator::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

} // namespace talvoris::devicesim
