// Command-bill documents read from the simulated fiscal module (a process of its own, no delay), per
// second of wall time: the status document (ESC '!' 's': storage information, certificate expiry,
// the state query on its probe thread, printer status, module identity, the held snapshot with its
// info file, offline count) beside the same six adapter reads alone; the bill-result document
// (ESC '!' 'I': the held snapshot, its info file rewritten) beside the same document built from a
// snapshot in memory.

#include <benchmark/benchmark.h>

#include <array>

#include "adapter/Wrapper.h"
#include "bench/ModelBenchSetup.h"
#include "reports/Reports.h"
#include "reports/text/StatusJson.h"

namespace {

using namespace modelbench;

void BM_StatusDocumentFromTheModule(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(tolmar::pn8100::bll::buildQorvStatusJson(*s.model));
    state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TheStatusReadsAlone(benchmark::State& state) {
    setup();
    Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(wrapper.readB11());
        benchmark::DoNotOptimize(wrapper.readB31());
        benchmark::DoNotOptimize(wrapper.getPPEKState());
        benchmark::DoNotOptimize(wrapper.getPrinterStatus());
        benchmark::DoNotOptimize(wrapper.getFmInfo());
        benchmark::DoNotOptimize(wrapper.readB21());
    }
    state.counters["read sets/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BillResultDocumentFromTheModel(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(tolmar::pn8100::bll::buildBillResultJson(*s.model));
    state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BillResultDocumentInMemory(benchmark::State& state) {
    Setup& s = setup();
    const FullInfo info = s.model->refreshInfo(false);
    for (auto _ : state) benchmark::DoNotOptimize(buildBillResultJson(info, std::array<uint16_t, 3>{20, 10, 0}));
    state.counters["documents/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_StatusDocumentFromTheModule)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TheStatusReadsAlone)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BillResultDocumentFromTheModel)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BillResultDocumentInMemory)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

}  // namespace
