// A TCP bill and its question, as a point-of-sale program sends them: a one-item sale over the bill
// server, then `ESC !I ESC e` in a write of its own, until the answer has come. Wall time per pair
// beside the program's CPU time per pair (all its threads; the module is another process). The
// reference is the same sale through the adapter alone plus the snapshot read the question answers
// from: the pair's own work.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "bench/FmsimProcess.h"
#include "bench/LoopbackClient.h"
#include "bench/ProgramFolder.h"
#include "ekasa/Receipt.h"
#include "intake/Bill.h"
#include "intake/BillLoader.h"
#include "model/TolmarModel.h"
#include "platform/MainLoop.h"

namespace {

using loopback::connectTo;
using loopback::receiveAll;
using loopback::sendAll;
using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

const std::string kSale = "\x1B" "b^DRohlik^k^Q1^k^J1.00^k\x1B" "1NNN 1.00\r\n\x1Bk1.00\r\n\x1B" "e";
const std::string kQuestion = "\x1B!I\x1B" "e";

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A port of 127.0.0.1 free a moment ago.
int freePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::abort();
    ::close(probe);
    return ntohs(address.sin_port);
}

struct TcpSetup {
    TcpSetup() {
        folder = benchfolder::makeProgramFolder("model-tcp-bench");
        simulator = startFmsimProcess(port);
        std::ofstream(folder + "/qorvcfg.ini") << "[TCP]\nhost=127.0.0.1:" << port << "\nlocalhost=0\n";
        AppConfig& config = benchfolder::configureProgram(folder, "ZRTCPBENCH");
        config.listenerType = 1;
        config.tcpListener.port = freePort();
        platform::MainLoop::setCurrent(&loop);
        model = std::make_unique<TolmarModel>(nullptr);
        model->ensureOpen();
        model->setAccepting(true);
        mainThread = std::thread([this] { loop.run(); });
    }
    ~TcpSetup() {
        loop.sync([this] { model.reset(); });
        loop.quit();
        mainThread.join();
        platform::MainLoop::setCurrent(nullptr);
        kill(simulator, SIGTERM);
        waitpid(simulator, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    pid_t simulator = 0;
    int port = 0;
    platform::EventLoop loop;
    std::unique_ptr<TolmarModel> model;
    std::thread mainThread;
};

TcpSetup& tcpSetup() {
    static TcpSetup shared;
    return shared;
}

// The answer of a question: 0x06, its length in two bytes and the text.
bool receiveAnswer(int fd) {
    unsigned char head[3];
    std::size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::recv(fd, head + got, sizeof head - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return head[0] == 0x06 && receiveAll(fd, static_cast<std::size_t>(head[1]) << 8 | head[2]);
}

void BM_TcpBillAndItsQuestion(benchmark::State& state) {
    tcpSetup();
    const int fd = connectTo(globalConfiguration().tcpListener.port);
    if (fd < 0) {
        state.SkipWithError("connect");
        return;
    }
    char welcome[8];
    if (::recv(fd, welcome, sizeof welcome, 0) != static_cast<ssize_t>(sizeof welcome)) {
        state.SkipWithError("welcome");
        return;
    }
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    int askedAgain = 0;
    for (auto _ : state) {
        // The question in a write of its own, a moment after the bill: one read together with the
        // bill is dropped by the server, and asked again after a second.
        if (!sendAll(fd, kSale)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bool answered = false;
        while (!answered) {
            if (!sendAll(fd, kQuestion)) break;
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 1000) == 0) {
                ++askedAgain;
                continue;
            }
            answered = receiveAnswer(fd);
            if (!answered) break;
        }
        if (!answered) {
            state.SkipWithError("connection lost");
            break;
        }
    }
    state.counters["asked_again"] = askedAgain;
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["ms/pair"] = wall * 1e3 / static_cast<double>(state.iterations());
    state.counters["cpu_ms/pair"] = cpu * 1e3 / static_cast<double>(state.iterations());
    ::close(fd);
}

// The pair's work alone: the same receipt through the adapter and the snapshot read.
void BM_SaleAndSnapshotAlone(benchmark::State& state) {
    TcpSetup& s = tcpSetup();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        tolmar::pn8100::dal::BufferBillLoader loader(kSale.data(), kSale.data() + kSale.size());
        std::unique_ptr<tolmar::pn8100::dal::Bill> bill = loader.load({});
        Qorv::InputProcessor processor(&Qorv::Wrapper::instance(), 40);
        processor.process(*bill->receipt, "", "");
        benchmark::DoNotOptimize(s.model->refreshInfo(true));
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["ms/pair"] = wall * 1e3 / static_cast<double>(state.iterations());
    state.counters["cpu_ms/pair"] = cpu * 1e3 / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TcpBillAndItsQuestion)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_SaleAndSnapshotAlone)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
