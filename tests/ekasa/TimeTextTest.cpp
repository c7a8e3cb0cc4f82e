/*
 * Checks two kinds of text an eKasa receipt needs: local times written with their UTC offset, and
 * UTF-8 turned into Windows-1250 bytes. The time tests set the fixture's clock and read it back
 * through isoNowWithOffset, or hand a date value straight to formatIsoDateTime, which must find
 * the offset for that date by itself. Clock and time zone are shared state, so a test sets the
 * zone first and then the instant. The conversion test at the end uses no fixture and no clock.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/TextConversion.h"
#include "ekasa/TimeText.h"

using ekasatest::localInstant;
using ekasatest::setTimeZone;

namespace {

class TimeText : public ekasatest::EKasaTest {};

// Date and time parts are added into one value that carries no offset, so the formatter has to
// derive the offset from the local time alone.
platform::TDateTime localDateTime(int year, int month, int day, int hour, int minute, int second) {
    return platform::TDateTime{platform::encodeDate(year, month, day).value +
                               platform::encodeTime(hour, minute, second, 0).value};
}

}  // namespace

TEST_F(TimeText, nowWithTheOffsetInForce) {
    // This test has not set the clock yet, so the expected instant is the one the fixture starts
    // with.
    EXPECT_EQ(isoNowWithOffset(), "2024-03-05T09:07:03+01:00");
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2024, 7, 1, 23, 0, 9)));
    EXPECT_EQ(isoNowWithOffset(), "2024-07-01T23:00:09+02:00");
    // Both sides of the switch to summer time: offset and time always belong together.
    const std::time_t beforeSwitch = localInstant(2024, 3, 31, 1, 59, 59);
    clock().set(std::chrono::system_clock::from_time_t(beforeSwitch));
    EXPECT_EQ(isoNowWithOffset(), "2024-03-31T01:59:59+01:00");
    // One second is added to the instant, not to the local fields, so 01:59:59 is followed by
    // 03:00:00 and the hour 02 never shows.
    clock().set(std::chrono::system_clock::from_time_t(beforeSwitch + 1));
    EXPECT_EQ(isoNowWithOffset(), "2024-03-31T03:00:00+02:00");
}

TEST_F(TimeText, nothingBeforeEKasaExisted) {
    // This is the last second refused; the next one, midnight on 1 July 2019, is accepted below.
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2019, 6, 30, 23, 59, 59)));
    try {
        isoNowWithOffset();
        // Reached only if the call returns; without it a missing exception would let the test
        // pass.
        ADD_FAILURE() << "no InvalidDateException";
    } catch (const InvalidDateException& error) {
        EXPECT_EQ(error.code(), -506);
        EXPECT_EQ(std::string(error.what()), "EKasa has not been implemented before 2019-06-30T23:59:59+02:00");
    }
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2019, 7, 1, 0, 0, 0)));
    EXPECT_EQ(isoNowWithOffset(), "2019-07-01T00:00:00+02:00");
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2018, 11, 2, 12, 0, 0)));
    EXPECT_FM_CODE(isoNowWithOffset(), -506);
}

TEST_F(TimeText, offsetsWestAndHalfHours) {
    // The zone must be set before localInstant is called, because the same 08:30 is 13:30 UTC in
    // New York but 03:00 UTC in Kolkata.
    setTimeZone("America/New_York");
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2024, 1, 10, 8, 30, 0)));
    EXPECT_EQ(isoNowWithOffset(), "2024-01-10T08:30:00-05:00");
    EXPECT_EQ(formatIsoDateTime(localDateTime(2024, 1, 10, 8, 30, 0)), "2024-01-10T08:30:00-05:00");
    setTimeZone("Asia/Kolkata");
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2024, 1, 10, 8, 30, 0)));
    EXPECT_EQ(isoNowWithOffset(), "2024-01-10T08:30:00+05:30");
    EXPECT_EQ(formatIsoDateTime(localDateTime(2024, 7, 10, 8, 30, 0)), "2024-07-10T08:30:00+05:30");
}

TEST_F(TimeText, formatUsesTheOffsetOfTheGivenDate) {
    // The clock stands in summer, so +01:00 for the January case can come only from the date
    // passed in.
    clock().set(std::chrono::system_clock::from_time_t(localInstant(2024, 7, 1, 12, 0, 0)));
    struct Case {
        platform::TDateTime at;
        const char* text;
    };
    const Case cases[] = {
        {localDateTime(2024, 1, 31, 12, 0, 0), "2024-01-31T12:00:00+01:00"},
        {localDateTime(2024, 7, 5, 9, 7, 3), "2024-07-05T09:07:03+02:00"},
        // The hour repeated at the end of summer time takes the standard offset.
        {localDateTime(2024, 10, 27, 2, 30, 0), "2024-10-27T02:30:00+01:00"},
        {localDateTime(2024, 10, 27, 1, 59, 59), "2024-10-27T01:59:59+02:00"},
        {localDateTime(2024, 3, 31, 3, 0, 0), "2024-03-31T03:00:00+02:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatIsoDateTime(c.at), c.text);
    // The hour skipped at the start of summer time does not exist.
    EXPECT_THROW(formatIsoDateTime(localDateTime(2024, 3, 31, 2, 30, 0)), InvalidLocalTime);
}

TEST(TextConversion, utf8ToWindows1250) {
    // Nine UTF-8 bytes become six, one for each letter. The accented literal matches only if the
    // compiler stores narrow strings as Windows-1250.
    EXPECT_EQ(utf8ToCp1250("Z\xC3\xA1le\xC5\xBE\xC3\xAD"), "Záleží");
    EXPECT_EQ(utf8ToCp1250("Z\xC3\xA1le\xC5\xBE\xC3\xAD").size(), 6u);
    EXPECT_EQ(utf8ToCp1250("\xC4\x8D"), "\xE8");  // č
    EXPECT_EQ(utf8ToCp1250("\xC5\xBE"), "\x9E");  // ž
    EXPECT_EQ(utf8ToCp1250("a\xE2\x88\x91z"), "a?z");  // a character Windows-1250 lacks
    EXPECT_EQ(utf8ToCp1250(""), "");
    EXPECT_EQ(utf8ToNarrow("\xC4\x8D", 1250), "\xE8");
    // A cut-off sequence, a byte UTF-8 does not use, an overlong form and a four-byte character
    // all throw; a valid character that merely has no Windows-1250 code becomes a question mark
    // instead.
    for (const char* bad : {"\xC4", "a\xFF", "\xC0\xAF", "\xF0\x9F\x98\x80"})
        EXPECT_THROW(utf8ToCp1250(bad), std::range_error) << bad;
    try {
        utf8ToNarrow("\xF0\x9F\x98\x80", 1250);  // above U+FFFF
        ADD_FAILURE() << "converted";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(error.what(), "bad conversion");
    }
    // The text ends at its first zero byte.
    EXPECT_EQ(utf8ToCp1250(std::string("ab\0\xFF", 4)), "ab");
    // Only Windows-1250 has a table; the code and the text of the missing locale stay.
    EXPECT_FM_ERROR(utf8ToNarrow("abc", 1252), -1228, "Missing locale .1252: no conversion table");
}
