/*
 * Turns the text of a report command into an Interval and an Interval back into texts or numbers
 * for the report. The two parsers share one splitter and refuse malformed input with the same
 * exception, so an Interval they return has passed the form checks. The formatting functions go
 * through a broken-down date and write day, month and year without separators.
 */
#include "reports/text/ReportDates.h"

#include <ctime>

#include "adapter/RuntimeTexts.h"
#include "common/FmException.h"
#include "common/Utilities.h"

namespace {

[[noreturn]] void refuse() {
    throw FmException(invalidIntervalCode, invalidIntervalText);
}

// The two CR-separated values behind the three-character code.
std::pair<std::string, std::string> intervalValues(const std::string& billText) {
    // A text of three characters or fewer has no values; the empty strings that result fail the
    // length checks of both callers.
    const std::string rest = billText.size() > 3 ? billText.substr(3) : std::string();
    const std::string::size_type cr = rest.find('\r');
    if (cr == std::string::npos)
        return {rest, ""};
    // A second CR ends the second value and whatever follows it is dropped. For
    // "20240101\r20240131\r" after the code, cr is 8 and next is 17, so the second value has 17 -
    // 8 - 1 = 8 characters.
    const std::string::size_type next = rest.find('\r', cr + 1);
    return {rest.substr(0, cr), rest.substr(cr + 1, next == std::string::npos ? std::string::npos : next - cr - 1)};
}

bool isDigits(const std::string& text, std::size_t size) {
    return text.size() == size && isAllDigits(text);
}

struct Day {
    int year;
    int month;
    int day;
};

Day readDay(const std::string& text) {
    // The length check comes first because number() below indexes fixed positions up to 7 without
    // looking at the size.
    if (!isDigits(text, 8))
        refuse();
    auto number = [&text](std::size_t from, std::size_t size) {
        int value = 0;
        for (std::size_t i = from; i < from + size; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    // "20240229" splits into 2024, 2 and 29.
    Day d{number(0, 4), number(4, 2), number(6, 2)};
    // A date that does not exist would otherwise roll over into another period.
    if (!platform::isValidDate(d.year, d.month, d.day))
        refuse();
    return d;
}

int64_t localMidnight(const Day& d) {
    std::tm fields{};
    // std::tm counts years from 1900 and months from 0, so 2024-03-15 becomes 124, 2 and 15.
    fields.tm_year = d.year - 1900;
    fields.tm_mon = d.month - 1;
    fields.tm_mday = d.day;
    // Zero makes mktime read the fields as standard time, on summer days too.
    fields.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&fields));
}

// Counts down from 31 to the first day that exists: February 2023 tries 31, 30 and 29 and stops at
// 28. Year and month must be valid, since no day would otherwise end the loop.
int lastDayOfMonth(int year, int month) {
    int day = 31;
    while (!platform::isValidDate(year, month, day))
        --day;
    return day;
}

}  // namespace

Interval intervalByNumbers(const std::string& billText) {
    auto [from, to] = intervalValues(billText);
    if (!isDigits(from, 11) || !isDigits(to, 11))
        refuse();
    Interval interval;
    // The numbers stay texts here, leading zeros included; closingNumberRange converts them when a
    // range is needed.
    interval.numberFrom = from;
    interval.numberTo = to;
    interval.flags = Interval::ByNumbers;
    return interval;
}

Interval intervalByDates(const std::string& billText) {
    auto [fromText, toText] = intervalValues(billText);
    const Day from = readDay(fromText);
    const Day to = readDay(toText);
    Interval interval;
    interval.fromTime = localMidnight(from);
    interval.toTime = localMidnight(to);
    // The same two days are stored a second time as date values, which periodDateTexts reads
    // instead of the times.
    interval.fromDate = platform::encodeDate(from.year, from.month, from.day).value;
    interval.toDate = platform::encodeDate(to.year, to.month, to.day).value;
    interval.flags = Interval::ByDates;
    return interval;
}

std::string dateText(platform::TDateTime day) {
    const std::tm fields = platform::toTm(day);
    std::string out;
    appendZeroPadded(out, fields.tm_mday, 2);
    appendZeroPadded(out, fields.tm_mon + 1, 2);
    appendZeroPadded(out, fields.tm_year + 1900L, 4);
    return out;
}

std::pair<std::string, std::string> monthDateTexts(platform::TDateTime day) {
    const std::tm fields = platform::toTm(day);
    const int year = fields.tm_year + 1900;
    const int month = fields.tm_mon + 1;
    return {dateText(platform::encodeDate(year, month, 1)),
            dateText(platform::encodeDate(year, month, lastDayOfMonth(year, month)))};
}

std::pair<std::string, std::string> currentMonthDateTexts() {
    return monthDateTexts(platform::nowLocal());
}

std::pair<std::string, std::string> periodDateTexts(const Interval& interval) {
    // Tested as a bit, so other flags may be set beside it. Any day of the month will do as
    // fromDate, and toDate is not read.
    if (interval.flags & Interval::ByMonth)
        return monthDateTexts(platform::TDateTime{interval.fromDate});
    return {dateText(platform::TDateTime{interval.fromDate}), dateText(platform::TDateTime{interval.toDate})};
}

std::optional<std::pair<int32_t, int32_t>> closingNumberRange(const Interval& interval) {
    if (interval.numberFrom.empty() && interval.numberTo.empty())
        return std::nullopt;
    // These bounds stand in for a side left empty: numberFrom "25" alone gives 25 to 10000.
    int32_t first = 0;
    int32_t last = 10000;
    if (!interval.numberFrom.empty())
        first = Qorv::stoiText(interval.numberFrom);
    if (!interval.numberTo.empty())
        last = Qorv::stoiText(interval.numberTo);
    return std::make_pair(first, last);
}
