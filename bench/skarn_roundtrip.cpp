// Command round trips per second: the skarn export (call log off and on)
// against a plain socket sending the same frame bytes to the same fmsim.

#include "skarn/skarn.h"
#include "tools/fmsim/FmSim.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A command every state of the simulator acknowledges (clear error states).
const std::string kFrame("\x1C\x01\xE2\x04");

// XORs the four frame bytes into the check byte that ends the wire form: 0x1C ^ 0x01 = 0x1D, ^
// 0xE2 = 0xFF, ^ 0x04 = 0xFB, so five bytes go out.
std::string frameWithCheck() {
    unsigned char check = 0;
    for (char c : kFrame)
        check ^= static_cast<unsigned char>(c);
    return kFrame + static_cast<char>(check);
}

}  // namespace

// Made on first use and shared by both benchmarks, so they talk to the same simulator; it is not
// deleted and lives until the process ends.
static fmsim::Simulator* sharedSim = nullptr;

static void startSimulator() {
    if (!sharedSim) {
        sharedSim = new fmsim::Simulator();
        sharedSim->start();
    }
}

static void BM_SkarnCommand(benchmark::State& state, bool logOn) {
    startSimulator();
    std::string log = (std::filesystem::temp_directory_path() / "skarn_bench_fmlog.txt").string();
    setLogginOn(log.c_str());
    if (!logOn)
        setLogginOff();
    // The address comes from the running simulator, so startSimulator has to come first.
    if (openFM(sharedSim->address().c_str()) != 0) {
        state.SkipWithError("openFM failed");
        return;
    }
    // sendUnspecifiedData sends the frame as given; only the check byte is added.
    const std::string frame = kFrame;
    std::size_t sent = 0;
    for (auto _ : state) {
        if (sendUnspecifiedData(frame.c_str()) != 0) {
            // SkipWithError does not leave the loop by itself, hence the break; the cleanup below
            // still runs.
            state.SkipWithError("command failed");
            break;
        }
        // Every 4096 commands the simulator's frames are cleared with the timer stopped, so the
        // clearing is not counted.
        if (++sent % 4096 == 0) {
            state.PauseTiming();
            sharedSim->clearFrames();
            state.ResumeTiming();
        }
    }
    closeFM();
    sharedSim->clearFrames();
    // A file that does not exist is no error for remove, so this also holds when no log was
    // written.
    std::filesystem::remove(log);
    state.SetItemsProcessed(state.iterations());
}

static void BM_PlainSocket(benchmark::State& state) {
    startSimulator();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sharedSim->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() gives -1, which connect rejects, so this one check covers both calls.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        state.SkipWithError("connect failed");
        ::close(fd);
        return;
    }
    // Without TCP_NODELAY the kernel may hold back small frames to merge them, which would distort
    // the round-trip time.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string wire = frameWithCheck();
    std::size_t sent = 0;
    for (auto _ : state) {
        char reply = 0;
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // ends the process. Exactly one reply byte is awaited, and it must be 0x06 (ACK).
        if (::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()) ||
            ::recv(fd, &reply, 1, 0) != 1 || reply != 0x06) {
            state.SkipWithError("exchange failed");
            break;
        }
        if (++sent % 4096 == 0) {
            state.PauseTiming();
            sharedSim->clearFrames();
            state.ResumeTiming();
        }
    }
    ::close(fd);
    sharedSim->clearFrames();
    state.SetItemsProcessed(state.iterations());
}

// Wall time is used because the thread mostly waits for the reply, and waiting costs no CPU time.
BENCHMARK(BM_PlainSocket)->UseRealTime();
BENCHMARK_CAPTURE(BM_SkarnCommand, log_off, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_SkarnCommand, log_on, true)->UseRealTime();
