// Sales database speed: a 20-item sale with two tenders stored in its own transaction, the
// summary kinds (with the per-receipt look-ups) over a file of 100,000 stored sales, and the
// opening of a file of 1,000,000 confirmed sales.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/SalesFile.h"
#include "db/SummaryService.h"
#include "platform/Clock.h"

namespace {

using namespace bench;

void BM_StoreSale(benchmark::State& state) {
    setZone();
    TempFolder folder;
    // Declared after the folder, so it is destroyed first and the database is closed before the
    // folder object goes. The file starts empty and grows by one sale per iteration.
    SummaryService service(folder.file("sales.db").c_str());
    const SaleRecord sale = makeSale();
    for (auto _ : state)
        benchmark::DoNotOptimize(service.insertSale("CHDU-1", sale));
    state.SetItemsProcessed(state.iterations());
}
// UseRealTime counts wall time, because a commit spends much of its time waiting for the disk,
// which CPU time leaves out.
BENCHMARK(BM_StoreSale)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model's round for one receipt: newest unconfirmed sale, store, then the correction.
void BM_StoreAndConfirmSaleOnFullFile(benchmark::State& state) {
    SalesFile& file = salesFile();
    TempFolder folder;
    // The sales go into a private copy. Inserting into the shared file would change the row counts
    // that the summary benchmarks read.
    std::filesystem::copy_file(file.path, folder.file("sales.db"));
    SummaryService service(folder.file("sales.db").c_str());
    const SaleRecord sale = makeSale();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.lastUnconfirmedSaleId());
        int id = service.insertSale("CHDU-1", sale);
        SaleUpdate update;
        update.id = id;
        // Different in each iteration: the first is "O-2000000001". The sum is an int, so n may
        // reach 147483647 before it overflows.
        update.uid = "O-" + std::to_string(2000000000 + ++n);
        // The suffix stays between 100 and 999, which keeps the number at 11 characters: n = 1
        // gives "20240601101" and n = 900 gives "20240601100". The numbers therefore repeat after
        // 900 iterations, while the uid does not.
        update.uniqueNumber = "20240601" + std::to_string(100 + n % 900);
        update.errCode = 1;
        update.amount = sale.amount;
        service.updateSale(update);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAndConfirmSaleOnFullFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shared body of the summary benchmarks: it reads one kind of summary repeatedly from the shared
// file and reports how many receipts the last reading counted. The file must hold the same rows
// before every iteration, so the daily kind is undone after each reading.
void runSummary(benchmark::State& state, int kind, const Interval& interval) {
    SalesFile& file = salesFile();
    platform::FixedClock clock(file.now);
    SaleRepository repository(file.path);
    std::size_t receipts = 0;
    for (auto _ : state) {
        SaleSummary summary = repository.readSaleSummary("CHDU-1", kind, interval);
        // Starts again from zero, so the counter shows one summary's receipts and not a total that
        // grows with the iterations.
        receipts = 0;
        for (const auto& [letter, activity] : summary.activities)
            receipts += activity.count;
        if (kind == SummaryKind::Daily) {
            state.PauseTiming();  // open the day again
            Database db(file.path);
            // Receipts with a summaryId above days - 1 go back to 0, the open state, and the
            // DailySummary rows above that id are removed. Otherwise the next iteration would not
            // have the same day to close.
            db.exec("UPDATE Receipt SET summaryId = 0 WHERE summaryId > " + std::to_string(days - 1) +
                    "; DELETE FROM DailySummary WHERE id > " + std::to_string(days - 1));
            state.ResumeTiming();
        }
    }
    state.counters["receipts"] = static_cast<double>(receipts);
}

int64_t localMidnight(int year, int month, int day) {
    // struct tm counts years from 1900 and months from 0, so 6 May 2024 becomes 124, 4, 6.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // With -1 mktime works out itself whether summer time applies. A fixed 0 would give 01:00
    // instead of midnight for a May date in a zone with summer time.
    t.tm_isdst = -1;
    return mktime(&t);
}

void BM_SummaryDaily(benchmark::State& state) { runSummary(state, SummaryKind::Daily, Interval()); }
void BM_SummaryIntermediate(benchmark::State& state) { runSummary(state, SummaryKind::Intermediate, Interval()); }
void BM_SummaryMonthly(benchmark::State& state) { runSummary(state, SummaryKind::Monthly, Interval()); }

void BM_SummaryIntervalWeek(benchmark::State& state) {
    Interval week;
    week.flags = Interval::ByDates;
    week.fromTime = localMidnight(2024, 5, 6);
    // The midnight at which Sunday 12 May begins; fromTime is Monday 6 May.
    week.toTime = localMidnight(2024, 5, 12);
    runSummary(state, SummaryKind::Interval, week);
}

void BM_SummaryIntervalMonthOf(benchmark::State& state) {
    Interval month;
    month.flags = Interval::ByMonth;
    // A day inside April, not its first; toTime keeps its default.
    month.fromTime = localMidnight(2024, 4, 10);
    runSummary(state, SummaryKind::Interval, month);
}

void BM_SummaryIntervalNumbers(benchmark::State& state) {
    Interval numbers;
    numbers.flags = Interval::ByNumbers;
    // Both bounds have 11 digits, so they order the same way as text and as numbers. They span
    // 5000 numbers.
    numbers.numberFrom = "20240500001";
    numbers.numberTo = "20240505000";
    runSummary(state, SummaryKind::Interval, numbers);
}

void BM_SummaryIntervalAll(benchmark::State& state) { runSummary(state, SummaryKind::Interval, Interval()); }

void BM_SalesSinceLastSummary(benchmark::State& state) {
    SalesFile& file = salesFile();
    SaleRepository repository(file.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(repository.salesSinceLastSummary());
}

// 1,000,000 confirmed sales with their unique numbers (receipts only: the opening reads no item),
// plus 10 old ones without a number, made once.
struct LargeSalesFile {
    // Must stay before path, whose initializer uses it: members are initialized in order of
    // declaration.
    TempFolder folder;
    std::string path = folder.file("sales.db");
    LargeSalesFile() {
        setZone();
        { SaleRepository create(path); }
        Database db(path);
        // One transaction for all the inserts. Without it SQLite would commit each of the million
        // rows separately.
        TransactionGuard guard(db);
        Statement receipt(db,
                          "INSERT INTO Receipt(chduId,summaryId,date,number,uniqueNumber,transactionId,amount,type,"
                          "isParagon,errCode) VALUES('CHDU-1',1,'2024-05-01 10:00:00',?,?,?,12.5,'b',0,1)");
        // The numbers run from "20241000001" to "20242000000", all distinct and 11 digits long.
        // The statement is prepared once and reset after each row for the next binding.
        for (int n = 1; n <= 1000000; ++n)
            receipt.bind(n, "2024" + std::to_string(1000000 + n), "TX-" + std::to_string(n)).execute().reset();
        // Matches ids 100000, 200000 and so on up to 1000000. With errCode 1, an empty number and
        // no transaction id, these rows meet the condition of the fix measured below.
        db.exec("UPDATE Receipt SET uniqueNumber = '', transactionId = NULL WHERE id % 100000 = 0");
        guard.commit();
    }
};

LargeSalesFile& largeSalesFile() {
    static LargeSalesFile file;
    return file;
}

// Opening: schema, migrations, indexes and the unique-number fix of old sales.
void BM_OpenLargeSalesFile(benchmark::State& state) {
    // The first call builds the million rows, so it stays outside the timed loop.
    LargeSalesFile& file = largeSalesFile();
    for (auto _ : state) {
        SaleRepository repository(file.path);
        benchmark::DoNotOptimize(&repository);
    }
}
BENCHMARK(BM_OpenLargeSalesFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the unique-number fix as it ran before at each opening, a scan of every receipt.
void BM_UniqueNumberFixScanningEverySale(benchmark::State& state) {
    // NOT INDEXED forbids SQLite an index, which forces the full scan. A row the update changes no
    // longer has an empty number, so later iterations find nothing to change and measure the scan
    // alone.
    LargeSalesFile& file = largeSalesFile();
    Database db(file.path);
    for (auto _ : state)
        db.exec("UPDATE Receipt NOT INDEXED set uniqueNumber='20210100000' WHERE (IFNULL(transactionId,'') = '') AND "
                "(IFNULL(uniqueNumber,'') = '') AND (errCode = 1)");
}
BENCHMARK(BM_UniqueNumberFixScanningEverySale)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without UseRealTime, CPU time decides the number of iterations here.
BENCHMARK(BM_SummaryDaily)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntermediate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryMonthly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalMonthOf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesSinceLastSummary)->Unit(benchmark::kMillisecond);

}  // namespace
