// Parsing a fiscal bill of 100 items from its raw text into a Bill (command, printable text and
// the eKasa receipt), beside a plain byte scan (counting the line ends) of the same text.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/PlainByteScan.h"
#include "config/AppConfig.h"
#include "intake/BillLoader.h"
#include "intake/BillParser.h"

namespace {

std::string fiscalBill(int items) {
    std::string text = "\xEF\xBB\xBF\x1B" "b^BObchod u nas^N\r\n";
    for (int i = 0; i < items; ++i)
        text += "^DPolozka " + std::to_string(i + 1) + "^k^Q2^k^J0.50^k^Mks^k\x1B" "1NNN 0\r\n";
    text += "\x1BP01.00\n\x1Bk" + std::to_string(items) + ".00\r\nDakujeme^L\x1B" "e";
    return text;
}

void BM_ParseFiscalBill(benchmark::State& state) {
    globalConfiguration().dphRates = {20, 10, 0, 0, 0};
    tolmar::pn8100::dal::EscapeReplacementMap map;
    tolmar::pn8100::dal::buildEscapeReplacements(map);
    tolmar::pn8100::dal::setEscBReplacement(map, "~1B~45~01");
    const tolmar::pn8100::dal::BufferBillLoader loader(fiscalBill(static_cast<int>(state.range(0))));
    auto& parsed = const_cast<tolmar::pn8100::dal::BufferBillLoader&>(loader);
    for (auto _ : state) {
        auto bill = parsed.load(map);
        benchmark::DoNotOptimize(bill);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * loader.text().size()));
}
BENCHMARK(BM_ParseFiscalBill)->Arg(100);

void BM_PlainByteScanOfTheFiscalBill(benchmark::State& state) {
    plainByteScan(state, fiscalBill(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_PlainByteScanOfTheFiscalBill)->Arg(100);

}  // namespace

std::string intakeBenchFiscalBill(int items) { return fiscalBill(items); }
