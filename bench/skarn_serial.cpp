// Command round trips per second over a serial link on a pseudo-terminal that
// fmsim serves: the skarn export (call log off) against a plain exchange of
// the same frame bytes with the same fmsim over the same pseudo-terminal.

#include "skarn/skarn.h"
#include "tools/fmsim/FmSim.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A command every state of the simulator acknowledges (clear error states), and its check byte.
const std::string kFrame("\x1C\x01\xE2\x04");
const std::string kWire = kFrame + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04);

fmsim::Simulator& serialModule() {
    static std::unique_ptr<fmsim::Simulator> sim = [] {
        fmsim::Options options;
        options.pty = true;
        auto started = std::make_unique<fmsim::Simulator>(options);
        started->start();
        return started;
    }();
    return *sim;
}

void BM_SerialSkarnCommand(benchmark::State& state) {
    fmsim::Simulator& sim = serialModule();
    setLogginOff();
    if (openFM(sim.address().c_str()) != 0) {
        state.SkipWithError("serial open failed");
        return;
    }
    for (auto _ : state) {
        if (sendUnspecifiedData(kFrame.c_str()) != 0) {
            state.SkipWithError("command failed");
            break;
        }
    }
    closeFM();
    state.SetItemsProcessed(state.iterations());
}

void BM_SerialPlainExchange(benchmark::State& state) {
    fmsim::Simulator& sim = serialModule();
    int fd = ::open(sim.address().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        char reply = 0;
        pollfd entry{fd, POLLIN, 0};
        if (::write(fd, kWire.data(), kWire.size()) != static_cast<ssize_t>(kWire.size()) ||
            ::poll(&entry, 1, 1000) != 1 || ::read(fd, &reply, 1) != 1 || reply != 0x06) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SerialPlainExchange)->UseRealTime();
BENCHMARK(BM_SerialSkarnCommand)->UseRealTime();
