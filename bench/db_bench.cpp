// Sales database speed: a 20-item sale with two tenders stored in its own transaction, and the
// summary kinds (with the per-receipt look-ups) over a file of 100,000 stored sales.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "db/Database.h"
#include "db/DateText.h"
#include "db/SaleRepository.h"
#include "db/Statement.h"
#include "db/SummaryService.h"
#include "db/TransactionGuard.h"
#include "platform/Clock.h"

namespace {

constexpr int salesPerDay = 1000;
constexpr int days = 100;
constexpr int itemsPerSale = 20;

// The sequence codes of one sale: plain items at three rates, special regimes and negatives.
const char* const itemCodes[itemsPerSale] = {"1NNN", "1NNN", "2NNN", "1NNN", "3NNN", "1NNN", "3NNP", "2NNN",
                                             "1NNN", "4BNN", "1NNN", "3NNK", "1NNN", "2NNN", "8ANN", "1NNN",
                                             "4ANN", "1NNN", "3NNN", "1NNN"};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrdb-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

SaleRecord makeSale() {
    SaleRecord sale;
    sale.type = 'b';
    for (int i = 0; i < itemsPerSale; ++i) {
        SaleItem item;
        item.setEscSeq(itemCodes[i]);
        item.amount = 1.25 + i;
        item.vat = itemCodes[i][0] == '2' ? 10 : itemCodes[i][0] == '3' ? 0 : 20;
        item.name = "Tovar " + std::to_string(i);
        item.mj = "ks";
        item.quantity = 1 + i % 3;
        sale.amount += item.amount;
        sale.items.push_back(item);
    }
    sale.tenders = {{1, sale.amount - 10}, {3, 10}};
    return sale;
}

void setZone() {
    setenv("TZ", "Europe/Bratislava", 1);
    tzset();
}

// 100,000 confirmed sales, 1,000 a day over 100 days up to 2024-06-15; every day but the last
// is closed. Written the way insertSale and updateSale leave them, in one transaction.
struct SalesFile {
    TempFolder folder;
    std::string path = folder.file("sales.db");
    std::time_t now = 0;
    std::string lastDayFrom;

    SalesFile() {
        setZone();
        { SaleRepository create(path); }
        Database db(path);
        TransactionGuard guard(db);
        Statement receipt(db,
                          "INSERT INTO Receipt(id,chduId,summaryId,date,number,uniqueNumber,uid,okp,transactionId,amount,"
                          "rnd,type,isParagon,errCode) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        Statement tender(db, "INSERT INTO Tender(receiptId,tag,value) VALUES(?,?,?)");
        Statement item(db,
                       "INSERT INTO Item(receiptId,escSeq,amount,vat,name,mj,quantity,negativeTypeId,specialRegId) "
                       "VALUES(?,?,?,?,?,?,?,?,?)");
        const SaleRecord sale = makeSale();
        std::tm first{};
        first.tm_year = 2024 - 1900;
        first.tm_mon = 2;
        first.tm_mday = 8;
        first.tm_hour = 8;
        first.tm_isdst = -1;
        std::time_t start = mktime(&first);
        int id = 0;
        int monthCounter = 0;
        int lastMonth = -1;
        for (int day = 0; day < days; ++day) {
            for (int n = 0; n < salesPerDay; ++n) {
                ++id;
                std::time_t at = start + day * 86400 + n * 43;  // 08:00 to about 20:00
                std::tm local{};
                localtime_r(&at, &local);
                if (local.tm_mon != lastMonth) {
                    lastMonth = local.tm_mon;
                    monthCounter = 0;
                }
                const std::string date = formatDateTime(local);
                const std::string uniqueNumber = makeUniqueNumber(local, ++monthCounter);
                if (day == days - 1 && n == 0)
                    lastDayFrom = date;
                char type = id % 200 == 0 ? 'v' : id % 100 == 0 ? 'N' : id % 50 == 0 ? 'B' : 'b';
                receipt
                    .bind(int64_t{id}, "CHDU-1", day == days - 1 ? 0 : day + 1, date, monthCounter,
                          uniqueNumber, "O-" + std::to_string(1000000000 + id), "OKP-" + std::to_string(id),
                          "TX-" + std::to_string(id), sale.amount, 0.0, type, false, 1)
                    .execute()
                    .reset();
                for (const SaleTender& t : sale.tenders)
                    tender.bind(int64_t{id}, t.tag, t.value).execute().reset();
                for (const SaleItem& entry : sale.items) {
                    char c0 = entry.escSeq[0];
                    SqlValue negative = c0 == '8' ? SqlValue{int64_t{5}}
                                        : c0 == '4' ? SqlValue{int64_t{entry.escSeq[1] - 'A' + 1}}
                                                    : SqlValue{};
                    SqlValue regulation = c0 != '3' ? SqlValue{}
                                          : entry.escSeq[3] == 'P' ? SqlValue{int64_t{2}}
                                          : entry.escSeq[3] == 'K' ? SqlValue{int64_t{3}}
                                                                   : SqlValue{int64_t{1}};
                    item.bind(int64_t{id}, entry.escSeq, entry.amount, entry.vat, entry.name, entry.mj,
                              entry.quantity, negative, regulation)
                        .execute()
                        .reset();
                }
            }
            db.exec("INSERT INTO DailySummary(id,date) VALUES(" + std::to_string(day + 1) + ",'2024-01-01 00:00:00')");
        }
        guard.commit();
        now = start + (days - 1) * 86400 + 11 * 3600;  // 2024-06-15 19:00
    }
};

SalesFile& salesFile() {
    static SalesFile file;
    return file;
}

void BM_StoreSale(benchmark::State& state) {
    setZone();
    TempFolder folder;
    SummaryService service(folder.file("sales.db").c_str());
    const SaleRecord sale = makeSale();
    for (auto _ : state)
        benchmark::DoNotOptimize(service.insertSale("CHDU-1", sale));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreSale)->Unit(benchmark::kMillisecond)->UseRealTime();

// The model's round for one receipt: newest unconfirmed sale, store, then the correction.
void BM_StoreAndConfirmSaleOnFullFile(benchmark::State& state) {
    SalesFile& file = salesFile();
    TempFolder folder;
    std::filesystem::copy_file(file.path, folder.file("sales.db"));
    SummaryService service(folder.file("sales.db").c_str());
    const SaleRecord sale = makeSale();
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.lastUnconfirmedSaleId());
        int id = service.insertSale("CHDU-1", sale);
        SaleUpdate update;
        update.id = id;
        update.uid = "O-" + std::to_string(2000000000 + ++n);
        update.uniqueNumber = "20240601" + std::to_string(100 + n % 900);
        update.errCode = 1;
        update.amount = sale.amount;
        service.updateSale(update);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAndConfirmSaleOnFullFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void runSummary(benchmark::State& state, int kind, const Interval& interval) {
    SalesFile& file = salesFile();
    platform::FixedClock clock(file.now);
    SaleRepository repository(file.path);
    std::size_t receipts = 0;
    for (auto _ : state) {
        SaleSummary summary = repository.readSaleSummary("CHDU-1", kind, interval);
        receipts = 0;
        for (const auto& [letter, activity] : summary.activities)
            receipts += activity.count;
        if (kind == SummaryKind::Daily) {
            state.PauseTiming();  // open the day again
            Database db(file.path);
            db.exec("UPDATE Receipt SET summaryId = 0 WHERE summaryId > " + std::to_string(days - 1) +
                    "; DELETE FROM DailySummary WHERE id > " + std::to_string(days - 1));
            state.ResumeTiming();
        }
    }
    state.counters["receipts"] = static_cast<double>(receipts);
}

int64_t localMidnight(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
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
    week.toTime = localMidnight(2024, 5, 12);
    runSummary(state, SummaryKind::Interval, week);
}

void BM_SummaryIntervalMonthOf(benchmark::State& state) {
    Interval month;
    month.flags = Interval::ByMonth;
    month.fromTime = localMidnight(2024, 4, 10);
    runSummary(state, SummaryKind::Interval, month);
}

void BM_SummaryIntervalNumbers(benchmark::State& state) {
    Interval numbers;
    numbers.flags = Interval::ByNumbers;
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

BENCHMARK(BM_SummaryDaily)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntermediate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryMonthly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalWeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalMonthOf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SummaryIntervalAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SalesSinceLastSummary)->Unit(benchmark::kMillisecond);

}  // namespace
