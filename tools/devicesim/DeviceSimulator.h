#pragma once

// A stand-in for the audio processor's web interface, for tests, benchmarks
// and demos. It serves the two XML documents the program reads and carries out
// the two commands it sends, from a small in-memory device state, and it can
// misbehave in the ways a real device on a real network does.
//
// Typical use in a test (the program's requests block the calling thread, so
// the simulator answers from threads of its own):
//
//     DeviceSimulator device;
//     ASSERT_TRUE(device.start());              // 127.0.0.1, ephemeral port
//     device.setFactoryPresetCount(10);
//     device.setCurrentPreset(34);
//     station.setDeviceAddress(QString::fromStdString(device.address()));
//     ...                                       // drive the program
//     ASSERT_TRUE(device.waitForRequests(3, std::chrono::seconds(5)));
//     EXPECT_EQ(device.requests().back().target, "/syscmd.cgi?curPST=0a");
//
// It behaves like the small embedded server of the device: it listens on
// 127.0.0.1 only, closes the connection after every answer ("Connection:
// close"), sends no Content-Length (the body ends when the connection closes)
// unless told otherwise, answers "text/xml" without an XML declaration and
// writes one element per line:
//
//     <Status>
//     <CUR_PST>05</CUR_PST>
//     <PSTN0>Rock</PSTN0>
//     ...
//     </Status>
//
// Endpoints:
//   GET /Status_cfg.xml             CUR_PST (two lower-case hex digits), PSTN0..PSTN31
//                                   for the factory presets, PSTN32..PSTN47 for the
//                                   user presets that exist
//   GET /Pages/STGen_cfg.xml        STG_MONO_CFG "01" (mono) or "00" (stereo)
//   GET /syscmd.cgi?curPST=hh       selects preset 0xhh if it exists
//   GET /dspcmd.cgi?STG_MONO=01|00  mono on / off
//   anything else                   404
//
// Every method is thread-safe.
//
// Device discovery (the UDP answer on port 30303) is not part of this class:
// it lives in DiscoveryResponder beside it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace talvoris::devicesim {

class DeviceSimulator
{
public:
    // One request as it arrived, recorded before it is answered (also when a
    // fault is played), so a client that has returned from its request always
    // finds it recorded.
    struct Request
    {
        std::string method;  // "GET"
        std::string target;  // path and query as sent: "/syscmd.cgi?curPST=0a"
        std::string path;    // without the query: "/syscmd.cgi"
        std::string version; // "HTTP/1.1"
        // The request headers as the client sent them (names as sent; look
        // them up with header(), which ignores case).
        std::vector<std::pair<std::string, std::string>> headers;
        std::chrono::steady_clock::time_point arrival;

        // The first value of a header, compared without regard to case;
        // nothing when the client did not send it.
        std::optional<std::string> header(const std::string &name) const;
    };

    // Ways to misbehave. A fault applies to one path or, set without a path,
    // to every path; a path's own fault wins over the general one.
    enum class Fault {
        None,          // answer normally
        ErrorStatus,   // answer with errorStatus() (500 unless set) and a short body
        Redirect,      // 302 to "/moved" on this simulator
        MalformedBody, // 200 with a body that is not well-formed XML
        EmptyBody,     // 200 with an empty body
        Slow,          // wait slowDelay(), then answer normally
        Silent,        // accept and read the request, then say nothing until
                       // the fault is cleared, the simulator stops, or 60 s pass
        Trickle,       // 200, then one byte every 100 ms, never ending
        Huge,          // 200 with a well-formed-looking document of hugeSize() bytes
        Interim,       // "100 Continue" answers one after another without a pause,
                       // until the fault is cleared, the simulator stops, or 60 s pass
        Deep,          // 200 with a document nested DeepLevels levels (under 1 MiB)
        LateAnswer,    // carry the request out at once, answer it after slowDelay()
        // Carry the request out, send the status line and headers of a 200
        // that announce a body, then close the connection without it.
        ClosedAfterActing,
    };
    static constexpr int DeepLevels = 140000;

    static constexpr int FactoryPresetLimit = 32; // device numbers 0..31
    static constexpr int FirstUserPreset = 32;    // device numbers 32..47
    static constexpr int LastUserPreset = 47;

    // A device with 16 factory presets, all 16 user presets, preset 0 running,
    // stereo, and built-in demo names.
    DeviceSimulator();
    ~DeviceSimulator(); // stops the server
    DeviceSimulator(const DeviceSimulator &) = delete;
    DeviceSimulator &operator=(const DeviceSimulator &) = delete;

    // Starts listening on 127.0.0.1 (port 0: an ephemeral port) in a thread of
    // its own. False when the port cannot be bound or it already runs.
    bool start(std::uint16_t port = 0);
    // Stops listening and waits for the server's threads; silent answers are
    // released. The request log and the state are kept.
    void stop();
    bool isRunning() const;

    std::uint16_t port() const;  // the bound port (kept while down)
    std::string address() const; // "127.0.0.1:PORT", a DeviceAddress
    std::string baseUrl() const; // "http://127.0.0.1:PORT"

    // --- device state -------------------------------------------------------
    void setFactoryPresetCount(int count); // 0..32: PSTN0..PSTN(count-1)
    int factoryPresetCount() const;
    void setUserPresets(const std::set<int> &numbers); // subset of 32..47
    std::set<int> userPresets() const;
    // The name reported for a device preset number 0..47 (escaped for XML).
    void setPresetName(int number, const std::string &name);
    std::string presetName(int number) const;
    // The element's inner XML verbatim instead of the escaped name, e.g. "" or
    // "<b>x</b>" for an element that does not hold text. Empty optional: back
    // to the name.
    void setRawPresetElement(int number, std::optional<std::string> innerXml);
    void setCurrentPreset(int number);
    int currentPreset() const;
    void setMono(bool mono);
    bool mono() const;

    // Raw element overrides. With an override set, the element is written with
    // the given inner XML verbatim (an empty text gives "<CUR_PST></CUR_PST>");
    // an override of std::nullopt leaves the element out of the document.
    // clear...() goes back to showing the state.
    void overrideCurPst(std::optional<std::string> innerXml);
    void clearCurPstOverride();
    void overrideMonoCfg(std::optional<std::string> innerXml);
    void clearMonoCfgOverride();

    // Send a Content-Length with the documents (default: no, the body ends
    // when the connection closes, as on the device).
    void setSendContentLength(bool send);

    // A header added to every answer from now on (a Set-Cookie, for instance).
    void addAnswerHeader(const std::string &name, const std::string &value);

    // The two documents as they are served right now.
    std::string statusDocument() const;
    std::string outputModeDocument() const;

    // --- faults -------------------------------------------------------------
    // path: a request path such as "/Status_cfg.xml" (no query); empty: every
    // path. Fault::None removes what was set for that path (or the general one).
    void setFault(Fault fault, const std::string &path = std::string());
    void clearFaults(); // also releases silent answers
    void setErrorStatus(int status);
    void setSlowDelay(std::chrono::milliseconds delay);
    void setHugeSize(std::size_t bytes); // default 8 MiB
    // Down: the port is closed (connections refused); up again: listening on
    // the same port. Requires a started simulator.
    bool setDown(bool down);

    // --- request log --------------------------------------------------------
    std::vector<Request> requests() const;
    // The targets of the recorded requests in order, leaving out those whose
    // path is one of skippedPaths (e.g. the status polls).
    std::vector<std::string> targets(const std::set<std::string> &skippedPaths = {}) const;
    std::size_t requestCount() const;
    void clearRequests();
    // Waits until at least n requests are recorded in total; false on time-out.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Called with every request as it is recorded, on the server's thread
    // (for a log); must not call back into the simulator.
    void setRequestObserver(std::function<void(const Request &)> observer);

private:
    struct Override
    {
        bool active = false;
        std::optional<std::string> innerXml;
    };

    bool listenOn(std::uint16_t port);
    void shutdownServer();
    void record(const Request &request);
    Fault faultFor(const std::string &path) const;
    std::string statusDocumentLocked() const;
    std::string outputModeDocumentLocked() const;
    bool presetExistsLocked(int number) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed; // request log, faults, stop

    // state
    int m_factoryCount = 16;
    std::set<int> m_userPresets;
    std::map<int, std::string> m_names;
    std::map<int, std::string> m_rawPresetElements;
    int m_current = 0;
    bool m_mono = false;
    Override m_curPst;
    Override m_monoCfg;
    bool m_sendContentLength = false;
    std::vector<std::pair<std::string, std::string>> m_answerHeaders;

    // faults
    std::map<std::string, Fault> m_faults; // "" = every path
    std::uint64_t m_faultGeneration = 0;   // bumped by clearFaults() and stop()
    int m_errorStatus = 500;
    std::chrono::milliseconds m_slowDelay{2000};
    std::size_t m_hugeSize = 8 * 1024 * 1024;

    // log
    std::vector<Request> m_requests;
    std::function<void(const Request &)> m_observer;

    // server; m_lifecycle serialises start/stop/down without holding m_mutex,
    // which the answering threads need while the server shuts down
    std::mutex m_lifecycle;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    bool m_stopping = false;
    bool m_running = false;
};

} // namespace talvoris::devicesim
