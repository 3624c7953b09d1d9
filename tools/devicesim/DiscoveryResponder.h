#pragma once

// The device's answer to the discovery broadcast, as small embedded network
// stacks give it: any datagram arriving on UDP port 30303 is answered, to the
// sender's address and port (or, as some devices do, to everyone at that port),
// with
//
//     host name CR LF MAC address CR LF [extra information CR LF]
//
// The responder runs on a thread of its own, so an in-process test can drive
// the program's event loop while it answers. It binds the address it is given
// and nothing else; tests give 127.0.0.1, the namespace test the wildcard
// inside a network namespace of its own. Every method is thread-safe.
//
//     DiscoveryResponder responder;
//     responder.setHostName("MCHPBOARD      ");
//     ASSERT_TRUE(responder.start("127.0.0.1"));     // port 30303
//     ...
//     ASSERT_TRUE(responder.waitForRequests(1, std::chrono::seconds(5)));

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talvoris::devicesim {

class DiscoveryResponder
{
public:
    static constexpr std::uint16_t DefaultPort = 30303;

    // Where an answer goes: back to the sender, or to the limited broadcast
    // address 255.255.255.255 at the sender's port.
    enum class AnswerTarget { Sender, Broadcast };

    // One datagram as it arrived.
    struct Request
    {
        std::string bytes;
        std::string senderAddress; // dotted decimal
        std::uint16_t senderPort = 0;
        // The address the datagram was sent to ("255.255.255.255" for the
        // limited broadcast); empty when the system did not say.
        std::string destinationAddress;
        std::chrono::steady_clock::time_point arrival;
    };

    DiscoveryResponder();
    ~DiscoveryResponder(); // stops
    DiscoveryResponder(const DiscoveryResponder &) = delete;
    DiscoveryResponder &operator=(const DiscoveryResponder &) = delete;

    // What the answer says. The defaults are a plausible device.
    void setHostName(const std::string &hostName);
    void setMacAddress(const std::string &macAddress); // written like 00-04-A3-12-34-56
    // An extra field after the MAC address; none by default.
    void setExtraInfo(std::optional<std::string> extraInfo);
    // Waits this long before answering (a slow device); 0 by default.
    void setReplyDelay(std::chrono::milliseconds delay);
    // Stops answering while still recording (a device that keeps quiet).
    void setAnswering(bool answering);
    // Answers to the sender by default.
    void setAnswerTarget(AnswerTarget target);

    // The answer datagram as it is sent right now.
    std::string answerDatagram() const;

    // Binds UDP on an IPv4 address and port (0: an ephemeral port) and starts
    // answering. False with a reason in error() when the socket cannot be bound
    // or it already runs.
    bool start(const std::string &address, std::uint16_t port = DefaultPort);
    void stop();
    bool isRunning() const;
    std::uint16_t port() const;
    std::string error() const;

    std::vector<Request> requests() const;
    std::size_t answersSent() const;
    // Waits until at least n datagrams are recorded; false on time-out.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    void run(int fd);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::string m_hostName = "TALVORIS-FM";
    std::string m_macAddress = "00-04-A3-12-34-56";
    std::optional<std::string> m_extraInfo;
    std::chrono::milliseconds m_delay{0};
    bool m_answering = true;
    AnswerTarget m_target = AnswerTarget::Sender;
    std::vector<Request> m_requests;
    std::size_t m_answers = 0;
    std::string m_error;

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace talvoris::devicesim
