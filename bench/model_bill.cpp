// Bills per second (wall time) and the program's CPU time per bill (all its threads; the module is
// another process): a location bill dropped into the input folder, polled by the folder listener
// (1 ms; the loader waits 100 ms before it reads a file), processed by the model's worker (readiness probe,
// parse, location request, snapshot) up to its info callback. Reference: the location request alone
// through the adapter. Also one forced snapshot refresh (E21 and, with a bill held, B41 and "212")
// beside the E21 read alone. The simulated module runs as its own process without delay.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "config/AppConfig.h"
#include "config/FileConfigStorage.h"
#include "ekasa/Location.h"
#include "model/TolmarModel.h"
#include "platform/MainLoop.h"
#include "platform/Paths.h"

extern char** environ;

namespace {

using tolmar::pn8100::be::FullInfo;
using tolmar::pn8100::bll::TolmarModel;

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const std::string kBill = "\x1BG^OStand 4^k\r\n\x1B" "e";

struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "model-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        runtime = folder + "/run";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        std::filesystem::create_directory(folder + "/in");
        startSimulator();
        std::ofstream(folder + "/qorvcfg.ini") << "[TCP]\nhost=127.0.0.1:" << port << "\nlocalhost=0\n";
        platform::setProgramFolderForTests(folder);
        AppConfig& config = globalConfiguration(std::make_shared<FileConfigStorage>(folder + "/config.ini"));
        config.load();
        config.appDelay = 0;
        config.paths.infoPath = config.paths.debugPath = config.paths.errPath = folder;
        config.paths.inputPath = folder + "/in/bill.txt";
        config.timerListener.interval = 1;
        config.idApp = "ZRBENCH";
        platform::MainLoop::setCurrent(&loop);
        model = std::make_unique<TolmarModel>([this](const FullInfo&) { ++callbacks; });
        model->ensureOpen();
        model->setAccepting(true);
    }

    ~Setup() {
        model.reset();
        platform::MainLoop::setCurrent(nullptr);
        kill(simulator, SIGTERM);
        waitpid(simulator, nullptr, 0);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    void startSimulator() {
        int out[2];
        if (pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char* argv[] = {const_cast<char*>(FMSIM_PROGRAM), nullptr};
        if (posix_spawn(&simulator, FMSIM_PROGRAM, &actions, nullptr, argv, environ) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        if (!in || fscanf(in, "%d", &port) != 1) std::abort();
        fclose(in);
    }

    void dropBill() {
        std::ofstream(folder + "/bill.tmp", std::ios::binary) << kBill;
        std::filesystem::rename(folder + "/bill.tmp", folder + "/in/bill.txt");
    }

    std::string folder;
    std::string runtime;
    pid_t simulator = 0;
    int port = 0;
    platform::EventLoop loop;
    std::unique_ptr<TolmarModel> model;
    std::atomic<int> callbacks{0};
};

Setup& setup() {
    static Setup shared;
    return shared;
}

void BM_LocationBillFromTheFolder(benchmark::State& state) {
    Setup& s = setup();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int before = s.callbacks.load();
        s.dropBill();
        if (!s.loop.processUntil([&] { return s.callbacks.load() > before && s.model->workerDone(); },
                                 std::chrono::seconds(10)))
            state.SkipWithError("bill not processed");
    }
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["bills/s"] = static_cast<double>(state.iterations()) / wall;
    state.counters["cpu_us/bill"] = cpu * 1e6 / static_cast<double>(state.iterations());
}

void BM_LocationRequestAlone(benchmark::State& state) {
    Setup& s = setup();
    EKasa::Other location("Stand 4");
    Qorv::InputProcessor processor(&Qorv::Wrapper::instance(), 40);
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) processor.setLocation(location);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    state.counters["requests/s"] = static_cast<double>(state.iterations()) / wall;
    state.counters["cpu_us/request"] = cpu * 1e6 / static_cast<double>(state.iterations());
    (void)s;
}

void BM_RefreshInfoForced(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(s.model->refreshInfo(true));
    state.counters["refreshes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_E21ReadAlone(benchmark::State& state) {
    setup();
    Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
    for (auto _ : state) benchmark::DoNotOptimize(wrapper.readE21());
    state.counters["reads/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LocationBillFromTheFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LocationRequestAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshInfoForced)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_E21ReadAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
