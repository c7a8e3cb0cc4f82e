/*
 * Pins down the TDateTime value, a double that counts days from 30 December 1899 with the time of
 * day as its fraction, and its conversions to and from calendar fields. Invalid fields must be
 * rejected, not rolled over into the next unit. Only the last test depends on the zone and the
 * current time; it replaces both for its own scope.
 */
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "tests/support/TestTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using namespace platform;

TEST(DateTime, DaysCountFrom30December1899) {
    struct Case {
        int y, m, d;
        double days;
    };
    const Case cases[] = {{1899, 12, 30, 0},     {1900, 1, 1, 2},        {2024, 3, 5, 45356},
                          {1899, 12, 29, -1},    {1, 1, 1, -693593},     {9999, 12, 31, 2958465}};
    for (const Case& c : cases) EXPECT_EQ(encodeDate(c.y, c.m, c.d).value, c.days) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_DOUBLE_EQ(encodeTime(12, 0, 0, 0).value, 0.5);
    EXPECT_DOUBLE_EQ(encodeTime(6, 0, 0, 0).value, 0.25);
}

TEST(DateTime, InvalidDatesAndTimesAreRejected) {
    struct Case {
        int y, m, d;
        bool valid;
    };
    // 1900 is no leap year (divisible by 100 but not by 400), 2000 is; years run from 1 to 9999.
    const Case cases[] = {{2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
                          {2024, 4, 31, false}, {2024, 13, 1, false}, {2024, 0, 1, false},  {2024, 1, 0, false},
                          {0, 1, 1, false},     {10000, 1, 1, false}, {2024, 12, 31, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(isValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
        if (!c.valid) {
            EXPECT_THROW(encodeDate(c.y, c.m, c.d), std::invalid_argument);
        }
    }
    try {
        encodeDate(2023, 2, 29);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    EXPECT_THROW(encodeTime(24, 0, 0, 0), std::invalid_argument);
    EXPECT_THROW(encodeTime(0, 60, 0, 0), std::invalid_argument);
    EXPECT_THROW(encodeTime(0, 0, 60, 0), std::invalid_argument);
    EXPECT_THROW(encodeTime(0, 0, 0, 1000), std::invalid_argument);
    // There is no normalising as in mktime, which would turn this into 1 March.
    EXPECT_THROW(fromTm(civilTime(2023, 2, 29, 0, 0, 0)), std::invalid_argument);
}

TEST(DateTime, BrokenDownFieldsRoundTrip) {
    // 29 December 1899, 06:00 is -1.25: day -1 with the quarter day added to its magnitude. Adding
    // the date and time values would give -0.75, so that sum is right only from the base day on.
    const std::tm cases[] = {civilTime(2024, 3, 5, 9, 7, 3), civilTime(1899, 12, 29, 6, 0, 0), civilTime(1600, 2, 29, 23, 59, 59),
                             civilTime(2000, 12, 31, 0, 0, 0), civilTime(9999, 12, 31, 23, 59, 59)};
    for (const std::tm& in : cases) {
        const std::tm out = toTm(fromTm(in));
        EXPECT_EQ(out.tm_year, in.tm_year);
        EXPECT_EQ(out.tm_mon, in.tm_mon);
        EXPECT_EQ(out.tm_mday, in.tm_mday);
        EXPECT_EQ(out.tm_hour, in.tm_hour);
        EXPECT_EQ(out.tm_min, in.tm_min);
        EXPECT_EQ(out.tm_sec, in.tm_sec) << in.tm_year + 1900 << "-" << in.tm_mon + 1;
    }
    // before the epoch the fraction still counts forward from midnight
    EXPECT_DOUBLE_EQ(fromTm(civilTime(1899, 12, 29, 6, 0, 0)).value, -1.25);
    const std::tm tuesday = toTm(encodeDate(2024, 3, 5));
    EXPECT_EQ(tuesday.tm_wday, 2);
    // Days before 5 March, counted from 0: January, the leap February and four of March.
    EXPECT_EQ(tuesday.tm_yday, 31 + 29 + 4);
    EXPECT_EQ(toTm(encodeDate(1899, 12, 30)).tm_wday, 6);
    // 23:59:59.9996 rounds to the next day's midnight
    const std::tm carried = toTm({encodeDate(2024, 12, 31).value + (86400 - 0.0004) / 86400});
    // 0.4 ms short of midnight is nearer to it than to .999, and the carry runs through day, month
    // and year: 125 is 2025.
    EXPECT_EQ(carried.tm_year, 125);
    EXPECT_EQ(carried.tm_yday, 0);
    EXPECT_EQ(carried.tm_hour, 0);
    EXPECT_EQ(millisecondOf({encodeDate(2024, 3, 5).value + encodeTime(1, 2, 3, 456).value}), 456);
}

TEST(DateTime, NowLocalReadsTheClockSeamInTheLocalZone) {
    ZoneGuard zone("Europe/Bratislava");
    // 2024-03-05T08:07:03.250Z is 09:07:03.250 in Central European Time
    FixedClock clock(std::chrono::system_clock::from_time_t(1709626023) + std::chrono::milliseconds(250));
    const TDateTime now = nowLocal();
    // 1e-9 of a day is about 0.09 ms, so an error of one millisecond fails.
    EXPECT_NEAR(now.value, encodeDate(2024, 3, 5).value + encodeTime(9, 7, 3, 250).value, 1e-9);
    EXPECT_EQ(millisecondOf(now), 250);
    clock.set(std::chrono::system_clock::from_time_t(1719792000));  // 2024-07-01T00:00:00Z, summer time
    EXPECT_EQ(toTm(nowLocal()).tm_hour, 2);
    // The clock now stands in July, but the winter offset of the given instant applies: 08:07:03
    // UTC reads 09:07:03.
    EXPECT_DOUBLE_EQ(fromTimeT(1709626023).value, encodeDate(2024, 3, 5).value + encodeTime(9, 7, 3, 0).value);
}

}  // namespace
