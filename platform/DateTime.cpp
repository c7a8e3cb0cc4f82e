/*
 * Converts between calendar fields, system time and a day count held in a double. On the way in,
 * encodeDate and encodeTime check the fields and turn them into whole days and a day fraction,
 * which combine joins. On the way out, split takes the value apart and civilFromDays turns the day
 * number back into a date. The calendar arithmetic counts from 1970-01-01, and kEpoch shifts
 * between that count and the one in TDateTime.
 */
#include "platform/DateTime.h"

#include "platform/Clock.h"

#include <cmath>
#include <stdexcept>

namespace platform {

namespace {

constexpr long long kMsPerDay = 86400000;

// Days since 1970-01-01 of a Gregorian date (proleptic), valid for any year.
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is taken to start in March, so a leap day is its last day and one formula fits the
    // month lengths. January and February count to the year before: 1970-01-01 is worked out with
    // y = 1969, era 4, yoe 369 and doy 306.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate civilFromDays(long long z) {
    z += 719468;
    // Division truncates towards zero, so a negative z is moved down first: z = -1 gives era -1
    // and doe 146096, the last day of that era.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr long long kEpoch = daysFromCivil(1899, 12, 30);

// A date part and a time fraction as one value: before the epoch the fraction is subtracted,
// so that it still counts forward from midnight.
TDateTime combine(TDateTime date, TDateTime time) {
    return {date.value >= 0 ? date.value + time.value : date.value - time.value};
}

// Whole days since the epoch and milliseconds of the day, rounded to the millisecond.
void split(TDateTime at, long long& days, long long& ms) {
    const double whole = std::trunc(at.value);
    days = static_cast<long long>(whole);
    // The sign belongs to the day alone, so the size of the fraction gives the time: -1.25 yields
    // day -1 and 21600000 ms.
    ms = std::llround(std::fabs(at.value - whole) * kMsPerDay);
    // Rounding can reach a full day, which becomes midnight of the next one: -1.9999999999 ends up
    // as day 0 with 0 ms.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++days;
    }
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

bool isValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it serves as an index into kDays.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

TDateTime encodeDate(int year, int month, int day) {
    if (!isValidDate(year, month, day)) throw std::invalid_argument("Invalid argument to date encode");
    return {static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch)};
}

TDateTime encodeTime(int hour, int minute, int second, int millisecond) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        throw std::invalid_argument("Invalid argument to time encode");
    const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return {static_cast<double>(ms) / kMsPerDay};
}

TDateTime fromTm(const std::tm& fields) {
    return combine(encodeDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                   encodeTime(fields.tm_hour, fields.tm_min, fields.tm_sec, 0));
}

std::tm toTm(TDateTime at) {
    long long days, ms;
    split(at, days, ms);
    const long long civil = days + kEpoch;
    const CivilDate date = civilFromDays(civil);
    std::tm fields{};
    fields.tm_year = static_cast<int>(date.year - 1900);
    fields.tm_mon = static_cast<int>(date.month) - 1;
    fields.tm_mday = static_cast<int>(date.day);
    fields.tm_hour = static_cast<int>(ms / 3600000);
    fields.tm_min = static_cast<int>(ms / 60000 % 60);
    fields.tm_sec = static_cast<int>(ms / 1000 % 60);
    // The remainder of a negative day number can be negative, hence the added 7: for day -25569 it
    // is -5, which gives 6, a Saturday.
    fields.tm_wday = static_cast<int>(((civil % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    fields.tm_yday = static_cast<int>(civil - daysFromCivil(date.year, 1, 1));
    fields.tm_isdst = -1;
    return fields;
}

int millisecondOf(TDateTime at) {
    long long days, ms;
    // The same rounding as in toTm, so a carry into the next second shows there while the part
    // here becomes 0.
    split(at, days, ms);
    return static_cast<int>(ms % 1000);
}

TDateTime fromTimeT(std::time_t at) {
    std::tm fields{};
    localtime_r(&at, &fields);
    // encodeTime throws for a second above 59.
    if (fields.tm_sec > 59) fields.tm_sec = 59;  // a leap second
    return fromTm(fields);
}

TDateTime nowLocal() {
    const auto now = systemNow();
    // Rounding down instead of towards zero keeps ms within 0 to 999 for times before 1970 too.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - seconds).count();
    const TDateTime whole = fromTimeT(std::chrono::system_clock::to_time_t(seconds));
    return combine(whole, {static_cast<double>(ms) / kMsPerDay});
}

}  // namespace platform
