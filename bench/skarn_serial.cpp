// Command round trips per second over a serial link on a pseudo-terminal: the
// skarn export (call log off) against a plain exchange of the same frame bytes
// over the same pseudo-terminal. The far end, on the master side, acknowledges
// every frame as soon as its check byte is in.

#include "skarn/skarn.h"
#include "tests/skarn/PtyPair.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A command the far end acknowledges (clear error states), and its check byte.
const std::string kFrame("\x1C\x01\xE2\x04");
const std::string kWire = kFrame + static_cast<char>(0x1C ^ 0x01 ^ 0xE2 ^ 0x04);

// A pseudo-terminal whose master acknowledges each frame (0x1C ... 0x04, check byte) with 0x06.
class AcknowledgingPty {
public:
    AcknowledgingPty() {
        if (pty_.ok())
            thread_ = std::thread([this] { acknowledge(); });
    }
    ~AcknowledgingPty() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    bool ok() const { return pty_.ok(); }
    const std::string& path() const { return pty_.path(); }

private:
    void acknowledge() {
        bool inFrame = false, checkNext = false;
        char buffer[512];
        while (!stop_) {
            pollfd entry{pty_.master(), POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            ssize_t count = ::read(pty_.master(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < count; ++i) {
                auto byte = static_cast<unsigned char>(buffer[i]);
                if (checkNext) {
                    checkNext = inFrame = false;
                    pty_.send("\x06");
                } else if (byte == 0x1C) {
                    inFrame = true;
                } else if (inFrame && byte == 0x04) {
                    checkNext = true;
                }
            }
        }
    }

    skarn::testing::PtyPair pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_SerialSkarnCommand(benchmark::State& state) {
    AcknowledgingPty pty;
    setLogginOff();
    if (!pty.ok() || openFM(pty.path().c_str()) != 0) {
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
    AcknowledgingPty pty;
    int fd = pty.ok() ? ::open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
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
