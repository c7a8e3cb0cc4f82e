// Receipts per second: one 20-item cash receipt through Qorv::InputProcessor (executor, variable
// reads, payment-name cache, lock), and the same frames sent through the library's exports; the
// frames each receipt sends; and the same receipt whose closing or first item the module registers
// while its acknowledgement is lost with the link, with the time from that frame to the end of the
// receipt (reconnection, the module's state read, and going on or cancelling).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "adapter/InputProcessor.h"
#include "adapter/QorvErrors.h"
#include "adapter/Wrapper.h"
#include "config/AppConfig.h"
#include "ekasa/EscAttributesLoader.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"
#include "tools/fmsim/FmSim.h"

namespace {

struct Setup {
    Setup()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "adapter-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        simulator.start();
        std::ofstream(folder + "/qorvcfg.ini") << "[TCP]\nhost=" << simulator.address() << "\nlocalhost=0\n";
        platform::setProgramFolderForTests(folder);
        setenv("TZ", "Europe/Bratislava", 1);
        tzset();
        globalConfiguration().dphRates = {20, 10, 0, 0, 0};
        std::string bill = "\033b";
        for (int i = 0; i < 20; ++i)
            bill += "^DPolozka " + std::to_string(i) + "^k^Q2^k^J1.25^k\0331NNN 2.50\r\n";
        bill += "\033k50\r\n\033P1 50\r\n";
        EKasa::EscAttributesLoader loader(bill);
        receipt = loader.load();
        setLogginOn((folder + "/fmlog.txt").c_str());
    }

    ~Setup()
    {
        closeFM();
        simulator.stop();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::string folder;
    fmsim::Simulator simulator;
    std::unique_ptr<EKasa::Receipt> receipt;
};

Setup& setup()
{
    static Setup shared;
    return shared;
}

// Frames the module received per iteration, from a count taken before the loop.
void countFrames(benchmark::State& state, const fmsim::Simulator& simulator, std::size_t before)
{
    state.counters["frames/receipt"] = benchmark::Counter(static_cast<double>(simulator.frameCount() - before),
                                                          benchmark::Counter::kAvgIterations);
}

void BM_ReceiptThroughInputProcessor(benchmark::State& state)
{
    Setup& s = setup();
    Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
    // One receipt first: it reads the payment names that later ones find cached.
    Qorv::InputProcessor(&wrapper, 40).process(*s.receipt, "", "");
    const std::size_t before = s.simulator.frameCount();
    for (auto _ : state) {
        Qorv::InputProcessor processor(&wrapper, 40);
        processor.process(*s.receipt, "", "");
    }
    state.counters["receipts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    countFrames(state, s.simulator, before);
    s.simulator.clearFrames();
}

// Arg: the command byte whose acknowledgement is lost (0x22 closing: read back as registered and
// reported so; 0x24 the first item: the module cannot tell, so the receipt is cancelled).
void BM_ReceiptWithLostAcknowledgement(benchmark::State& state)
{
    Setup& s = setup();
    Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
    const auto command = static_cast<std::uint8_t>(state.range(0));
    Qorv::InputProcessor(&wrapper, 40).process(*s.receipt, "", "");
    double reconciling = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.simulator.clearFrames();
        s.simulator.dropAfterNext(command);
        state.ResumeTiming();
        try {
            Qorv::InputProcessor processor(&wrapper, 40);
            processor.process(*s.receipt, "", "");
        } catch (const Qorv::ReceiptCancelledError&) {
        }
        const auto ended = std::chrono::steady_clock::now();
        state.PauseTiming();
        for (const fmsim::Frame& frame : s.simulator.frames())
            if (frame.command == command) {
                reconciling += std::chrono::duration<double, std::milli>(ended - frame.received).count();
                break;
            }
        state.ResumeTiming();
    }
    state.counters["receipts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["lost-frame-to-end ms"] = benchmark::Counter(reconciling, benchmark::Counter::kAvgIterations);
    s.simulator.clearFaults();
    s.simulator.clearFrames();
}

void BM_SameRequestsThroughTheLibrary(benchmark::State& state)
{
    Setup& s = setup();
    Qorv::Wrapper::instance();  // same settings and library state as the adapter run
    closeFM();
    if (openFM(s.simulator.address().c_str()) != 0) {
        state.SkipWithError("openFM failed");
        return;
    }
    const std::size_t before = s.simulator.frameCount();
    for (auto _ : state) {
        bool ok = true;
        for (const char* code : {"151", "F11"}) {
            SkarnResultObject* result = createResultObject();
            ok = ok && getVariableResultObject(1, code, result) == 0;
            benchmark::DoNotOptimize(getResultObjectString(result));
            destroyResultObject(result);
        }
        ok = ok && setBCparm(1, 2, 1, 40, 2) == 0;
        ok = ok && paragonBegin(1, 0, 0, 1, 0, 0, 0) == 0;
        for (const auto& [item, text] : s.receipt->getItems())
            ok = ok && itemSale_str(1, 0, item.getName().c_str(), "2.50", "A", "2", "1.25", "") == 0;
        ok = ok && payment(1, 0, 16, 0.0, 0.0, 0.0, "Hotovost") == 0;
        ok = ok && paragonEnd(1, 0, 0) == 0;
        if (!ok) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.counters["receipts/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    countFrames(state, s.simulator, before);
    closeFM();
    s.simulator.clearFrames();
}

}  // namespace

BENCHMARK(BM_ReceiptThroughInputProcessor)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SameRequestsThroughTheLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ReceiptWithLostAcknowledgement)->Arg(0x22)->Arg(0x24)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
