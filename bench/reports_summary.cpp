// The sales-summary answers over the sales file of 100,000 stored sales (bench/SalesFile.h): the
// JSON document of ESC '!' 'R' and the text of the summary print, each beside the database read
// it starts with, measured in the same run.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/SalesFile.h"
#include "db/SaleSummaryText.h"
#include "platform/Clock.h"
#include "reports/text/BillTextBuilder.h"
#include "reports/text/SaleSummaryJson.h"

namespace {

using namespace bench;

const std::vector<std::string> tenderNames{"Hotovosť", "Platobná karta", "Stravné lístky", "Šeky", "Úver",
                                           "Poukážka", "Iné 1", "Iné 2", "Iné 3"};

// The intermediate summary reads the sales of the open day (no daily closing yet); the period
// summary of an empty interval reads every stored sale.
constexpr int openDay = SummaryKind::Intermediate;
constexpr int allSales = SummaryKind::Interval;

template <typename Make>
void run(benchmark::State& state, int kind, Make make) {
    SalesFile& file = salesFile();
    platform::FixedClock clock(file.now);
    SaleRepository repository(file.path);
    std::size_t receipts = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        SaleSummary summary = repository.readSaleSummary("CHDU-1", kind, Interval());
        const std::string text = make(summary);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
        receipts = 0;
        for (const auto& [letter, activity] : summary.activities)
            receipts += activity.count;
    }
    state.counters["receipts"] = static_cast<double>(receipts);
    state.counters["bytes"] = static_cast<double>(bytes);
}

std::string nothing(const SaleSummary&) { return ""; }
std::string document(const SaleSummary& summary) { return buildSaleSummaryJson(summary); }
std::string printText(const SaleSummary& summary) {
    return textDocumentText("DKP 1234567890123", "Obchod s.r.o.\r\n", formatSaleSummary(summary, 40, tenderNames),
                            "Ďakujeme\r\n");
}

void BM_ReadOpenDay(benchmark::State& state) { run(state, openDay, nothing); }
void BM_SummaryDocumentOpenDay(benchmark::State& state) { run(state, openDay, document); }
void BM_ReadAllSales(benchmark::State& state) { run(state, allSales, nothing); }
void BM_SummaryPrintTextAllSales(benchmark::State& state) { run(state, allSales, printText); }
void BM_SummaryDocumentAllSales(benchmark::State& state) { run(state, allSales, document); }

BENCHMARK(BM_ReadOpenDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryDocumentOpenDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllSales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryPrintTextAllSales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryDocumentAllSales)->Unit(benchmark::kMillisecond);

}  // namespace
