/*
 * Checks which sales a summary takes and how it adds them up. Tests mostly plant receipts, items
 * and tenders with raw SQL, so dates and numbers can sit exactly on a boundary, then read a
 * summary through the repository. Reading is not always passive: the daily kind can write a day
 * close and stamp the open receipts, so the order of reads within a test matters. Month and day
 * limits depend on the fixture's time zone and, where a test sets one, on a fixed clock.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DbTestSupport.h"
#include "db/DateText.h"
#include "db/SaleRepository.h"
#include "platform/Clock.h"

namespace {

class SaleSummaryTest : public SalesDbTest {
protected:
    // dbPath belongs to the base fixture and is ready by now. The repository, a member of the
    // derived class, is destroyed before the base's temp folder, so the database is closed before
    // its folder goes.
    void SetUp() override { repository = std::make_unique<SaleRepository>(dbPath); }
    std::unique_ptr<SaleRepository> repository;

    SaleSummary read(int kind, const Interval& interval = Interval()) {
        return repository->readSaleSummary("CHDU", kind, interval);
    }
    // Confirmed sales of no day close: date and unique number of each.
    using Sales = std::vector<std::pair<std::string, std::string>>;
    // An errCode of 1 and the default summaryId of 0 make these sales confirmed and still open.
    void addConfirmed(const Sales& sales) {
        for (const auto& [date, uniqueNumber] : sales)
            addReceipt(date, uniqueNumber, 1);
    }
    // The first and last second of March 2024 and the seconds around them.
    const Sales marchEdges = {{"2024-02-29 23:59:59", "20240200001"},
                              {"2024-03-01 00:00:00", "20240300001"},
                              {"2024-03-31 23:59:59", "20240300002"},
                              {"2024-04-01 00:00:00", "20240400001"}};

    std::string closes() { return rawValue(dbPath, "SELECT COUNT(*) FROM DailySummary"); }

    // Local midnight of a day, as the report window makes it.
    static int64_t midnight(int year, int month, int day) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        // -1 lets mktime decide whether summer time applies on that day. A fixed 0 would shift
        // midnights in summer by an hour.
        t.tm_isdst = -1;
        return mktime(&t);
    }

    static Interval byDates(int64_t from, int64_t to) {
        Interval interval;
        interval.flags = Interval::ByDates;
        interval.fromTime = from;
        interval.toTime = to;
        return interval;
    }

    static Interval byNumbers(const std::string& from, const std::string& to) {
        Interval interval;
        interval.flags = Interval::ByNumbers;
        interval.numberFrom = from;
        interval.numberTo = to;
        return interval;
    }

    // Activities are keyed by type letter, so a sale without a letter is not part of this count,
    // though it may still widen the number range.
    static uint32_t countOf(const SaleSummary& summary) {
        uint32_t count = 0;
        for (const auto& [letter, activity] : summary.activities)
            count += activity.count;
        return count;
    }

    void expectEmpty(const SaleSummary& summary, int kind) {
        EXPECT_EQ(summary.dateFrom.tm_year, 0);
        // No real date has day 0, so a zeroed date means that no sale was found.
        EXPECT_EQ(summary.dateFrom.tm_mday, 0);
        EXPECT_EQ(summary.dateTo.tm_year, 0);
        EXPECT_EQ(summary.numberFrom, 0u);
        EXPECT_EQ(summary.numberTo, 0u);
        EXPECT_TRUE(summary.vats.empty());
        EXPECT_TRUE(summary.tenders.empty());
        EXPECT_TRUE(summary.activities.empty());
        EXPECT_TRUE(summary.negatives.empty());
        EXPECT_TRUE(summary.specialRegulations.empty());
        EXPECT_EQ(summary.invoiceAmount, 0);
        EXPECT_EQ(summary.kind, kind);
    }
};

}  // namespace

TEST_F(SaleSummaryTest, nothingConfirmedGivesAnEmptySummaryAndNoDayClose) {
    // 9 is none of the kinds that the tests use by name; it too gives an empty summary that
    // carries the requested kind.
    for (int kind : {0, 1, 2, 3, 9})
        expectEmpty(read(kind), kind);
    EXPECT_EQ(closes(), "0");
    // Each receipt meets just one of two conditions: the first has errCode 1 but no unique number,
    // the second a number but errCode -999. Neither counts, and both stay open with summaryId 0.
    addReceipt("2024-03-01 10:00:00", "", 1);
    addReceipt("2024-03-01 11:00:00", "20240300001", -999);
    expectEmpty(read(SummaryKind::Daily), 0);
    EXPECT_EQ(closes(), "0");
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt WHERE summaryId = 0"), "2");
}

TEST_F(SaleSummaryTest, dailyClosesTheDayAndStampsEveryOpenSale) {
    int confirmed = addReceipt("2024-03-01 10:00:00", "20240300015", 1, 'b', 12.5);
    int unconfirmed = addReceipt("2024-03-01 11:00:00", "", -999);
    // The intermediate read has to come first: it leaves the sale open, while the daily read
    // closes it. Both must report the same figures.
    SaleSummary intermediate = read(SummaryKind::Intermediate);
    EXPECT_EQ(closes(), "0");
    SaleSummary daily = read(SummaryKind::Daily);
    EXPECT_EQ(closes(), "1");
    for (const SaleSummary* summary : {&intermediate, &daily}) {
        EXPECT_EQ(countOf(*summary), 1u);
        EXPECT_EQ(summary->numberFrom, 15u);
        EXPECT_EQ(summary->numberTo, 15u);
        EXPECT_EQ(formatDateTime(summary->dateFrom), "2024-03-01 10:00:00");
        EXPECT_EQ(summary->activities.at('b').amount, 12.5);
    }
    // The unconfirmed sale is stamped with the close as well, although the summary did not count
    // it.
    EXPECT_EQ(rawValue(dbPath, "SELECT group_concat(summaryId) FROM Receipt WHERE id IN (" + std::to_string(confirmed) +
                                   "," + std::to_string(unconfirmed) + ")"),
              "1,1");
    // Nothing is open any more, so a second daily read is empty and must not add another close.
    expectEmpty(read(SummaryKind::Daily), 0);
    expectEmpty(read(SummaryKind::Intermediate), 2);
    EXPECT_EQ(closes(), "1");
    // the interval kind without flags takes closed sales too
    EXPECT_EQ(countOf(read(SummaryKind::Interval)), 1u);
}

TEST_F(SaleSummaryTest, monthlyCoversTheCurrentLocalMonthWhateverTheInterval) {
    addConfirmed(marchEdges);
    // 2024-03-31 22:30 UTC is already April 1st in Bratislava
    platform::FixedClock clock(std::time_t{1711924200});
    // This interval lies wholly in March, yet the monthly kind has to follow the clock. April
    // holds one of the edge sales and March two, so the count tells which month was taken.
    Interval other = byDates(midnight(2024, 3, 1), midnight(2024, 3, 31));
    SaleSummary april = read(SummaryKind::Monthly, other);
    EXPECT_EQ(countOf(april), 1u);
    EXPECT_EQ(april.numberFrom, 1u);
    clock.set(std::chrono::system_clock::from_time_t(1711920600));  // 21:30 UTC, still March
    SaleSummary march = read(SummaryKind::Monthly);
    EXPECT_EQ(countOf(march), 2u);
    EXPECT_EQ(march.numberTo, 2u);
    EXPECT_EQ(closes(), "0");
}

// The month after December is January of the next year, so the upper limit has to carry into 2025.
// The start is the 24th: a month interval accepts any day and covers the whole month.
TEST_F(SaleSummaryTest, monthOfDecemberEndsWithTheYear) {
    addConfirmed({{"2024-11-30 23:59:59", "20241100001"},
                  {"2024-12-01 00:00:00", "20241200001"},
                  {"2024-12-31 23:59:59", "20241200002"},
                  {"2025-01-01 00:00:00", "20250100001"}});
    Interval december;
    december.flags = Interval::ByMonth;
    december.fromTime = midnight(2024, 12, 24);
    SaleSummary summary = read(SummaryKind::Interval, december);
    EXPECT_EQ(countOf(summary), 2u);
    EXPECT_EQ(summary.numberTo, 2u);
    // One second into January the current month is the new one, with its single sale.
    platform::FixedClock clock(midnight(2025, 1, 1) + 1);
    EXPECT_EQ(read(SummaryKind::Monthly).numberFrom, 1u);
    EXPECT_EQ(countOf(read(SummaryKind::Monthly)), 1u);
}

TEST_F(SaleSummaryTest, intervalByDatesTakesWholeDays) {
    addConfirmed(marchEdges);
    // The interval ends at midnight on the 31st, but the last day counts in full, so the sale at
    // 23:59:59 is included and the one a second later is not.
    SaleSummary march = read(SummaryKind::Interval, byDates(midnight(2024, 3, 1), midnight(2024, 3, 31)));
    EXPECT_EQ(countOf(march), 2u);
    EXPECT_EQ(formatDateTime(march.dateTo), "2024-03-31 23:59:59");

    // both flags: the dates hold, the month is ignored
    Interval both = byDates(midnight(2024, 3, 31), midnight(2024, 3, 31));
    both.flags |= Interval::ByMonth;
    // By its date the 31st alone has one sale; had the month been used, there would be two.
    EXPECT_EQ(countOf(read(SummaryKind::Interval, both)), 1u);

    Interval month;
    month.flags = Interval::ByMonth;
    month.fromTime = midnight(2024, 3, 15);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, month)), 2u);

    // an end of 0 runs to the current day
    platform::FixedClock clock(std::time_t{1711965600});  // 2024-04-01 12:00 in Bratislava
    // From March 31st up to the clock's day, April 1st, two edge sales fall in: the last second of
    // March and the first of April.
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byDates(midnight(2024, 3, 31), 0))), 2u);
}

// Midnight plus 86400 seconds is 23:00 on this same day, so an end day found by adding seconds
// would still be the 27th and could drop the day it should include. The sale at 18:00 must count
// and the one at the next midnight must not.
TEST_F(SaleSummaryTest, intervalEndingOnA25HourDayKeepsThatDay) {
    // Summer time ends on 2024-10-27: that day has 25 hours.
    addReceipt("2024-10-27 18:00:00", "20241000001", 1);
    addReceipt("2024-10-28 00:00:00", "20241000002", 1);
    SaleSummary summary = read(SummaryKind::Interval, byDates(midnight(2024, 10, 27), midnight(2024, 10, 27)));
    EXPECT_EQ(countOf(summary), 1u);
    EXPECT_EQ(summary.numberTo, 1u);
}

// These times lie beyond the range of a signed 32-bit count of seconds, which ends in January
// 2038.
TEST_F(SaleSummaryTest, datesAfter2038AreSelected) {
    addReceipt("2040-01-15 10:00:00", "20400100001", 1);
    addReceipt("2040-01-16 10:00:00", "20400100002", 1);
    SaleSummary summary = read(SummaryKind::Interval, byDates(midnight(2040, 1, 15), midnight(2040, 1, 15)));
    EXPECT_EQ(countOf(summary), 1u);
    EXPECT_EQ(formatDateTime(summary.dateTo), "2040-01-15 10:00:00");
}

TEST_F(SaleSummaryTest, intervalByUniqueNumbersIsBoundNotPasted) {
    addReceipt("2024-03-01 10:00:00", "20240300001", 1);
    addReceipt("2024-03-01 11:00:00", "20240300002", 1);
    addReceipt("2024-03-01 12:00:00", "20240300003", 1);
    // With both limits given, each is included: 00001 and 00002. A single limit is left out of its
    // own range, so the lower limit 00001 alone gives 00002 and 00003, and the upper limit 00002
    // alone gives 00001. No limits take all three.
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("20240300001", "20240300002"))), 2u);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("20240300001", ""))), 2u);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("", "20240300002"))), 1u);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("", ""))), 3u);

    for (const char* hostile : {"1' OR '1'='1", "x'); DROP TABLE Receipt; --"}) {
        SCOPED_TRACE(hostile);
        expectEmpty(read(SummaryKind::Interval, byNumbers(hostile, hostile)), 3);
        // The input contains quote marks of its own, so a count of exactly two in the SQL text
        // shows that none of it was copied there. It must appear unchanged among the bound values.
        SqlCondition where = repository->whereClause(SummaryKind::Interval, byNumbers(hostile, hostile));
        EXPECT_EQ(std::count(where.text.begin(), where.text.end(), '\''), 2);  // only the program's own 
        EXPECT_EQ(where.values, (std::vector<SqlValue>{std::string(hostile), std::string(hostile)}));
        EXPECT_NO_THROW(read(SummaryKind::Interval, byNumbers(hostile, "")));
        EXPECT_NO_THROW(read(SummaryKind::Interval, byNumbers("", hostile)));
    }
    // compared as a text like any other: every number sorts above "1'..."
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("1' OR '1'='1", ""))), 3u);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, byNumbers("", "1' OR '1'='1"))), 0u);
    EXPECT_EQ(rawValue(dbPath, "SELECT COUNT(*) FROM Receipt"), "3");
}

// These numbers have 10 and 12 characters instead of 11. The sales still count for the date range,
// but the receipt numbers stay 0.
TEST_F(SaleSummaryTest, uniqueNumbersOfAnotherLengthGiveNoReceiptNumber) {
    addReceipt("2024-03-01 10:00:00", "2024030001", 1);
    addReceipt("2024-03-01 11:00:00", "202403000002", 1);
    SaleSummary summary = read(SummaryKind::Intermediate);
    EXPECT_EQ(summary.numberFrom, 0u);
    EXPECT_EQ(summary.numberTo, 0u);
    EXPECT_EQ(formatDateTime(summary.dateFrom), "2024-03-01 10:00:00");
    EXPECT_EQ(formatDateTime(summary.dateTo), "2024-03-01 11:00:00");

    // This one has the right length, so its last five characters are parsed and fail. The error
    // must come before the day is closed, which the final count confirms.
    addReceipt("2024-03-01 12:00:00", "202403ABCDE", 1);
    try {
        read(SummaryKind::Daily);
        FAIL() << "read";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "invalid stoul argument");
    }
    EXPECT_EQ(closes(), "0");
}

// Amounts include the tax. For 0.10 at 20 % it is 0.10 - 0.10/1.2 = 0.0167, rounded to 0.02 on
// each receipt and 0.04 for two. The third receipt shows that rates are kept apart: 1 at 10 %
// contains 0.09, and the 2 at rate 0 have an entry as well.
TEST_F(SaleSummaryTest, vatIsRoundedPerReceipt) {
    for (int i = 0; i < 2; ++i)
        addItem(addReceipt("2024-03-01 10:00:00", "2024030000" + std::to_string(i + 1), 1, 'b', 0.1), 0.1, 20);
    int mixed = addReceipt("2024-03-01 11:00:00", "20240300003", 1, 'b', 3);
    addItem(mixed, 1, 10);
    addItem(mixed, 2, 0);
    SaleSummary summary = read(SummaryKind::Intermediate);
    ASSERT_EQ(summary.vats.size(), 3u);
    EXPECT_DOUBLE_EQ(summary.vats.at(20).amount, 0.2);
    EXPECT_DOUBLE_EQ(summary.vats.at(20).tax, 0.04);  // 0.02 per receipt, not 0.03 for 0.20
    EXPECT_DOUBLE_EQ(summary.vats.at(10).tax, 0.09);
    EXPECT_DOUBLE_EQ(summary.vats.at(0).amount, 2);
}

// Each receipt gets the same item and tender, so the totals show which types were taken. Type 'N'
// reaches just the number range and the activities. Type 'B' also counts for tenders, regulations
// and negatives, giving 5 + 5 = 10, but not for VAT. Its 100.004 is reported as 100, both as an
// activity and as the invoice amount.
TEST_F(SaleSummaryTest, invoiceAndInvalidReceiptsCountWhereTheyBelong) {
    int sale = addReceipt("2024-03-01 10:00:00", "20240300001", 1, 'b', 5);
    int invoice = addReceipt("2024-03-01 11:00:00", "20240300002", 1, 'B', 100.004);
    int invalid = addReceipt("2024-03-01 12:00:00", "20240300003", 1, 'N', 7);
    for (int id : {sale, invoice, invalid}) {
        addItem(id, 5, 20, "2", "2");
        addTender(id, 1, 5);
    }
    SaleSummary summary = read(SummaryKind::Intermediate);
    EXPECT_EQ(summary.numberTo, 3u);  // the range takes every type
    EXPECT_EQ(summary.activities.size(), 3u);
    EXPECT_DOUBLE_EQ(summary.activities.at('B').amount, 100);
    EXPECT_EQ(summary.activities.at('N').count, 1u);
    EXPECT_DOUBLE_EQ(summary.invoiceAmount, 100);
    ASSERT_EQ(summary.vats.size(), 1u);
    EXPECT_DOUBLE_EQ(summary.vats.at(20).amount, 5);  // the sale only
    EXPECT_DOUBLE_EQ(summary.tenders.at(1), 10);     // sale and invoice
    EXPECT_DOUBLE_EQ(summary.specialRegulations.at("PDP"), 10);
    EXPECT_EQ(summary.negatives.at("Zľava").count, 2);
    EXPECT_DOUBLE_EQ(summary.negatives.at("Zľava").amount, 10);
}

TEST_F(SaleSummaryTest, sameNamedRegulationsReplaceAndSameNamedNegativesAddUp) {
    // After the renaming, ids 1 and 2 share one name in each table. Items are grouped by id, so
    // two groups meet under a single key of the result.
    rawExec(dbPath, "UPDATE SpecialReg SET name = 'OOD' WHERE id = 2; UPDATE NegativeType SET name = 'Zľava' WHERE id = 1");
    int id = addReceipt("2024-03-01 10:00:00", "20240300001", 1);
    addItem(id, 3, 0, "1", "1");
    addItem(id, 4, 0, "2", "2");
    addItem(id, 4, 0, "2", "2");
    SaleSummary summary = read(SummaryKind::Intermediate);
    ASSERT_EQ(summary.specialRegulations.size(), 1u);
    // The groups are 3 for id 1 and 4 + 4 = 8 for id 2. Regulations keep 8 and not 11, whereas the
    // negatives below add up to 11 over three items.
    EXPECT_DOUBLE_EQ(summary.specialRegulations.at("OOD"), 8);  // the later group stands
    ASSERT_EQ(summary.negatives.size(), 1u);
    EXPECT_EQ(summary.negatives.at("Zľava").count, 3);
    EXPECT_DOUBLE_EQ(summary.negatives.at("Zľava").amount, 11);
}

// The type 0 is stored as NULL. The sale is confirmed and gives the range its number 4, but with
// no activities the daily read writes no close.
TEST_F(SaleSummaryTest, salesWithoutATypeLetterFillOnlyTheRange) {
    addTender(addReceipt("2024-03-01 10:00:00", "20240300004", 1, 0), 1, 5);
    SaleSummary summary = read(SummaryKind::Daily);
    EXPECT_EQ(summary.numberFrom, 4u);
    EXPECT_TRUE(summary.activities.empty());
    EXPECT_TRUE(summary.tenders.empty());
    EXPECT_EQ(closes(), "0");
}

TEST_F(SaleSummaryTest, storedSalesFlowIntoTheSummary) {
    SaleRecord record;
    record.type = 'b';
    record.amount = 3.5;
    record.tenders = {{1, 2.5}, {3, 1}};
    record.items = {makeItem("1NNN", 2.5, 20), makeItem("3NNP", 1, 0), makeItem("4BNN", -0.5, 20)};
    int id = repository->insertSale("CHDU", record);
    // A stored sale starts unconfirmed and without a unique number, so without this update the
    // daily summary would be empty.
    SaleUpdate update;
    update.id = id;
    update.uniqueNumber = "20240300017";
    update.errCode = 1;
    update.amount = 3.5;
    repository->updateSale(update);
    SaleSummary summary = read(SummaryKind::Daily);
    EXPECT_EQ(summary.numberFrom, 17u);
    // The discount item has the same rate as the first one and lowers its amount: 2.5 - 0.5 = 2.
    // The codes "3NNP" and "4BNN" lead to the regulation "PDP" and the negative type "Zľava"
    // checked below.
    EXPECT_DOUBLE_EQ(summary.vats.at(20).amount, 2);
    EXPECT_DOUBLE_EQ(summary.tenders.at(3), 1);
    EXPECT_DOUBLE_EQ(summary.specialRegulations.at("PDP"), 1);
    EXPECT_DOUBLE_EQ(summary.negatives.at("Zľava").amount, -0.5);
    EXPECT_EQ(closes(), "1");
}

// The month is matched as the beginning of the date text, not as a parsed date. So "2024-031"
// counts, while "2024-3-05" and the text with a leading blank do not.
TEST_F(SaleSummaryTest, aMonthTakesExactlyTheDatesThatBeginWithIt) {
    // date texts as they may stand in a file: the month is whatever begins with "2024-03"
    const struct {
        const char* date;
        bool inMarch;
    } dates[] = {
        {"2024-03", true},          {"2024-03-15T10:00:00", true}, {"2024-031", true},
        {"2024-3-05 10:00:00", false}, {" 2024-03-05 10:00:00", false}, {"2024-02-30 10:00:00", false},
        {"2024-04-01 00:00:00", false}, {"202403", false},       {"2024-03-31 23:59:59", true},
    };
    uint32_t expected = 0;
    int number = 0;
    for (const auto& d : dates) {
        // Each unique number is made for March, whatever the date text says, so the number cannot
        // explain why a sale is left out.
        addReceipt(d.date, makeUniqueNumber(parseDateTime("2024-03-01 00:00:00"), ++number), 1);
        expected += d.inMarch ? 1 : 0;
    }
    Interval march;
    march.flags = Interval::ByMonth;
    march.fromTime = midnight(2024, 3, 20);
    EXPECT_EQ(countOf(read(SummaryKind::Interval, march)), expected);
    platform::FixedClock clock(midnight(2024, 3, 20));
    // The monthly kind with its clock in March must pick the same sales as the month interval
    // above.
    EXPECT_EQ(countOf(read(SummaryKind::Monthly)), expected);
}
