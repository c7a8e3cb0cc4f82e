/*
 * Fills a temporary database with the same sale over and over, varying its time, numbers and type,
 * so that every run reads the same data. salesFile builds it on the first call and keeps it until
 * the program exits, when the folder is deleted with it. The constructor sets the process time
 * zone first, because the dates and month counters come from local time.
 */
#pragma once
// A sales file of 100,000 confirmed sales for the benchmarks that read the sales database, and
// the 20-item sale they are made of.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "db/Database.h"
#include "db/DateText.h"
#include "db/SaleRepository.h"
#include "db/Statement.h"
#include "db/TransactionGuard.h"

namespace bench {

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
        // mkdtemp replaces the X's in the string itself, so `pattern` holds the real path
        // afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error code form does not throw on a failed delete, which would end the program from
        // a destructor.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline SaleRecord makeSale() {
    SaleRecord sale;
    sale.type = 'b';
    for (int i = 0; i < itemsPerSale; ++i) {
        SaleItem item;
        item.setEscSeq(itemCodes[i]);
        item.amount = 1.25 + i;
        // The first character of the code picks the rate: '2' gives 10, '3' gives 0 and the others
        // 20.
        item.vat = itemCodes[i][0] == '2' ? 10 : itemCodes[i][0] == '3' ? 0 : 20;
        item.name = "Tovar " + std::to_string(i);
        item.mj = "ks";
        item.quantity = 1 + i % 3;
        sale.amount += item.amount;
        sale.items.push_back(item);
    }
    // The items run from 1.25 to 20.25 and add up to 215, so the tenders are 205 and 10.
    sale.tenders = {{1, sale.amount - 10}, {3, 10}};
    return sale;
}

inline void setZone() {
    setenv("TZ", "Europe/Bratislava", 1);
    // localtime_r need not read TZ again by itself, so the change is applied here.
    tzset();
}

// 100,000 confirmed sales, 1,000 a day over 100 days up to 2024-06-15; every day but the last
// is closed. Written the way insertSale and updateSale leave them, in one transaction.
struct SalesFile {
    // Declared before `path`, which is built from it.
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
        // One sale serves for all receipts: 100,000 receipts, 200,000 tenders and 2,000,000 items.
        const SaleRecord sale = makeSale();
        std::tm first{};
        first.tm_year = 2024 - 1900;
        first.tm_mon = 2;
        first.tm_mday = 8;
        first.tm_hour = 8;
        // Lets mktime find out whether summer time applies.
        first.tm_isdst = -1;
        std::time_t start = mktime(&first);
        int id = 0;
        int monthCounter = 0;
        int lastMonth = -1;
        for (int day = 0; day < days; ++day) {
            for (int n = 0; n < salesPerDay; ++n) {
                ++id;
                // Days are steps of 86,400 seconds, so once summer time starts on 31 March the
                // local times move an hour later. The last sale of a day comes 42,957 seconds
                // after its first, so a day never runs past midnight.
                std::time_t at = start + day * 86400 + n * 43;  // 08:00 to about 20:00
                std::tm local{};
                localtime_r(&at, &local);
                // The receipt number starts again at 1 each month; March, from the 8th, reaches
                // 24,000.
                if (local.tm_mon != lastMonth) {
                    lastMonth = local.tm_mon;
                    monthCounter = 0;
                }
                const std::string date = formatDateTime(local);
                // Raises the counter before the receipt is bound below, so both use the same
                // number.
                const std::string uniqueNumber = makeUniqueNumber(local, ++monthCounter);
                if (day == days - 1 && n == 0)
                    lastDayFrom = date;
                // The largest divisor is tested first, since 200 also divides by 100 and 50. Of
                // 200 receipts, one is 'v', one 'N', two 'B' and 196 'b'.
                char type = id % 200 == 0 ? 'v' : id % 100 == 0 ? 'N' : id % 50 == 0 ? 'B' : 'b';
                // The last day's receipts get summary 0, the others their day number from 1. The
                // reset makes the prepared statement ready for the next row.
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
                    // "8ANN" gives 5, "4ANN" 1 and "4BNN" 2; other codes leave the value empty.
                    SqlValue negative = c0 == '8' ? SqlValue{int64_t{5}}
                                        : c0 == '4' ? SqlValue{int64_t{entry.escSeq[1] - 'A' + 1}}
                                                    : SqlValue{};
                    // Only codes starting with '3' get a value: "3NNP" 2, "3NNK" 3 and "3NNN" 1.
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
        // Eleven hours after the last day's first sale, so its sales from n = 921 on lie later
        // than `now`.
        now = start + (days - 1) * 86400 + 11 * 3600;  // 2024-06-15 19:00
    }
};

inline SalesFile& salesFile() {
    static SalesFile file;
    return file;
}

}  // namespace bench
