// talvoris-devicesim: a simulated audio processor on 127.0.0.1 for demos and
// manual testing. It serves the device's web interface until it is stopped
// with Ctrl+C (SIGINT) or SIGTERM.
#include "devicesim/DeviceSimulator.h"
#include "devicesim/DiscoveryResponder.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace talvoris::devicesim {

namespace {

// Takes the stream as a parameter because --help prints to standard output, while a bad option
// prints the same text to standard error.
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
           "  --log-times     start every printed line with the wall-clock time in\n"
           "                  seconds since 1970 (for matching logs of other programs)\n"
           "  --control       read faults from standard input, one command a line; each\n"
           "                  command ends the one before and is printed as \"fault NAME\":\n"
           "                    normal           answer normally (also brings it up)\n"
           "                    down             close the port: connections are refused\n"
           "                    error [STATUS]   answer STATUS (default 500)\n"
           "                    malformed        200 with a body that is not well-formed XML\n"
           "                    empty            200 with an empty body\n"
           "                    slow [MS]        answer after MS milliseconds (default 2000)\n"
           "                    huge [BYTES]     200 with a BYTES-long document (default 8 MiB)\n"
           "                    silent           accept, then never answer\n"
           "                    interim          \"100 Continue\" answers without a pause, never\n"
           "                                     a final one\n"
           "                    deep             200 with a document nested 140,000 levels\n"
           "                    late-command [MS]  the two commands are carried out at once\n"
           "                                     and answered after MS ms (default 5000);\n"
           "                                     the documents answer at once\n"
           "                    closed-command   the two commands are carried out, then the\n"
           "                                     connection closes before the answer's body\n"
           "                  The request is logged before any fault is played.\n"
           "  --discovery ADDR  also answer the discovery broadcast on UDP 30303 of the\n"
           "                  IPv4 address ADDR (0.0.0.0 inside a network namespace of\n"
           "                  its own, 127.0.0.1 otherwise)\n"
           "  --host-name TEXT, --mac TEXT, --extra TEXT\n"
           "                  the fields of the discovery answer\n"
           "  --help          this text\n";
}

// Seconds since 1970 with milliseconds, or nothing when times are off.
std::string timePrefix(bool withTimes)
{
    if (!withTimes)
        return std::string();
    // Split into whole seconds and a zero-padded remainder: 1700000000042 ms becomes
    // "1700000000.042 ". Without the padding, 42 ms would print as ".42" and read as 420 ms.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld ", static_cast<long long>(now / 1000),
                  static_cast<long long>(now % 1000));
    return buffer;
}

// Called from the simulator's server threads through the request observer and from the control
// thread, so the line is assembled completely before it is written. The flush lets a program
// reading through a pipe see each line at once instead of when the buffer fills.
void printLine(bool withTimes, const std::string &line)
{
    const std::string text = timePrefix(withTimes) + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout); // one call: lines never interleave
    std::fflush(stdout);
}

// One control command: plays the fault it names and says so. False for a
// command it does not know (nothing changes then).
bool applyControl(DeviceSimulator &device, const std::string &line, bool withTimes)
{
    std::stringstream in(line);
    std::string name;
    in >> name;
    long argument = -1;
    // A failed extraction can store 0 in argument: "slow abc" would then mean a delay of 0 ms.
    // Resetting to -1 makes a missing or unreadable number select the command's default.
    if (!(in >> argument))
        argument = -1;

    using Fault = DeviceSimulator::Fault;
    Fault fault = Fault::None;
    // Both leave fault at None; they differ only in the setDown() call below.
    if (name == "normal" || name == "down") {
    } else if (name == "error") {
        // A number outside 100..599 falls back to the default: "error 404" answers 404, "error 42"
        // answers 500.
        device.setErrorStatus(argument >= 100 && argument <= 599 ? int(argument) : 500);
        fault = Fault::ErrorStatus;
    } else if (name == "malformed") {
        fault = Fault::MalformedBody;
    } else if (name == "empty") {
        fault = Fault::EmptyBody;
    } else if (name == "slow") {
        device.setSlowDelay(std::chrono::milliseconds(argument >= 0 ? argument : 2000));
        fault = Fault::Slow;
    } else if (name == "huge") {
        // Zero and negative sizes select the default too, 8 << 20 = 8388608 bytes.
        device.setHugeSize(argument > 0 ? std::size_t(argument) : std::size_t(8) << 20);
        fault = Fault::Huge;
    } else if (name == "silent") {
        fault = Fault::Silent;
    } else if (name == "interim") {
        fault = Fault::Interim;
    } else if (name == "deep") {
        fault = Fault::Deep;
    } else if (name == "late-command") {
        // Shares the delay setting with "slow" but has its own default. Each of the two commands
        // sets the value anew, so neither inherits the other's delay.
        device.setSlowDelay(std::chrono::milliseconds(argument >= 0 ? argument : 5000));
        fault = Fault::LateAnswer;
    } else if (name == "closed-command") {
        fault = Fault::ClosedAfterActing;
    } else {
        // Returning here, before clearFaults(), is what leaves the previous fault in force after
        // an unknown command.
        return false;
    }
    // Ends the previous command completely, including answers it holds back and faults set for
    // single paths. A path's own fault wins over the general one, so without this a "late-command"
    // would still govern the two command paths after "malformed".
    device.clearFaults();
    // Every known command other than "down" brings the port up again, so "down" followed by "slow"
    // gives a reachable, slow device.
    device.setDown(name == "down");
    if (fault == Fault::LateAnswer || fault == Fault::ClosedAfterActing) {
        // Only the commands: the status documents keep answering at once.
        device.setFault(fault, "/syscmd.cgi");
        device.setFault(fault, "/dspcmd.cgi");
    } else if (fault != Fault::None) {
        device.setFault(fault);
    }
    // Printed last, so whoever reads the output knows the change has been made. Only the name is
    // echoed: "slow 300" prints "fault slow".
    printLine(withTimes, "fault " + name);
    return true;
}

// Reads control commands from standard input until it ends or stop is set.
void readControls(DeviceSimulator &device, bool withTimes, const std::atomic<bool> &stop)
{
    // Holds input that does not yet end in a newline. A read may stop in the middle of a command
    // or bring several: "slo" followed by "w 300\ndown\n" yields "slow 300" and then "down".
    std::string pending;
    while (!stop) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The timeout makes the loop look at stop about every 200 ms while no input arrives; a
        // blocking read would keep runSimulator() waiting in join() after the stop signal.
        if (::poll(&input, 1, 200) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0)
            return; // end of input: the last fault stays
        pending.append(buffer, std::size_t(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Accept input whose lines end in CR LF; a line holding nothing else is skipped as
            // empty.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            if (!applyControl(device, line, withTimes))
                std::cerr << "talvoris-devicesim: unknown control \"" << line << "\"\n";
        }
    }
}

// Parses a whole decimal number in 0..65535, the range of a TCP port; callers with a smaller range
// check their own upper limit. Nothing is returned for empty text, trailing characters ("80x") or
// negative values. A number too large for long is rejected as well, because strtol then returns
// the largest long, which exceeds 65535.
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

// Turns the --users argument into a set of device numbers, or nothing when any item is invalid.
// "32,33,40-47" gives 2 + 8 = 10 numbers; overlapping ranges are harmless because a set keeps each
// number once.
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
        // A single number is treated as a range of one. In "40-" the part after the dash is empty
        // and in "40-42-44" it is "42-44"; number() refuses both, so the whole list is refused.
        const auto last = dash == std::string::npos ? first : number(item.substr(dash + 1));
        // Checking first against the lower limit, last against the upper one and their order keeps
        // the whole range within 32..47. "47-40" is refused, not swapped.
        if (!first || !last || *first < DeviceSimulator::FirstUserPreset ||
            *last > DeviceSimulator::LastUserPreset || *first > *last)
            return std::nullopt;
        for (int n = *first; n <= *last; ++n)
            users.insert(n);
    }
    return users;
}

} // namespace

// Applies the options, starts the servers and then blocks until a stop signal arrives. Returns 0
// after a normal stop or --help, 1 when a socket cannot be set up and 2 for a bad option. Device
// options take effect while they are parsed, so a repeated option overrides the earlier one.
int runSimulator(int argc, char **argv)
{
    DeviceSimulator device;
    DiscoveryResponder responder;
    int port = 8080;
    bool log = false;
    bool logTimes = false;
    bool control = false;
    std::optional<std::string> discoveryAddress;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and advances i past it, so the loop does not read the value
        // as an option. It is taken whatever it looks like: in "--port --mono" the value is
        // "--mono", which number() then refuses.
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
            // 32 itself is allowed because this is a count: 32 presets have the numbers 0..31.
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
            log = true;
        } else if (arg == "--log-times") {
            logTimes = true;
        } else if (arg == "--control") {
            control = true;
        } else if (arg == "--discovery") {
            discoveryAddress = value();
            ok = discoveryAddress.has_value();
        } else if (arg == "--host-name" || arg == "--mac" || arg == "--extra") {
            const auto v = value();
            ok = v.has_value();
            if (ok && arg == "--host-name")
                responder.setHostName(*v);
            else if (ok && arg == "--mac")
                responder.setMacAddress(*v);
            else if (ok)
                responder.setExtraInfo(*v);
        } else if (arg == "--name") {
            const auto v = value();
            // Split at the first '=' only, so the name may contain more: "3=A=B" names preset 3
            // "A=B". Without a value or a '=', eq is npos and n stays empty, which also keeps v
            // from being used below.
            const auto eq = v ? v->find('=') : std::string::npos;
            const auto n = eq != std::string::npos ? number(v->substr(0, eq)) : std::nullopt;
            ok = n && *n <= DeviceSimulator::LastUserPreset;
            if (ok)
                device.setPresetName(*n, v->substr(eq + 1));
        } else {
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
    // Must come before any thread is started. A thread that left these signals unblocked could
    // receive one, and its default action would end the process without the orderly stop below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // inherited by the server threads

    if (log) {
        // Installed before start() so that the first request is logged too, and after parsing so
        // that --log-times counts wherever it stands among the options.
        device.setRequestObserver([logTimes](const DeviceSimulator::Request &r) {
            printLine(logTimes, r.method + " " + r.target);
        });
    }
    if (!device.start(static_cast<std::uint16_t>(port))) {
        std::cerr << "talvoris-devicesim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (discoveryAddress && !responder.start(*discoveryAddress)) {
        std::cerr << "talvoris-devicesim: cannot answer discovery on " << *discoveryAddress << ": "
                  << responder.error() << "\n";
        return 1;
    }
    // baseUrl() is asked only after start(), so with --port 0 the line shows the port that was
    // really bound. The std::endl at the end flushes it for a script waiting on a pipe.
    std::cout << "Simulated device listening on " << device.baseUrl() << " ("
              << device.factoryPresetCount() << " factory presets, " << device.userPresets().size()
              << " user presets)";
    if (discoveryAddress)
        std::cout << ", answering discovery on " << *discoveryAddress << ":" << responder.port();
    std::cout << ". Ctrl+C stops it." << std::endl;

    std::atomic<bool> stopping{false};
    std::thread controls;
    if (control)
        controls = std::thread(readControls, std::ref(device), logTimes, std::cref(stopping));

    int received = 0;
    sigwait(&stopSignals, &received);
    // The control thread is ended first, so no command such as "normal" can act on the device
    // while or after it is stopped.
    stopping = true;
    if (controls.joinable())
        controls.join();
    responder.stop();
    device.stop();
    std::cout << "Stopped." << std::endl;
    return 0;
}

} // namespace talvoris::devicesim

int main(int argc, char **argv)
{
    return talvoris::devicesim::runSimulator(argc, argv);
}
