/*
 * Checks the conversion of seconds since the epoch into local calendar fields, for given instants,
 * for the current time and from two threads at once. The result depends on TZ, so each test sets
 * the zone with ZoneGuard before it converts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/LocalTime.h"
#include "platform/Clock.h"
#include "tests/support/TestTime.h"

namespace {

// Compares field by field because std::tm has no operator== and a byte comparison could trip over
// padding.
bool same(const std::tm& a, const std::tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday && a.tm_isdst == b.tm_isdst &&
           a.tm_gmtoff == b.tm_gmtoff;
}

}  // namespace

TEST(LocalTime, convertsInTheLocalZoneWithDaylightSaving) {
    ZoneGuard zone("Europe/Bratislava");
    std::tm winter = localTime(1709626023);  // 2024-03-05 08:07:03 UTC
    // tm_year counts from 1900 and tm_mon from 0, so March 2024 reads 124 and 2.
    EXPECT_EQ(winter.tm_year, 124);
    EXPECT_EQ(winter.tm_mon, 2);
    EXPECT_EQ(winter.tm_mday, 5);
    EXPECT_EQ(winter.tm_hour, 9);
    EXPECT_EQ(winter.tm_gmtoff, 3600);
    std::tm summer = localTime(1721469015);  // 2024-07-20 09:50:15 UTC
    EXPECT_EQ(summer.tm_hour, 11);
    EXPECT_EQ(summer.tm_isdst, 1);
    std::tm far = localTime(std::time_t{4102444800});  // 2100-01-01 00:00 UTC, beyond 32 bits
    EXPECT_EQ(far.tm_year, 200);
    EXPECT_EQ(far.tm_hour, 1);

    // The clock is fixed at the winter instant, so localTimeNow has to give the same fields as the
    // direct conversion.
    platform::FixedClock clock(std::time_t{1709626023});
    EXPECT_TRUE(same(localTimeNow(), winter));
}

// std::localtime may hand out one shared object that another thread overwrites. The threads
// convert different instants, so a mixed result would differ from the expected one.
TEST(LocalTime, threadsGetCompleteEqualResults) {
    ZoneGuard zone("Europe/Bratislava");
    const std::time_t a = 1709626023;
    const std::time_t b = 1721469015;
    const std::tm expectA = localTime(a);
    const std::tm expectB = localTime(b);
    // Each flag is written by one thread and read after join, so no lock is needed.
    bool okA = true;
    bool okB = true;
    std::thread first([&] {
        for (int i = 0; i < 2000; ++i)
            okA = okA && same(localTime(a), expectA);
    });
    std::thread second([&] {
        for (int i = 0; i < 2000; ++i)
            okB = okB && same(localTime(b), expectB);
    });
    first.join();
    second.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}
