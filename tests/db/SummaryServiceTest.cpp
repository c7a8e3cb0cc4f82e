/*
 * Tests SummaryService on a sales database file: argument checks, the insert, update and delete
 * path of a sale, and use from several threads. A sale is first inserted, which yields its id, and
 * is then completed by an update carrying that id. The threaded tests run this path many times
 * through storeSales and afterwards count rows in the file, so that a lost or half-written sale
 * shows up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DbTestSupport.h"
#include "db/SQLite3Error.h"
#include "db/SummaryService.h"

namespace {

class SummaryServiceTest : public SalesDbTest {
protected:
    void SetUp() override { service = std::make_unique<SummaryService>(dbPath.c_str()); }
    // Held by pointer because it is built in SetUp, when dbPath is ready. As a member of the
    // derived class it is destroyed before the base fixture.
    std::unique_ptr<SummaryService> service;
};

// Returns the message of std::invalid_argument, or "no error" if nothing was thrown, so a missing
// check shows up as a text mismatch. Other exception types pass through and fail the test.
std::string invalidArgumentOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

TEST_F(SummaryServiceTest, summaryNeedsAChduIdAndIgnoresWhichOne) {
    addReceipt("2024-03-01 10:00:00", "20240300001", 1, 'b', 4);
    for (const char* none : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(invalidArgumentOf([&] { service->readSaleSummary(none, SummaryKind::Daily, Interval()); }),
                  "CHDU ID is needed to read Sale Summary");
    // The refused calls asked for a Daily summary, so this confirms that they stored nothing.
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM DailySummary"), "0");
    SaleSummary one = service->readSaleSummary("A", SummaryKind::Intermediate, Interval());
    // The same receipt is counted again, which shows two things: the id does not select receipts,
    // and an Intermediate summary does not close the period.
    SaleSummary other = service->readSaleSummary("B", SummaryKind::Intermediate, Interval());
    EXPECT_EQ(one.activities.at('b').amount, 4);
    EXPECT_EQ(other.activities.at('b').amount, 4);
}

TEST_F(SummaryServiceTest, updateNeedsAValidId) {
    SaleRecord record;
    record.type = 'b';
    EXPECT_EQ(service->insertSale("C", record), 1);
    SaleUpdate update;
    // Just okp is set, with no errCode, and the sale still counts as unconfirmed afterwards.
    update.okp = "K";
    for (int bad : {0, -5}) {
        update.id = bad;
        EXPECT_EQ(invalidArgumentOf([&] { service->updateSale(update); }), "Cannot update sale with invalid id");
    }
    update.id = 1;
    service->updateSale(update);
    EXPECT_EQ(service->readOkp(1), "K");
    EXPECT_EQ(service->lastUnconfirmedSaleId(), 1);
    EXPECT_EQ(service->salesSinceLastSummary().size(), 1u);
    service->deleteSale(1);
    // Zero means that no unconfirmed sale is left.
    EXPECT_EQ(service->lastUnconfirmedSaleId(), 0);
}

TEST_F(SummaryServiceTest, aFileThatCannotBeOpenedMakesNoService) {
    // SQLite can create a database file but not the directory that should hold it, so opening
    // fails.
    EXPECT_THROW(SummaryService(dir.file("missing/sales.db").c_str()), SQLite3Error);
}

// Stores `count` confirmed sales through `service`, with a summary now and then; counts failures.
void storeSales(SummaryService& service, int thread, int count, std::atomic<int>& failures, std::string& lastError) {
    for (int i = 0; i < count; ++i) {
        // An exception leaving a thread function would end the whole program. Catching inside the
        // loop also lets the remaining sales run after a failure.
        try {
            SaleRecord record;
            record.type = 'b';
            record.amount = 1;
            record.items = {makeItem("1NNN", 1, 20)};
            int id = service.insertSale("C", record);
            SaleUpdate update;
            update.id = id;
            // Keeps the numbers of different threads apart as long as count is at most 1000:
            // thread 2 with i = 7 gives 20240312007.
            update.uniqueNumber = "202403" + std::to_string(10000 + thread * 1000 + i);
            update.errCode = 1;
            update.amount = 1;
            service.updateSale(update);
            // Must stay Intermediate, because the shared-service test expects its final Daily
            // summary to contain the full 100 receipts.
            if (i % 5 == 0)
                service.readSaleSummary("C", SummaryKind::Intermediate, Interval());
            service.lastUnconfirmedSaleId();
        } catch (const std::exception& error) {
            ++failures;
            lastError = error.what();
        }
    }
}

TEST_F(SummaryServiceTest, threadsShareOneServiceSafely) {
    // Without one lock per operation, two transactions on the one connection collide.
    std::atomic<int> failures{0};
    // Plain strings are not protected against concurrent writes, so a thread gets its own; the
    // failure counter is shared and therefore atomic.
    std::string lastError[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { storeSales(*service, t, 25, failures, lastError[t]); });
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still write to the strings.
    EXPECT_EQ(failures.load(), 0) << lastError[0] << lastError[1] << lastError[2] << lastError[3];
    SaleSummary summary = service->readSaleSummary("C", SummaryKind::Daily, Interval());
    // 4 threads with 25 sales give 100 receipts, with one item per sale.
    EXPECT_EQ(summary.activities.at('b').count, 100u);
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Item"), "100");
}

// Two services (two programs, or a program and a tool) on one file: each waits for the other's lock.
TEST_F(SummaryServiceTest, twoServicesOnOneFileLoseNoSale) {
    SummaryService other(dbPath.c_str());
    std::atomic<int> failures{0};
    std::string lastError[2];
    std::thread first([&] { storeSales(*service, 0, 150, failures, lastError[0]); });
    // Thread number 1 keeps these unique numbers clear of the first thread's, which end at
    // 20240310149.
    std::thread second([&] { storeSales(other, 1, 150, failures, lastError[1]); });
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0) << lastError[0] << " / " << lastError[1];
    // Counting errCode = 1 checks that the update arrived too, not just the insert: 2 x 150 = 300.
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt WHERE errCode = 1"), "300");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Item"), "300");
}
