// Resident memory of the fmsim program (the demo's PPEKK) while it registers receipts over loopback:
// VmRSS and VmHWM from /proc/<pid>/status at start, after 1,000 and after 100,000 receipts, with its
// default bounds (last 10,000 frames, 1,000 documents). One receipt is nine frames: open, transaction
// id, three items, card and cash tenders, close, and the "B41" question; the client reconnects every
// 1,000 receipts.

#include "tests/fmsim/Program.h"
#include "tests/fmsim/RawClient.h"
#include "tools/fmsim/FmSim.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kReceipt = {
    fmsim::buildFrame(1, 0x20, {"1", "0", "0", "0", "0", "0"}),
    fmsim::buildFrame(1, 0xAE, {"POS-000123"}),
    fmsim::buildFrame(1, 0x24, {"1", "Rohlik tukovy 40g", "0.45", "B", "3.000", "0.15", "ks "}),
    fmsim::buildFrame(1, 0x24, {"2", "Mlieko polotucne 1l", "1.09", "B", "1.000", "1.09", "ks "}),
    fmsim::buildFrame(1, 0x24, {"3", "Kava mleta 250g", "4.99", "A", "1.000", "4.99", "ks "}),
    fmsim::buildFrame(1, 0x30, {"4", "1", "2.00", "0", "0", "Karta     "}),
    fmsim::buildFrame(1, 0x30, {"5", "16", "4.53", "0", "0", "Hotovost  "}),
    fmsim::buildFrame(1, 0x22, {"1", "0"}),
};
const std::string kQuestion = fmsim::buildFrame(1, 0x92, {"B41"});

bool registerReceipt(fmsim::test::RawClient& client)
{
    for (const std::string& frame : kReceipt) {
        client.send(frame);
        if (client.read(1) != "\x06")
            return false;
    }
    client.send(kQuestion);
    bool ok = false;
    client.readAnswer(ok);
    return ok;
}

void BM_FmsimMemoryAfterReceipts(benchmark::State& state)
{
    for (auto _ : state) {
        fmsim::test::Program program(FMSIM_PROGRAM);
        const auto port = static_cast<std::uint16_t>(std::stoi(program.line()));
        const std::string pid = std::to_string(program.pid());
        auto client = std::make_unique<fmsim::test::RawClient>(port);
        if (!registerReceipt(*client)) {
            state.SkipWithError("receipt failed");
            return;
        }
        state.counters["rss_start_kB"] = fmsim::test::statusKb(pid, "VmRSS:");
        for (int n = 2; n <= 100000; ++n) {
            if (n % 1000 == 1)
                client = std::make_unique<fmsim::test::RawClient>(port);
            if (!registerReceipt(*client)) {
                state.SkipWithError("receipt failed");
                return;
            }
            if (n == 1000) {
                state.counters["rss_1k_kB"] = fmsim::test::statusKb(pid, "VmRSS:");
                state.counters["hwm_1k_kB"] = fmsim::test::statusKb(pid, "VmHWM:");
            }
        }
        state.counters["rss_100k_kB"] = fmsim::test::statusKb(pid, "VmRSS:");
        state.counters["hwm_100k_kB"] = fmsim::test::statusKb(pid, "VmHWM:");
        state.counters["receipts"] = 100000;
    }
}

}  // namespace

BENCHMARK(BM_FmsimMemoryAfterReceipts)->Iterations(1)->Unit(benchmark::kSecond);
