/*
 * Runs SaleRepository's sync queries against the database file that SalesDbTest provides. Tests
 * add receipts through the support helpers, patch further columns with raw SQL and compare what
 * the repository returns with the rows they wrote. The order of the receipts and their errCode,
 * where 1 means confirmed, drive the expected results. The last test needs no database and fixes
 * the text form of the unique numbers that the other expectations rely on.
 */
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "db/DateText.h"
#include "db/SaleRepository.h"

namespace {

class SyncQueriesTest : public SalesDbTest {
protected:
    // Does not call SalesDbTest::SetUp, so dbPath has to be ready once the fixture object is
    // constructed.
    void SetUp() override { repository = std::make_unique<SaleRepository>(dbPath); }
    std::unique_ptr<SaleRepository> repository;

    // Asks the repository anew on each call, so the result includes receipts added since the
    // previous call.
    std::vector<std::string> uniqueNumbers() {
        std::vector<std::string> numbers;
        for (const StoredSale& sale : repository->salesSinceLastSummary())
            numbers.push_back(sale.uniqueNumber);
        return numbers;
    }
};

}  // namespace

TEST_F(SyncQueriesTest, emptyDatabase) {
    // 0 stands for "no such sale", both here and when the newest receipt is confirmed.
    EXPECT_EQ(repository->lastUnconfirmedSaleId(), 0);
    EXPECT_TRUE(repository->salesSinceLastSummary().empty());
    EXPECT_EQ(repository->readOkp(1), "");
    // Deleting an id that has no row is no error.
    EXPECT_NO_THROW(repository->deleteSale(1));
}

TEST_F(SyncQueriesTest, lastUnconfirmedSaleIsTheNewestWhenItIsNotConfirmed) {
    addReceipt("2024-03-01 10:00:00", "", -999);
    int newest = addReceipt("2024-03-01 11:00:00", "20240300002", 1);
    EXPECT_EQ(repository->lastUnconfirmedSaleId(), 0);  // not the older unconfirmed one
    int failed = addReceipt("2024-03-01 12:00:00", "", -999);
    EXPECT_EQ(repository->lastUnconfirmedSaleId(), failed);
    // NULL counts as unconfirmed, just like -999 above and 37 below; only the newest receipt is
    // looked at.
    rawExec(dbPath, "UPDATE Receipt SET errCode = NULL WHERE id = " + std::to_string(failed));
    EXPECT_EQ(repository->lastUnconfirmedSaleId(), failed);
    rawExec(dbPath, "UPDATE Receipt SET errCode = 37 WHERE id = " + std::to_string(failed));
    EXPECT_EQ(repository->lastUnconfirmedSaleId(), failed);
    EXPECT_GT(failed, newest);
}

// With closes 1 and 2 in the table, the list takes close 2 and the open receipts, whose close is
// 0, and leaves out the one with errCode 1.
TEST_F(SyncQueriesTest, listsUnconfirmedSalesOfTheLatestDayCloseAndOfNone) {
    addReceipt("2024-03-01 10:00:00", "20240300001", -999, 'b', 1, 1);  // earlier close
    int latest = addReceipt("2024-03-02 10:00:00", "20240300002", -999, 'b', 2, 2);
    addReceipt("2024-03-02 11:00:00", "20240300003", 1, 'b', 3, 2);  // confirmed
    int open = addReceipt("2024-03-03 10:00:00", "20240300004", 5, 'b', 4.25, 0);
    rawExec(dbPath, "UPDATE Receipt SET transactionId = 'T4' WHERE id = " + std::to_string(open));
    auto sales = repository->salesSinceLastSummary();
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[0].id, latest);
    EXPECT_EQ(sales[0].transactionId, "");
    EXPECT_EQ(sales[1].id, open);
    EXPECT_EQ(sales[1].errCode, 5);
    EXPECT_EQ(sales[1].transactionId, "T4");
    EXPECT_EQ(sales[1].amount, 4.25);
    EXPECT_EQ(formatDateTime(sales[1].date), "2024-03-03 10:00:00");
}

TEST_F(SyncQueriesTest, regeneratesDuplicateUniqueNumbers) {
    // Three unconfirmed sales of March 2024, each numbered 7.
    for (int i = 0; i < 3; ++i)
        addReceipt("2024-03-0" + std::to_string(i + 1) + " 10:00:00", "20240300007", -999);
    // The new number is counted on from this column, so it has to agree with the 7 inside the
    // unique numbers.
    rawExec(dbPath, "UPDATE Receipt SET number = 7");
    auto sales = repository->salesSinceLastSummary();
    ASSERT_EQ(sales.size(), 3u);
    EXPECT_EQ(sales[0].number, 7);
    EXPECT_EQ(sales[1].number, 7);
    EXPECT_EQ(sales[2].number, 8);
    // Only the last sale is renumbered: 7 + 1 = 8 gives 202403 followed by 00008. The middle one
    // repeats its predecessor too, but keeps its number.
    EXPECT_EQ(uniqueNumbers(), (std::vector<std::string>{"20240300007", "20240300007", "20240300008"}));
    // only the copies change
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt WHERE uniqueNumber = '20240300007'"), "3");
}

// Numbering restarts with the month: the predecessor is from March, so the April sale gets 1
// instead of 7 + 1.
TEST_F(SyncQueriesTest, aLastDuplicateInALaterMonthStartsAtOne) {
    addReceipt("2024-03-31 10:00:00", "20240300007", -999);
    addReceipt("2024-04-01 10:00:00", "20240300007", -999);
    rawExec(dbPath, "UPDATE Receipt SET number = 7");
    EXPECT_EQ(uniqueNumbers(), (std::vector<std::string>{"20240300007", "20240400001"}));
}

TEST_F(SyncQueriesTest, aConfirmedPredecessorStillCounts) {
    addReceipt("2024-03-01 10:00:00", "20240300005", -999);
    addReceipt("2024-03-01 11:00:00", "20240300006", 1);
    addReceipt("2024-03-01 12:00:00", "20240300005", -999);
    // the third differs from the confirmed second one, so it is no duplicate
    EXPECT_EQ(uniqueNumbers(), (std::vector<std::string>{"20240300005", "20240300005"}));

    addReceipt("2024-03-01 13:00:00", "20240300009", 1);
    addReceipt("2024-03-01 14:00:00", "20240300009", -999);
    // Sets the starting point for the step to 10 below, which is 9 + 1.
    rawExec(dbPath, "UPDATE Receipt SET number = 9 WHERE uniqueNumber = '20240300009'");
    // the fifth duplicates the confirmed fourth and is the last: it takes the next number
    EXPECT_EQ(uniqueNumbers().back(), "20240300010");
}

TEST_F(SyncQueriesTest, readOkpAndDeleteSale) {
    int withOkp = addReceipt("2024-03-01 10:00:00", "", -999);
    int without = addReceipt("2024-03-01 11:00:00", "", -999);
    rawExec(dbPath, "UPDATE Receipt SET okp = 'ab-cd' WHERE id = " + std::to_string(withOkp));
    EXPECT_EQ(repository->readOkp(withOkp), "ab-cd");
    EXPECT_EQ(repository->readOkp(without), "");
    // Both sales get an item and a tender, so the checks show that the rows of the deleted sale go
    // and those of the other stay.
    for (int id : {withOkp, without}) {
        addItem(id, 1, 20);
        addTender(id, 1, 1);
    }
    repository->deleteSale(withOkp);
    // group_concat joins ids with commas, so a row left behind would make the text differ from the
    // single id.
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(id) FROM Receipt"), std::to_string(without));
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(receiptId) FROM Item"), std::to_string(without));
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(receiptId) FROM Tender"), std::to_string(without));
}

TEST(MakeUniqueNumber, padsTheNumberToFiveDigits) {
    std::tm date = parseDateTime("2024-03-05 00:00:00");
    EXPECT_EQ(makeUniqueNumber(date, 7), "20240300007");
    // Five digits are a minimum: a longer number is neither cut nor refused, and the text grows to
    // twelve characters.
    EXPECT_EQ(makeUniqueNumber(date, 123456), "202403123456");
}
