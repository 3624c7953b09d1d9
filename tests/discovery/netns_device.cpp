// The device's side of the namespace test: run by netns_discovery_test.sh
// inside the device's network namespace, never elsewhere. It answers the
// discovery request on UDP 30303 and serves the simulated web interface on
// TCP port 80 of every address of that namespace (the program builds
// "http://<address>/..." from the address that answered), by relaying to the
// in-process simulator, which listens on 127.0.0.1 only.
//
// Every datagram that arrives on 30303 is reported on stdout as one line:
//   request dst=255.255.255.255 src=10.203.0.1 sport=3030 hex=446973636f766572790a
// "ready" is printed once everything listens. SIGTERM or SIGINT ends it.
//
//   netns_device [--broadcast-answer] [--factory N] [--current N]
//                [--host-name TEXT] [--mac TEXT] [--extra TEXT]
#include "devicesim/DeviceSimulator.h"
#include "devicesim/DiscoveryResponder.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

using namespace talvoris::devicesim;

namespace {

// Set by the signal handler and looked at by the main loop, the accept loop and every relay. Each
// of them waits only for a short time at once, so that the flag is noticed soon.
std::atomic<bool> g_stop{false};
std::mutex g_out;

// Does nothing but set the flag; printing, locking or joining is not allowed in a signal handler.
void onSignal(int)
{
    g_stop = true;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // unsigned char matters: a negative char would give a negative index after the shift. The high
    // half comes first, so 'D' (0x44) becomes "44" and a line feed "0a".
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void report(const std::string &destination, const std::string &sender, unsigned port,
            const std::string &bytes)
{
    // Keeps a line whole if output comes from more than one thread; std::endl flushes, so a reader
    // on a pipe sees it at once.
    std::lock_guard<std::mutex> lock(g_out);
    std::cout << "request dst=" << destination << " src=" << sender << " sport=" << port
              << " hex=" << hex(bytes) << std::endl;
}

// Returns a socket that is bound but not yet listening; serveHttp makes it listen. A failed bind
// ends the program, since nothing here works without the port.
int httpListener(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // All addresses of the namespace, so the interface is reached at whichever one answered the
    // discovery.
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    return fd;
}

// Copies bytes both ways until both sides have finished.
void relay(int client, std::uint16_t simulatorPort)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(simulatorPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(server, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(server);
        ::close(client);
        // The client's connection is simply closed, without an HTTP answer.
        return;
    }
    // The directions end separately: a client may finish sending while its answer is still on the
    // way.
    bool open[2] = {true, true}; // client -> server, server -> client
    const int from[2] = {client, server};
    const int into[2] = {server, client};
    while ((open[0] || open[1]) && !g_stop) {
        // A finished direction asks for no events, but poll reports hang-ups and errors
        // regardless; that is why the loop below checks open[side] as well.
        pollfd waiting[2] = {{client, short(open[0] ? POLLIN : 0), 0},
                             {server, short(open[1] ? POLLIN : 0), 0}};
        // The 100 ms limit lets an idle connection notice g_stop.
        if (::poll(waiting, 2, 100) <= 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            if (!open[side] || !(waiting[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[16384];
            const ssize_t n = ::read(from[side], buffer, sizeof buffer);
            if (n <= 0) {
                // End of data or an error closes this direction only. The shutdown passes the end
                // on to the other side, which can still send its remaining bytes back.
                open[side] = false;
                ::shutdown(into[side], SHUT_WR);
                continue;
            }
            // A write may take only part of the buffer, so the rest is offered again from where it
            // stopped.
            ssize_t written = 0;
            while (written < n) {
                const ssize_t w = ::write(into[side], buffer + written, size_t(n - written));
                if (w <= 0)
                    break;
                written += w;
            }
        }
    }
    ::close(server);
    ::close(client);
}

void serveHttp(int listener, std::uint16_t simulatorPort)
{
    ::listen(listener, 16);
    while (!g_stop) {
        pollfd waiting{listener, POLLIN, 0};
        // Polling first keeps accept4 from blocking indefinitely, which would leave the thread
        // deaf to g_stop and main stuck in join().
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        // One detached thread for each connection, so a slow answer does not hold up the others.
        // The relay owns the client socket from here and closes it.
        if (client >= 0)
            std::thread(relay, client, simulatorPort).detach();
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool broadcastAnswer = false;
    int factory = 16;
    int current = 0;
    // The trailing blanks are part of the default name and are passed on as they are.
    std::string hostName = "MCHPBOARD      ";
    std::string mac = "00-04-A3-12-34-56";
    std::string extra;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the option's value, so the loop's own ++i lands on the next option. Called
        // only in branches that need a value; a missing one ends the program with status 2.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << "missing value for " << arg << '\n';
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--broadcast-answer")
            broadcastAnswer = true;
        else if (arg == "--factory")
            factory = std::atoi(value().c_str());
        else if (arg == "--current")
            current = std::atoi(value().c_str());
        else if (arg == "--host-name")
            hostName = value();
        else if (arg == "--mac")
            mac = value();
        else if (arg == "--extra")
            extra = value();
        else {
            std::cerr << "unknown option " << arg << '\n';
            return 2;
        }
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    DeviceSimulator web;
    web.setFactoryPresetCount(factory);
    web.setCurrentPreset(current);
    // Has to come before the relay is set up, which needs the port the simulator is listening on.
    if (!web.start()) {
        std::cerr << "cannot start the web interface\n";
        return 1;
    }
    // Bound here in the main thread, so a port already in use stops the program before "ready" is
    // printed.
    const int http = httpListener(80);
    std::thread httpThread(serveHttp, http, web.port());

    DiscoveryResponder responder;
    responder.setHostName(hostName);
    responder.setMacAddress(mac);
    if (!extra.empty())
        responder.setExtraInfo(extra);
    if (broadcastAnswer)
        responder.setAnswerTarget(DiscoveryResponder::AnswerTarget::Broadcast);
    if (!responder.start("0.0.0.0")) {
        std::cerr << "cannot answer discovery: " << responder.error() << '\n';
        return 1;
    }

    {
        std::lock_guard<std::mutex> lock(g_out);
        std::cout << "ready" << std::endl;
    }
    // Number of requests already printed. The responder's list keeps growing, so each pass prints
    // only what has been added: with 2 reported and 5 listed, entries 2 to 4.
    std::size_t reported = 0;
    while (!g_stop) {
        ::usleep(20000);
        const auto requests = responder.requests();
        for (; reported < requests.size(); ++reported) {
            const auto &r = requests[reported];
            report(r.destinationAddress, r.senderAddress, r.senderPort, r.bytes);
        }
    }
    responder.stop();
    // Returns within about one poll interval, because g_stop is set by now. The simulator is
    // stopped only after no new connections can be relayed to it.
    httpThread.join();
    web.stop();
    return 0;
}
