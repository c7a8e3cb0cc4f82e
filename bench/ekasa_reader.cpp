// Reading the receipt text of a fiscal bill with 100 items into a finished receipt, beside a plain
// byte scan (counting the line ends) of the same text as the reference.
// Counters: receipts per second (items_per_second) and receipt text per second (bytes_per_second).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/PlainByteScan.h"
#include "config/AppConfig.h"
#include "ekasa/EscAttributesLoader.h"

namespace {

std::string hundredItemBill() {
    std::string bill = "\033b^c1AB12345678^k^ezakaznik@example.sk^k\r\n";
    bill += "Predajna Hlavna 1, Bratislava\r\n";
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 4) {
            case 0:
                bill += "^DRohlik cerstvy " + n + "^k^Q2^k^J0.35^k^MKs^k\0331NNN 0.70\r\n";
                break;
            case 1:
                bill += "^DMlieko polotucne 1,5% " + n + "^k\0332NNN Mlieko 0.89\r\n";
                break;
            case 2:
                bill += "Poznamka k polozke " + n + "\r\n";
                bill += "^DSyr eidam 45% " + n + "^k^Q0.254^k^J7.90^k^MKg^k\0331NNN 2.01\r\n";
                break;
            default:
                bill += "^DVratenie obalu " + n + "^k^RO-1234567890ABCDEF^k\0334ANN 0.15\r\n";
                break;
        }
    }
    bill += "--------------------------------\r\n";
    bill += "\033k50.00\r\n";
    bill += "\033P130,00\r\n\033P320.00\r\n";
    bill += "Dakujeme za nakup\r\n";
    return bill;
}

void readHundredItemReceipt(benchmark::State& state) {
    globalConfiguration().dphRates = {20, 10, 0, 0, 0};
    const std::string bill = hundredItemBill();
    for (auto _ : state) {
        EKasa::EscAttributesLoader loader(bill);
        auto receipt = loader.load();
        benchmark::DoNotOptimize(receipt);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bill.size()));
    state.counters["bill_bytes"] = static_cast<double>(bill.size());
}

void plainByteScanOfTheSameText(benchmark::State& state) {
    plainByteScan(state, hundredItemBill());
}

}  // namespace

BENCHMARK(readHundredItemReceipt);
BENCHMARK(plainByteScanOfTheSameText);
