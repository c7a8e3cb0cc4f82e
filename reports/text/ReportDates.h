#pragma once
// Periods of the report commands: the two values of ESC 'X' 'S' and ESC 'X' 'D', the "ddmmyyyy"
// texts sent to the fiscal module, and the closing-number range of a period report.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "db/SaleRecords.h"
#include "platform/DateTime.h"

/// Code and text of a malformed period.
inline constexpr short invalidIntervalCode = -520;
inline constexpr const char* invalidIntervalText = "Invalid summary intervals inserted";

/// The period of ESC 'X' 'S': two 11-digit numbers after the three-character code, separated by
/// CR; flags ByNumbers. FmException -520 for any other form.
Interval intervalByNumbers(const std::string& billText);

/// The period of ESC 'X' 'D': two dates "yyyymmdd" after the code, separated by CR; the times are
/// local midnight (mktime, daylight saving not in effect), the dates those days; flags ByDates.
/// FmException -520 for any other form and for a date that does not exist.
Interval intervalByDates(const std::string& billText);

/// "ddmmyyyy" of the day of a date-time.
std::string dateText(platform::TDateTime day);

/// First and last day of the month of `day`, as "ddmmyyyy".
std::pair<std::string, std::string> monthDateTexts(platform::TDateTime day);

/// First and last day of the current month (injectable clock).
std::pair<std::string, std::string> currentMonthDateTexts();

/// The date texts of a period report: the month of fromDate with ByMonth, else fromDate and toDate.
std::pair<std::string, std::string> periodDateTexts(const Interval& interval);

/// Closing numbers of a period report: (first, last) when both texts are set, (first, 10000) or
/// (0, last) when one is, none when both are empty. Numbers read as std::stoi reads them; its
/// std::invalid_argument and std::out_of_range pass on.
std::optional<std::pair<int32_t, int32_t>> closingNumberRange(const Interval& interval);
