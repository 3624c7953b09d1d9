// talvoris-devicesim: a simulated audio processor on 127.0.0.1 for demos and
// manual testing. It serves the device's web interface until it is stopped
// with Ctrl+C (SIGINT) or SIGTERM.
#include "DeviceSimulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace {

void usage(std::ostream &out)
{
    out << "Usage: talvoris-devicesim [options]\n"
           "Serves a simulated audio processor's web interface on 127.0.0.1.\n"
           "\n"
           "  --port N        TCP port (default 8080; 0 picks a free one)\n"
           "  --factory N     number of factory presets, 0..32 (default 16)\n"
           "  --users LIST    user presets that exist: \"all\" (default), \"none\", or\n"
           "                  device numbers 32..47 such as 32,33,40-47\n"
           "  --current N     device preset number running at start (default 0)\n"
           "  --mono          start in mono (default stereo)\n"
           "  --name N=TEXT   name of device preset N (0..47)\n"
           "  --log           print every request as it arrives\n"
           "  --help          this text\n";
}

std::optional<int> number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<std::set<int>> userList(const std::string &text)
{
    std::set<int> users;
    if (text == "all") {
        for (int n = DeviceSimulator::FirstUserPreset; n <= DeviceSimulator::LastUserPreset; ++n)
            users.insert(n);
        return users;
    }
    if (text == "none")
        return users;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto dash = item.find('-');
        const auto first = number(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : number(item.substr(dash + 1));
        if (!first || !last || *first < DeviceSimulator::FirstUserPreset ||
            *last > DeviceSimulator::LastUserPreset || *first > *last)
            return std::nullopt;
        for (int n = *first; n <= *last; ++n)
            users.insert(n);
    }
    return users;
}

} // namespace

int main(int argc, char **argv)
{
    DeviceSimulator device;
    int port = 8080;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--port") {
            const auto v = value();
            const auto n = v ? number(*v) : std::nullopt;
            ok = n.has_value();
            if (ok)
                port = *n;
        } else if (arg == "--factory") {
            const auto v = value();
            const auto n = v ? number(*v) : std::nullopt;
            ok = n && *n <= DeviceSimulator::FactoryPresetLimit;
            if (ok)
                device.setFactoryPresetCount(*n);
        } else if (arg == "--users") {
            const auto v = value();
            const auto users = v ? userList(*v) : std::nullopt;
            ok = users.has_value();
            if (ok)
                device.setUserPresets(*users);
        } else if (arg == "--current") {
            const auto v = value();
            const auto n = v ? number(*v) : std::nullopt;
            ok = n && *n <= DeviceSimulator::LastUserPreset;
            if (ok)
                device.setCurrentPreset(*n);
        } else if (arg == "--mono") {
            device.setMono(true);
        } else if (arg == "--log") {
            device.setRequestObserver([](const DeviceSimulator::Request &r) {
                std::printf("%s %s\n", r.method.c_str(), r.target.c_str());
                std::fflush(stdout);
            });
        } else if (arg == "--name") {
            const auto v = value();
            const auto eq = v ? v->find('=') : std::string::npos;
            const auto n = eq != std::string::npos ? number(v->substr(0, eq)) : std::nullopt;
            ok = n && *n <= DeviceSimulator::LastUserPreset;
            if (ok)
                device.setPresetName(*n, v->substr(eq + 1));
        }
        // Further options (device discovery, for one) are parsed here.
        else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "talvoris-devicesim: bad or incomplete option " << arg << "\n\n";
            usage(std::cerr);
            return 2;
        }
    }

    // Wait for the stop signal synchronously instead of in a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // inherited by the server threads

    if (!device.start(static_cast<std::uint16_t>(port))) {
        std::cerr << "talvoris-devicesim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::cout << "Simulated device listening on " << device.baseUrl() << " ("
              << device.factoryPresetCount() << " factory presets, " << device.userPresets().size()
              << " user presets). Ctrl+C stops it." << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    device.stop();
    std::cout << "Stopped." << std::endl;
    return 0;
}
