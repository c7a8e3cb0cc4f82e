// A 20-item sale dropped into the input folder, through the model's worker (readiness probe, parse,
// registration in the module, sale stored, snapshot, "info.txt", sale updated) up to its info
// callback: bills per second (wall time, the sales database's fsync and the loader's wait before it
// reads a file included) and the program's CPU time per bill (all its threads; the module is another
// process). References: the same 20-item receipt handed to Qorv::InputProcessor directly, and the
// CPU the process spends over 100 ms of waiting with no bill (loop and folder listener). The bill's
// durable receipt record alone (write with fsync, its two marks, then removal), its share of the bill.
// synchronizeDatabase over 1,000 pending sales, each a receipt the module holds, beside reading the
// same pending rows alone and beside the same 1,000 module questions sent alone through the adapter.
// The simulated module runs as its own process without delay.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "bench/ModelBenchSetup.h"
#include "db/Database.h"
#include "db/ResultSet.h"
#include "db/SummaryService.h"
#include "ekasa/EscAttributesLoader.h"
#include "model/InputFileRecord.h"
#include "model/ReceiptRecord.h"
#include "model/ReceiptRun.h"

namespace {

using namespace modelbench;

constexpr int kItems = 20;
constexpr int kPendingSales = 1000;

std::string twentyItemBill() {
    std::string bill = "\x1B" "b";
    for (int i = 0; i < kItems; ++i)
        bill += "^DPolozka " + std::to_string(i) + "^k^Q2^k^J1.25^k\x1B" "1NNN 2.50\r\n";
    return bill + "\x1Bk50.00\r\n\x1B" "e";
}

// The process CPU time and wall time of a stretch, summed over the stretches of a run.
struct Meter {
    void start() {
        cpuStart = processCpuSeconds();
        wallStart = std::chrono::steady_clock::now();
    }
    void stop() {
        cpu += processCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    }
    void report(benchmark::State& state, const std::string& what, double perIteration = 1) {
        const double count = static_cast<double>(state.iterations()) * perIteration;
        state.counters[what + "/s"] = count / wall;
        state.counters["cpu_us/" + what] = cpu * 1e6 / count;
    }
    double cpuStart = 0;
    std::chrono::steady_clock::time_point wallStart;
    double cpu = 0;
    double wall = 0;
};

struct Sales {
    Sales() {
        setup().model->openSalesDatabase();
        database = setup().model->salesDatabase();
        path = setup().folder + "/Sales/sales.db";
    }

    std::shared_ptr<SummaryService> database;
    std::string path;
};

Sales& sales() {
    static Sales shared;
    return shared;
}

std::unique_ptr<EKasa::Receipt> loadReceipt() {
    return EKasa::EscAttributesLoader(twentyItemBill()).load();
}

void BM_TwentyItemBillFromTheFolder(benchmark::State& state) {
    Setup& s = setup();
    Sales& stored = sales();
    const std::string bill = twentyItemBill();
    Meter meter;
    meter.start();
    for (auto _ : state) {
        const int before = s.callbacks.load();
        s.dropBill(bill);
        if (!s.loop.processUntil([&] { return s.callbacks.load() > before && s.model->workerDone(); },
                                 std::chrono::seconds(10)))
            state.SkipWithError("bill not processed");
    }
    meter.stop();
    meter.report(state, "bill");
    // the last bill's sale is final with its 20 items, and its info file is written
    Database database(stored.path);
    ResultSet last = database.query(
        "SELECT errCode, (SELECT COUNT(*) FROM Item WHERE receiptId = Receipt.id) AS items FROM Receipt "
        "ORDER BY id DESC LIMIT 1");
    if (!last.isValid() || last.get<int>("errCode") != 1 || last.get<int>("items") != kItems ||
        !std::filesystem::exists(s.folder + "/info.txt"))
        state.SkipWithError("the sale was not updated or info.txt is missing");
}

// The receipt's frames made and sent by its run, as a bill sends them (its record's write and marks
// left out: the benchmark below measures those).
void BM_TwentyItemReceiptThroughTheRun(benchmark::State& state) {
    setup();
    const std::unique_ptr<EKasa::Receipt> receipt = loadReceipt();
    tolmar::pn8100::bll::ReceiptRunGate gate;
    tolmar::pn8100::bll::ReceiptRun::Steps steps;
    steps.record = [](int64_t) {};
    steps.beforeClosing = [] {};
    steps.markCancel = [] { return true; };
    steps.closing = [] { return false; };
    steps.markRefused = [] { return true; };
    Meter meter;
    meter.start();
    for (auto _ : state) {
        Qorv::InputProcessor processor(&Qorv::Wrapper::instance(), 40);
        std::vector<Qorv::ReceiptFrame> frames = processor.frames(*receipt, "", "");
        tolmar::pn8100::bll::ReceiptRun run(gate);
        run.send(Qorv::Wrapper::instance(), frames, steps);
    }
    meter.stop();
    meter.report(state, "receipt");
}

// The durable record the model writes before each receipt's first frame and removes when its bill is
// finished (written, fsynced with its folder, renamed, its marks before the closing and after its
// answer appended and made durable, then removed), in the program folder: its share of the 20-item
// bill above.
void BM_ReceiptRecordWriteAndRemove(benchmark::State& state) {
    Setup& s = setup();
    tolmar::pn8100::bll::ReceiptRecord record(s.folder + "/receipt_in_progress.bench");
    tolmar::pn8100::bll::ReceiptInProgress receipt;
    receipt.path = s.folder + "/in/bill.txt";
    receipt.saleId = 1234;
    receipt.lastNumber = 202612000123;
    receipt.marksClosing = true;
    Meter meter;
    meter.start();
    for (auto _ : state) {
        if (!record.write(receipt) || !record.markClosingSent(receipt.saleId) ||
            !record.markClosingAnswered(receipt.saleId))
            state.SkipWithError("the record was not written or marked");
        record.remove();
    }
    meter.stop();
    meter.report(state, "record");
}

// The same process with no bill: the main loop waiting as above and the folder listener polling,
// 100 ms per iteration; what the program spends while it only waits for a bill.
void BM_IdleWaitingFor100ms(benchmark::State& state) {
    Setup& s = setup();
    Meter meter;
    meter.start();
    for (auto _ : state) s.loop.processUntil([] { return false; }, std::chrono::milliseconds(100));
    meter.stop();
    meter.report(state, "wait");
}

// kPendingSales receipts registered in the module, and one stored sale for each with its number.
struct PendingSales {
    PendingSales() {
        Setup& s = setup();
        Sales& stored = sales();
        const std::unique_ptr<EKasa::Receipt> receipt = loadReceipt();
        const long first = std::stol(s.model->refreshInfo(true).receiptNumber) + 1;
        for (int i = 0; i < kPendingSales; ++i) {
            Qorv::InputProcessor processor(&Qorv::Wrapper::instance(), 40);
            processor.process(*receipt, "", "");
        }
        const long last = std::stol(s.model->refreshInfo(true).receiptNumber);
        ready = last - first + 1 == kPendingSales;

        Database database(stored.path);
        database.exec("DELETE FROM Item");
        database.exec("DELETE FROM Tender");
        database.exec("DELETE FROM Receipt");
        SaleRecord record;
        record.type = 'b';
        record.amount = 50;
        record.tenders.push_back({1, 50});
        for (int i = 0; i < kItems; ++i) {
            SaleItem item;
            item.name = "Polozka " + std::to_string(i);
            item.amount = 2.50;
            item.quantity = 2;
            item.vat = 20;
            record.items.push_back(item);
        }
        const std::string chduId = s.model->getFmInfo().serialNumber;
        for (int i = 0; i < kPendingSales; ++i) stored.database->insertSale(chduId.c_str(), record);
        database.exec("UPDATE Receipt SET uniqueNumber = printf('%011d', id - (SELECT MIN(id) FROM Receipt) + " +
                      std::to_string(first) + ")");
    }

    void makePending() const {
        Database database(sales().path);
        database.exec("UPDATE Receipt SET errCode = -999, uid = NULL, okp = 'OKP'");
    }

    int synchronised() const {
        Database database(sales().path);
        ResultSet count = database.query(
            "SELECT COUNT(DISTINCT uid) AS n FROM Receipt WHERE errCode = 1 AND uid IS NOT NULL");
        return count.isValid() ? count.get<int>("n") : 0;
    }

    bool ready = false;
};

PendingSales& pendingSales() {
    static PendingSales shared;
    return shared;
}

void BM_SynchronizeOverPendingSales(benchmark::State& state) {
    Setup& s = setup();
    PendingSales& pending = pendingSales();
    if (!pending.ready) state.SkipWithError("the module does not hold the receipts");
    Meter meter;
    for (auto _ : state) {
        state.PauseTiming();
        pending.makePending();
        state.ResumeTiming();
        meter.start();
        s.model->synchronizeDatabase();
        meter.stop();
    }
    meter.report(state, "sale", kPendingSales);
    state.counters["rows"] = kPendingSales;
    if (pending.synchronised() != kPendingSales) state.SkipWithError("not every pending sale was made final");
}

void BM_ReadPendingSalesAlone(benchmark::State& state) {
    PendingSales& pending = pendingSales();
    pending.makePending();
    Sales& stored = sales();
    Meter meter;
    meter.start();
    for (auto _ : state) {
        const std::vector<StoredSale> rows = stored.database->salesSinceLastSummary();
        if (rows.size() != static_cast<std::size_t>(kPendingSales)) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    meter.stop();
    meter.report(state, "sale", kPendingSales);
    state.counters["rows"] = kPendingSales;
}

void BM_ModuleQuestionsAlone(benchmark::State& state) {
    PendingSales& pending = pendingSales();
    pending.makePending();
    const std::vector<StoredSale> rows = sales().database->salesSinceLastSummary();
    Qorv::Wrapper& wrapper = Qorv::Wrapper::instance();
    Meter meter;
    meter.start();
    for (auto _ : state) {
        for (const StoredSale& row : rows) {
            std::string number = row.uniqueNumber;
            benchmark::DoNotOptimize(wrapper.getParagonIDs(number));
            benchmark::DoNotOptimize(wrapper.readVar212());
        }
    }
    meter.stop();
    meter.report(state, "sale", kPendingSales);
    state.counters["rows"] = static_cast<double>(rows.size());
}

BENCHMARK(BM_TwentyItemBillFromTheFolder)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IdleWaitingFor100ms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyItemReceiptThroughTheRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiptRecordWriteAndRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynchronizeOverPendingSales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPendingSalesAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModuleQuestionsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
