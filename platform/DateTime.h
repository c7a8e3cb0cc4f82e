#pragma once
// TDateTime: days since 1899-12-30 as a double, the time of day as the fraction. Before that day
// the value is negative and the fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00), as the run-time library the program was written against defines it.

#include <ctime>

namespace platform {

struct TDateTime {
    double value = 0.0;
};

/// The date-time of broken-down local fields (year, month, day, hour, minute, second; no time
/// zone applied). Throws std::invalid_argument when the fields are no valid date or time.
TDateTime fromTm(const std::tm& fields);

/// Broken-down fields of a date-time rounded to the nearest millisecond (the milliseconds are
/// dropped, see millisecondOf); tm_wday and tm_yday filled, tm_isdst -1, no time zone applied.
std::tm toTm(TDateTime at);

/// Milliseconds part (0-999) of a date-time rounded to the nearest millisecond.
int millisecondOf(TDateTime at);

/// The current local date-time, with milliseconds (clock seam and localtime_r).
TDateTime nowLocal();

/// The local date-time of a point in time (localtime_r).
TDateTime fromTimeT(std::time_t at);

/// Midnight of a date; throws std::invalid_argument("Invalid argument to date encode") for a date
/// that does not exist (years 1 to 9999).
TDateTime encodeDate(int year, int month, int day);

/// A time of day as a fraction; throws std::invalid_argument("Invalid argument to time encode")
/// unless 0 <= hour < 24, minute < 60, second < 60, millisecond < 1000.
TDateTime encodeTime(int hour, int minute, int second, int millisecond);

/// True for an existing date of the years 1 to 9999 (Gregorian calendar).
bool isValidDate(int year, int month, int day);

}  // namespace platform
