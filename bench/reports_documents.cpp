// Answer documents from values already read from the device: the status document (ESC '!' 's')
// and the bill-result document (ESC '!' 'I') of a cash receipt, and as reference the info-file
// text of the same snapshot (ESC 'I').

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "model/be/FullInfo.h"
#include "reports/text/StatusJson.h"

using tolmar::pn8100::be::FullInfo;

namespace {

// Fixed device values; nothing is read from a device.
class FixedStatus : public QorvStatusSource {
public:
    std::vector<std::string> chduInfo() override {
        return {"CHDU", "2.3", "00000012345", "", "", "1048576", "524288", "", "", "", ""};
    }
    std::string certificateExpiry() override { return "31122029"; }
    bool printerReady() override { return true; }
    std::string serialNumber() override { return "8880001234"; }
    std::string lastReceipt() override { return "00000012345"; }
    int32_t offlineCount() override { return 3; }
};

FullInfo cashReceipt() {
    setenv("TZ", "Europe/Bratislava", 1);
    tzset();
    FullInfo info;
    info.receiptNumber = "00000012345";
    info.monthNumber = "12345";
    info.receiptId = "O-7B5E2F0A1C3D4E5F6A7B8C9D0E1F2A3B";
    info.okp = "AB12CD34-EF56AB78-CD90EF12-AB34CD56-EF78AB90";
    info.receiptKind = "PD";
    info.grossRate1 = 10.00;
    info.grossRate2 = 2.50;
    info.grossRate3 = 1.20;
    info.vatAmount1 = 1.67;
    info.vatAmount2 = 0.23;
    info.roundingPlus = 0.01;
    return info;
}

void BM_StatusDocument(benchmark::State& state) {
    FixedStatus status;
    for (auto _ : state)
        benchmark::DoNotOptimize(buildQorvStatusJson(status));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StatusDocument);

void BM_BillResultDocument(benchmark::State& state) {
    const FullInfo info = cashReceipt();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildBillResultJson(info, {20, 10, 0}));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BillResultDocument);

// Reference: the plain-text answer of the same snapshot.
void BM_InfoText(benchmark::State& state) {
    const FullInfo info = cashReceipt();
    for (auto _ : state)
        benchmark::DoNotOptimize(info.toText());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfoText);

}  // namespace
