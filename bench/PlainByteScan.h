#pragma once
// The reference beside a text reader's figure: a plain scan of the same text, byte by byte,
// counting its line ends.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

inline void plainByteScan(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const char c : text)
            lines += c == '\n';
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bill_bytes"] = static_cast<double>(text.size());
}
