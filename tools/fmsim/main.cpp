// fmsim: the simulated fiscal module as a program.
//   fmsim [--port N | --pty] [--device N] [--var CODE=VALUE]... [--keep-frames N] [--keep-documents N]
//         [--state FILE] [--drop-after FRAME] [--drop-after-cmd BYTE[:TIMES]] [--hold FRAME:MS] [--hold-cmd BYTE:MS[:TIMES]]
//         [--slow FRAME:SECONDS:MS[-MAX_MS] | --slow-cmd BYTE:NTH:SECONDS:MS[-MAX_MS] |
//          --freeze FRAME:SECONDS | --freeze-cmd BYTE:NTH:SECONDS]
// Prints the port it listens on (one line, the number alone), or with --pty the path of the
// pseudo-terminal's slave to open as a serial port, and serves until SIGTERM or SIGINT.
// --drop-after and --hold act after the frame took effect: the link is closed before its acknowledgement,
// or the acknowledgement is held MS milliseconds while no poll is answered. FRAME counts the frames since
// start from 1; BYTE is a command byte (decimal or 0x..); TIMES defaults to 1, -1 is every time.
// --slow and --freeze make the module slow for SECONDS from frame FRAME (or from the NTH frame with command
// byte BYTE), on every connection: --slow answers each frame MS milliseconds after it came (with MS-MAX_MS a
// pick in that range, the same for a frame number in every run), --freeze answers nothing until the
// SECONDS are over and then everything it held; every frame is answered, copies sent again too, and
// after the span answers are on time again. One such option at most.
// --state keeps the module's storage (receipt numbers, counters, documents, journal) in FILE across runs;
// without it every start is a fresh module.

#include "tools/fmsim/FmSim.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

template <typename Number>
bool parseNumber(std::string_view text, Number low, Number high, Number& value)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, base);
    return !text.empty() && ec == std::errc() && p == end && value >= low && value <= high;
}

// "a:b:c" split at ':' into `count` parts at least and `count + optional` at most.
bool splitParts(std::string_view text, std::size_t count, std::size_t optional, std::vector<std::string_view>& parts)
{
    parts.clear();
    for (;;) {
        auto colon = text.find(':');
        parts.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    return parts.size() >= count && parts.size() <= count + optional;
}

int usage()
{
    std::cerr << "usage: fmsim [--port N | --pty] [--device N] [--var CODE=VALUE]... [--keep-frames N]\n"
                 "             [--keep-documents N] [--state FILE] [--drop-after FRAME] [--drop-after-cmd BYTE[:TIMES]]\n"
                 "             [--hold FRAME:MS] [--hold-cmd BYTE:MS[:TIMES]]\n"
                 "             [--slow FRAME:SECONDS:MS[-MAX_MS] | --slow-cmd BYTE:NTH:SECONDS:MS[-MAX_MS] |\n"
                 "              --freeze FRAME:SECONDS | --freeze-cmd BYTE:NTH:SECONDS]\n";
    return 2;
}

constexpr long kMaxWait = 24L * 3600 * 1000;

// "MS" or "MIN-MAX" milliseconds of a slow span's delay.
bool parseDelay(std::string_view text, long& low, long& high)
{
    const auto dash = text.find('-');
    if (!parseNumber(text.substr(0, dash), 0L, kMaxWait, low))
        return false;
    high = low;
    return dash == std::string_view::npos || parseNumber(text.substr(dash + 1), low, kMaxWait, high);
}

}  // namespace

int main(int argc, char** argv)
{
    fmsim::Options options;
    // faults are scripted once the simulator exists
    std::vector<std::function<void(fmsim::Simulator&)>> faults;
    bool portGiven = false;
    bool spanGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--pty") {
            options.pty = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string_view value = argv[++i];
        std::vector<std::string_view> parts;
        int number = 0;
        std::size_t count = 0;
        std::uint8_t command = 0;
        long wait = 0;
        int times = 1;
        if (arg == "--port") {
            if (!parseNumber(value, 0, 65535, number))
                return usage();
            options.port = static_cast<std::uint16_t>(number);
            portGiven = true;
        } else if (arg == "--device") {
            if (!parseNumber(value, 0, 255, number))
                return usage();
            options.device = static_cast<std::uint8_t>(number);
        } else if (arg == "--var") {
            std::string pair(value);
            auto eq = pair.find('=');
            if (eq == std::string::npos || eq == 0)
                return usage();
            options.variables[pair.substr(0, eq)] = pair.substr(eq + 1);
        } else if (arg == "--state") {
            if (value.empty())
                return usage();
            options.stateFile = value;
        } else if (arg == "--keep-frames" || arg == "--keep-documents") {
            if (!parseNumber<std::size_t>(value, 0, 100000000, count))
                return usage();
            (arg == "--keep-frames" ? options.keepFrames : options.keepDocuments) = count;
        } else if (arg == "--drop-after") {
            if (!parseNumber<std::size_t>(value, 1, SIZE_MAX, count))
                return usage();
            faults.push_back([count](fmsim::Simulator& s) { s.dropAfterFrame(count); });
        } else if (arg == "--drop-after-cmd") {
            if (!splitParts(value, 1, 1, parts) || !parseNumber<std::uint8_t>(parts[0], 0, 255, command) ||
                (parts.size() > 1 && (!parseNumber(parts[1], -1, 1000000, times) || times == 0)))
                return usage();
            faults.push_back([command, times](fmsim::Simulator& s) { s.dropAfterNext(command, times); });
        } else if (arg == "--hold") {
            if (!splitParts(value, 2, 0, parts) || !parseNumber<std::size_t>(parts[0], 1, SIZE_MAX, count) ||
                !parseNumber(parts[1], 0L, kMaxWait, wait))
                return usage();
            faults.push_back(
                [count, wait](fmsim::Simulator& s) { s.delayAtFrame(count, std::chrono::milliseconds(wait)); });
        } else if (arg == "--hold-cmd") {
            if (!splitParts(value, 2, 1, parts) || !parseNumber<std::uint8_t>(parts[0], 0, 255, command) ||
                !parseNumber(parts[1], 0L, kMaxWait, wait) ||
                (parts.size() > 2 && (!parseNumber(parts[2], -1, 1000000, times) || times == 0)))
                return usage();
            faults.push_back([command, wait, times](fmsim::Simulator& s) {
                s.delay(std::chrono::milliseconds(wait), command, times);
            });
        } else if (arg == "--slow" || arg == "--slow-cmd" || arg == "--freeze" || arg == "--freeze-cmd") {
            // [BYTE:NTH | FRAME]:SECONDS[:MS[-MAX_MS]]
            const bool byCommand = arg.size() > 4 && arg.compare(arg.size() - 4, 4, "-cmd") == 0;
            const bool slow = arg.rfind("--slow", 0) == 0;
            const std::size_t at = byCommand ? 2 : 1;
            long seconds = 0, low = 0, high = 0;
            if (spanGiven || !splitParts(value, at + 1 + (slow ? 1 : 0), 0, parts) ||
                !parseNumber(parts[at], 1L, kMaxWait / 1000, seconds) || (slow && !parseDelay(parts[at + 1], low, high)))
                return usage();
            if (byCommand ? !parseNumber<std::uint8_t>(parts[0], 0, 255, command) ||
                                !parseNumber(parts[1], 1, 1000000, number)
                          : !parseNumber<std::size_t>(parts[0], 1, SIZE_MAX, count))
                return usage();
            spanGiven = true;
            const std::chrono::milliseconds length(seconds * 1000);
            const fmsim::Span span = slow ? fmsim::Span::slow(length, std::chrono::milliseconds(low),
                                                              std::chrono::milliseconds(high))
                                          : fmsim::Span::freeze(length);
            if (byCommand)
                faults.push_back([command, number, span](fmsim::Simulator& s) { s.spanAtCommand(command, span, number); });
            else
                faults.push_back([count, span](fmsim::Simulator& s) { s.spanAtFrame(count, span); });
        } else {
            return usage();
        }
    }

    if (portGiven && options.pty)
        return usage();

    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<fmsim::Simulator> made;
    try {
        made = std::make_unique<fmsim::Simulator>(options);
        for (const auto& fault : faults)
            fault(*made);
        made->start();
    } catch (const std::exception& e) {
        std::cerr << "fmsim: " << e.what() << "\n";
        return 1;
    }
    fmsim::Simulator& simulator = *made;
    if (options.pty)
        std::cout << simulator.address() << std::endl;
    else
        std::cout << simulator.port() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    return 0;
}
