/*
 * Pins down how intervals are read from escape-prefixed command text and how they are turned into
 * date texts and number ranges. The reader tests pass a prefix plus two values separated by CR and
 * compare the flags, numbers, times and dates of the resulting Interval; malformed texts go
 * through one shared helper that expects the same error code and message. The later tests fill an
 * Interval by hand or fix the clock, so formatting is checked without the readers. Tests that
 * depend on local time set their zone first.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/FmException.h"
#include "platform/Clock.h"
#include "reports/text/ReportDates.h"
#include "tests/support/TestTime.h"

namespace {

// The hex escape stops at X, which is no hex digit, so the prefix is three characters: ESC, X, S.
const std::string XS = "\x1BXS";
const std::string XD = "\x1BXD";

// Takes the reader as a function pointer, so the number and date readers share one check. An
// exception of an unrelated type is not caught here and fails the test.
void expectRefused(const std::string& text, Interval (*read)(const std::string&)) {
    try {
        read(text);
        ADD_FAILURE() << "accepted: " << text;
    } catch (const FmException& e) {
        EXPECT_EQ(e.code(), -520) << text;
        EXPECT_STREQ(e.what(), "Invalid summary intervals inserted");
    }
}

double dayValue(int year, int month, int day) {
    return platform::encodeDate(year, month, day).value;
}

}  // namespace

TEST(ReportInterval, byNumbers) {
    const Interval interval = intervalByNumbers(XS + "00000000001\r00000000099");
    EXPECT_EQ(interval.numberFrom, "00000000001");
    EXPECT_EQ(interval.numberTo, "00000000099");
    EXPECT_EQ(interval.flags, Interval::ByNumbers);
    // Times and dates stay zero for a number interval; the flag tells which pair is filled.
    EXPECT_EQ(interval.fromTime, 0);
    EXPECT_EQ(interval.toTime, 0);
    EXPECT_EQ(interval.fromDate, 0.0);
    EXPECT_EQ(interval.toDate, 0.0);
    // A second CR ends the second value, and what follows it is ignored.
    EXPECT_EQ(intervalByNumbers(XS + "00000000001\r00000000002\rrest").numberTo, "00000000002");

    const std::string refused[] = {
        XS + "0000000001\r00000000099",     // ten digits
        XS + "0000000000A\r00000000099",    // a letter
        XS + "0000000000100000000099",      // no CR
        XS + "00000000001\r\n00000000099",  // the LF stays in front of the second value
        XS + "00000000001\r",               //
        XS,                                 //
        XS + "-0000000001\r00000000099",
    };
    for (const std::string& text : refused)
        expectRefused(text, intervalByNumbers);
}

TEST(ReportInterval, byDatesIsLocalMidnightWithoutDaylightSaving) {
    ZoneGuard zone("Europe/Bratislava");
    // True local midnight in June would be 22:00 UTC, two hours back; the winter offset of one
    // hour gives 23:00.
    const Interval june = intervalByDates(XD + "20250601\r20250630");
    EXPECT_EQ(june.flags, Interval::ByDates);
    // Midnight taken as standard time: 23:00 UTC of the day before, also in summer.
    EXPECT_EQ(june.fromTime, utc(2025, 5, 31, 23, 0, 0));
    EXPECT_EQ(june.toTime, utc(2025, 6, 29, 23, 0, 0));
    EXPECT_EQ(june.fromDate, dayValue(2025, 6, 1));
    EXPECT_EQ(june.toDate, dayValue(2025, 6, 30));
    EXPECT_TRUE(june.numberFrom.empty());
    EXPECT_TRUE(june.numberTo.empty());

    // The later day comes first and stays first: a reversed pair is neither swapped nor refused.
    // 29 February 2024 exists, and a trailing CR is accepted.
    const Interval winter = intervalByDates(XD + "20240229\r20240101\r");
    EXPECT_EQ(winter.fromTime, utc(2024, 2, 28, 23, 0, 0));
    EXPECT_EQ(winter.toTime, utc(2023, 12, 31, 23, 0, 0));
}

TEST(ReportInterval, datesThatDoNotExistAreRefused) {
    ZoneGuard zone("Europe/Bratislava");
    // A bad day is refused in either position: 30 February stands as the end, 29 February 2023 as
    // the start.
    const std::string refused[] = {
        XD + "20250001\r20250131",  // month 00
        XD + "20251301\r20251331",  // month 13
        XD + "20250100\r20250131",  // day 00
        XD + "20240201\r20240230",  // 30 February
        XD + "20230229\r20230301",  // 29 February of a common year
        XD + "20250431\r20250501",  // 31 April
        XD + "00000101\r00000131",  // year 0
        XD + "2025061\r20250630",   // seven digits
        XD + "20250601\r2025063a",
        XD + "2025060120250630",
        XD + "20250601\r\n20250630",
    };
    for (const std::string& text : refused)
        expectRefused(text, intervalByDates);
}

TEST(ReportDates, currentMonthFromTheClock) {
    ZoneGuard zone("Europe/Bratislava");
    struct Case {
        std::time_t now;
        std::string first, last;
    };
    // The last day follows the length of the month, so February ends on 29 in 2024 and on 28 in
    // 2023. The last second of a month still belongs to it.
    const Case cases[] = {
        {localInstant(2025, 6, 17, 10, 0, 0), "01062025", "30062025"},
        {localInstant(2024, 2, 10, 0, 0, 0), "01022024", "29022024"},
        {localInstant(2023, 2, 28, 23, 59, 59), "01022023", "28022023"},
        {localInstant(2025, 12, 31, 23, 59, 59), "01122025", "31122025"},
    };
    for (const Case& c : cases) {
        platform::FixedClock clock(c.now);
        EXPECT_EQ(currentMonthDateTexts(), std::make_pair(c.first, c.last));
    }
}

TEST(ReportDates, periodDateTexts) {
    Interval month;
    month.flags = Interval::ByMonth;
    // Day and time of fromDate drop out: 15 November at 18:00 (0.75 of a day) gives 1 to 30
    // November. toDate is ignored, so its year 2020 does not show.
    month.fromDate = dayValue(2025, 11, 15) + 0.75;
    month.toDate = dayValue(2020, 1, 1);
    EXPECT_EQ(periodDateTexts(month), std::make_pair(std::string("01112025"), std::string("30112025")));
    // With both flags set the month wins; as plain dates the result would be 15112025 and
    // 01012020.
    month.flags = Interval::ByMonth | Interval::ByDates;
    EXPECT_EQ(periodDateTexts(month), std::make_pair(std::string("01112025"), std::string("30112025")));

    Interval dates;
    dates.flags = Interval::ByDates;
    dates.fromDate = dayValue(2025, 3, 1);
    dates.toDate = dayValue(2025, 2, 1);
    EXPECT_EQ(periodDateTexts(dates), std::make_pair(std::string("01032025"), std::string("01022025")));

    EXPECT_EQ(dateText(platform::TDateTime{dayValue(2025, 3, 1)}), "01032025");
    // A zero value is day 0 of the TDateTime count, 30 December 1899, and is not written as an
    // empty text.
    EXPECT_EQ(dateText(platform::TDateTime{}), "30121899");
}

TEST(ReportDates, closingNumberRange) {
    struct Case {
        std::string from, to;
        std::optional<std::pair<int32_t, int32_t>> range;
    };
    // An empty start counts as 0 and an empty end as 10000, but two empty ends give no range.
    // Leading blanks are skipped and parsing stops at the first non-digit, so "12ab" is 12. The
    // pair 9 and 4 is not reordered.
    const Case cases[] = {
        {"3", "7", std::make_pair(3, 7)},       {"3", "", std::make_pair(3, 10000)},
        {"", "7", std::make_pair(0, 7)},        {"", "", std::nullopt},
        {" 12", "12ab", std::make_pair(12, 12)}, {"9", "4", std::make_pair(9, 4)},
        {"-5", "+6", std::make_pair(-5, 6)},    {"00000000001", "2147483647", std::make_pair(1, 2147483647)},
    };
    for (const Case& c : cases) {
        Interval interval;
        interval.numberFrom = c.from;
        interval.numberTo = c.to;
        EXPECT_EQ(closingNumberRange(interval), c.range) << c.from << "," << c.to;
    }

    // Text without a leading number throws, and so does a value past 32 bits: 2147483647 above
    // still fits, 99999999999 does not.
    Interval letters;
    letters.numberFrom = "abc";
    EXPECT_THROW(closingNumberRange(letters), std::invalid_argument);
    Interval large;
    large.numberFrom = "1";
    large.numberTo = "99999999999";
    EXPECT_THROW(closingNumberRange(large), std::out_of_range);
}
