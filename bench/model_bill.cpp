// Bills per second (wall time) and the program's CPU time per bill (all its threads; the module is
// another process): a location bill dropped into the input folder, polled by the folder listener
// (1 ms; the loader waits 100 ms before it reads a file), processed by the model's worker (readiness probe,
// parse, location request, snapshot) up to its info callback. Reference: the location request alone
// through the adapter. Also one forced snapshot refresh (E21 and, with a bill held, B41 and "212")
// beside the E21 read alone. The simulated module runs as its own process without delay.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "bench/ModelBenchSetup.h"
#include "ekasa/Location.h"

namespace {

using namespace modelbench;

const std::string kBill = "\x1BG^OStand 4^k\r\n\x1B" "e";

void BM_LocationBillFromTheFolder(benchmark::State& state) {
    Setup& s = setup();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int before = s.callbacks.load();
        s.dropBill(kBill);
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
