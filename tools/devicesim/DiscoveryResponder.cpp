/*
 * Answers datagrams on one UDP socket from a background thread and keeps a log of what arrived.
 * start() binds the socket and hands its descriptor to run(), which polls, receives, records, and
 * then, unless answering is off, waits out the delay and sends the text built by answerDatagram().
 * Settings, log and answer count are shared with callers under m_mutex. m_changed wakes
 * waitForRequests() when a datagram is recorded and cuts a reply delay short when stop() is
 * called. stop() joins the thread before it closes the socket, after which start() may be called
 * again.
 */
#include "devicesim/DiscoveryResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvoris::devicesim {

namespace {

// Enough for any discovery request; a longer datagram is answered all the same.
constexpr std::size_t ReceiveBuffer = 2048;

std::string addressText(const in_addr &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace

DiscoveryResponder::DiscoveryResponder() = default;

DiscoveryResponder::~DiscoveryResponder()
{
    // Destroying a joinable std::thread would terminate the process; stop() returns at once when
    // nothing runs.
    stop();
}

void DiscoveryResponder::setHostName(const std::string &hostName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hostName = hostName;
}

void DiscoveryResponder::setMacAddress(const std::string &macAddress)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_macAddress = macAddress;
}

void DiscoveryResponder::setExtraInfo(std::optional<std::string> extraInfo)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extraInfo = std::move(extraInfo);
}

void DiscoveryResponder::setReplyDelay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delay = delay;
}

void DiscoveryResponder::setAnswering(bool answering)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answering = answering;
}

void DiscoveryResponder::setAnswerTarget(AnswerTarget target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = target;
}

std::string DiscoveryResponder::answerDatagram() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With the default fields this gives 11 + 2 + 17 + 2 = 32 bytes. An extra field that is set
    // but empty still adds its CR LF.
    std::string answer = m_hostName + "\r\n" + m_macAddress + "\r\n";
    if (m_extraInfo)
        answer += *m_extraInfo + "\r\n";
    return answer;
}

bool DiscoveryResponder::start(const std::string &address, std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A joinable m_thread is what counts as running, here and in isRunning(); stop() moves it
    // away.
    if (m_thread.joinable()) {
        m_error = "already running";
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        m_error = "not an IPv4 address: " + address;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    const int on = 1;
    // The destination address of every request is recorded, so tests can see
    // that the request really was a broadcast.
    ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Allows the answer to everyone; answers to the sender go out the same
    // with it or without.
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        // Read errno before close(), which may overwrite it.
        m_error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Port 0 lets the system choose, so the port actually bound has to be asked for.
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    m_port = ntohs(local.sin_port);
    m_fd = fd;
    m_error.clear();
    // Must precede the thread's creation: after an earlier stop() the flag is still true and run()
    // would return at once.
    m_stop = false;
    m_thread = std::thread([this, fd] { run(fd); });
    return true;
}

void DiscoveryResponder::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable())
            return;
        // Set under the mutex so that run() cannot check the flag, miss the notification and then
        // sleep through its whole reply delay.
        m_stop = true;
        thread = std::move(m_thread);
    }
    m_changed.notify_all();
    // Joined without the mutex, because run() needs it to finish the datagram in hand; holding it
    // here would deadlock.
    thread.join();
    // The socket is closed only once the thread has ended, so run() never polls a descriptor
    // number that has been given to something else.
    std::lock_guard<std::mutex> lock(m_mutex);
    ::close(m_fd);
    m_fd = -1;
}

bool DiscoveryResponder::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

std::uint16_t DiscoveryResponder::port() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port;
}

std::string DiscoveryResponder::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

std::vector<DiscoveryResponder::Request> DiscoveryResponder::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::size_t DiscoveryResponder::answersSent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers;
}

// Counts from construction on, since m_requests is kept across stop() and start(). After one
// datagram, waiting for 1 succeeds immediately; waiting for the next one needs n = 2.
bool DiscoveryResponder::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

void DiscoveryResponder::run(int fd)
{
    while (!m_stop) {
        pollfd waiting{fd, POLLIN, 0};
        // The 50 ms limit bounds how long an idle thread takes to notice m_stop.
        if (::poll(&waiting, 1, 50) <= 0)
            continue;

        char buffer[ReceiveBuffer];
        char control[CMSG_SPACE(sizeof(in_pktinfo))];
        sockaddr_in sender{};
        iovec data{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t received = ::recvmsg(fd, &message, 0);
        if (received < 0)
            continue;

        Request request;
        request.bytes.assign(buffer, std::size_t(received));
        request.senderAddress = addressText(sender.sin_addr);
        request.senderPort = ntohs(sender.sin_port);
        request.arrival = std::chrono::steady_clock::now();
        for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                // Copied rather than cast, since CMSG_DATA need not be aligned for in_pktinfo.
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                request.destinationAddress = addressText(info.ipi_addr);
            }
        }

        std::chrono::milliseconds delay;
        bool answering;
        AnswerTarget target;
        {
            // Recording and reading the settings share one lock: a change to delay, answering or
            // target made after this point affects only later datagrams.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
            delay = m_delay;
            answering = m_answering;
            target = m_target;
        }
        m_changed.notify_all();
        if (!answering)
            continue;

        if (delay.count() > 0) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // A timed wait instead of a sleep, so stop() ends it early; the pending answer is then
            // dropped.
            if (m_changed.wait_for(lock, delay, [&] { return m_stop.load(); }))
                break;
        }
        sockaddr_in destination = sender;
        if (target == AnswerTarget::Broadcast)
            destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        // Built after the delay, so a name changed meanwhile is the one sent. answerDatagram()
        // locks m_mutex itself, so it must not be held here.
        const std::string answer = answerDatagram();
        if (::sendto(fd, answer.data(), answer.size(), 0,
                     reinterpret_cast<sockaddr *>(&destination),
                     sizeof destination) == ssize_t(answer.size())) {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_answers;
        }
    }
}

} // namespace talvoris::devicesim
