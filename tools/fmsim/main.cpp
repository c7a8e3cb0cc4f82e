// fmsim: the simulated fiscal module as a program.
//   fmsim [--port N] [--device N] [--var CODE=VALUE]...
// Prints the port it listens on (one line, the number alone) and serves until SIGTERM or SIGINT.

#include "tools/fmsim/FmSim.h"

#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

bool parseNumber(const char* text, int low, int high, int& value)
{
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && p == end && value >= low && value <= high;
}

int usage()
{
    std::cerr << "usage: fmsim [--port N] [--device N] [--var CODE=VALUE]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    fmsim::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* value = argv[++i];
        int number = 0;
        if (arg == "--port") {
            if (!parseNumber(value, 0, 65535, number))
                return usage();
            options.port = static_cast<std::uint16_t>(number);
        } else if (arg == "--device") {
            if (!parseNumber(value, 0, 255, number))
                return usage();
            options.device = static_cast<std::uint8_t>(number);
        } else if (arg == "--var") {
            std::string pair = value;
            auto eq = pair.find('=');
            if (eq == std::string::npos || eq == 0)
                return usage();
            options.variables[pair.substr(0, eq)] = pair.substr(eq + 1);
        } else {
            return usage();
        }
    }

    // Block the stop signals before any thread starts, then wait for one of them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    fmsim::Simulator simulator(options);
    try {
        simulator.start();
    } catch (const std::exception& e) {
        std::cerr << "fmsim: " << e.what() << "\n";
        return 1;
    }
    std::cout << simulator.port() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator.stop();
    return 0;
}
