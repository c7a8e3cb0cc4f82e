// Memory of parsing one 16 MiB bill: the peak of heap bytes in use while the bill is parsed
// (counted by this binary's operator new), beside the bill's own size, and the process's peak
// resident set. Bills: one-letter text lines (refused past 10000 items and lines), and 10000
// text lines of about 1.6 KiB each (read whole).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "common/FmException.h"
#include "config/AppConfig.h"
#include "intake/BillLoader.h"
#include "intake/BillParser.h"

namespace {

std::atomic<std::size_t> heapInUse{0};
std::atomic<std::size_t> heapPeak{0};

void counted(void* block) {
    const std::size_t now = heapInUse += malloc_usable_size(block);
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

void* operator new(std::size_t size) {
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    counted(block);
    return block;
}

void operator delete(void* block) noexcept {
    if (block)
        heapInUse -= malloc_usable_size(block);
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace {

constexpr std::size_t sixteenMiB = 16u << 20;

std::string billOf(const std::string& line) {
    std::string text = "\x1B" "b";
    while (text.size() + line.size() + 16 < sixteenMiB)
        text += line;
    return text + "\x1Bk0\r\n\x1B" "e";
}

void parseSixteenMiBBill(benchmark::State& state, const std::string& line) {
    globalConfiguration().dphRates = {20, 10, 0, 0, 0};
    tolmar::pn8100::dal::EscapeReplacementMap map;
    tolmar::pn8100::dal::buildEscapeReplacements(map);
    tolmar::pn8100::dal::BufferBillLoader loader(billOf(line));
    std::size_t peak = 0;
    bool refused = false;
    for (auto _ : state) {
        const std::size_t before = heapInUse.load();
        heapPeak = before;
        try {
            auto bill = loader.load(map);
            benchmark::DoNotOptimize(bill);
        } catch (const FmException&) {
            refused = true;
        }
        peak = heapPeak.load() - before;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * loader.text().size()));
    state.counters["bill_MiB"] = static_cast<double>(loader.text().size()) / (1u << 20);
    state.counters["parse_peak_heap_MiB"] = static_cast<double>(peak) / (1u << 20);
    state.counters["process_peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024;
    state.counters["refused"] = refused ? 1 : 0;
}

void oneLetterLines(benchmark::State& state) {
    parseSixteenMiBBill(state, "a\r\n");
}

void wideLines(benchmark::State& state) {
    parseSixteenMiBBill(state, std::string(1680, 'w') + "\r\n");
}

}  // namespace

BENCHMARK(oneLetterLines)->Unit(benchmark::kMillisecond);
BENCHMARK(wideLines)->Unit(benchmark::kMillisecond);
