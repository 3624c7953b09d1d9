#pragma once

// A loopback server that answers each connection with fixed bytes, for
// answers the device simulator's HTTP library would never write (HTTP/1.0,
// broken framing, no status line). Given a repeat, it then sends that without
// pause until the client hangs up or repeatFor has passed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class RawHttpServer
{
public:
    explicit RawHttpServer(std::string answer, std::string repeat = {},
                           std::chrono::milliseconds repeatFor = std::chrono::seconds(5))
        : m_answer(std::move(answer)), m_repeat(std::move(repeat)), m_repeatFor(repeatFor)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~RawHttpServer()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        if (m_thread.joinable())
            m_thread.join();
    }

    std::uint16_t port() const { return m_port; }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int connections() const { return m_connections; }

private:
    void serve()
    {
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_connections;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
            sendRepeatedly(client);
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    void sendRepeatedly(int client)
    {
        if (m_repeat.empty())
            return;
        // A client that stops reading cannot hold this thread for long.
        timeval limit{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        // A large send buffer keeps bytes waiting for the client even while
        // this thread is not running.
        int bufferSize = 4 * 1024 * 1024;
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
        std::string block;
        while (block.size() < 65536)
            block += m_repeat;
        const auto end = std::chrono::steady_clock::now() + m_repeatFor;
        size_t at = 0;
        while (!m_stop && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::send(client, block.data() + at, block.size() - at, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            at = n > 0 ? (at + size_t(n)) % block.size() : at;
        }
    }

    std::string m_answer;
    std::string m_repeat;
    std::chrono::milliseconds m_repeatFor;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};
