/*
 * Converts between std::tm and the fixed date texts. The formatters differ only in the pattern
 * they hand to one classic-locale stream. Parsing moves one shared position through the number and
 * separator readers and stores each field once it is accepted, so a text that breaks off keeps
 * what was read before the break.
 */
#include "db/DateText.h"

#include <cctype>
#include <iomanip>
#include <locale>
#include <sstream>

namespace {

std::string format(const std::tm& time, const char* pattern) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::put_time(&time, pattern);
    return out.str();
}

// Reads at most `width` digits (after optional blanks) into `field`; false when there is none.
bool readNumber(const std::string& text, std::size_t& pos, int width, int& field) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    int value = 0;
    int digits = 0;
    // With width 4, "20215" gives 2021 and leaves the 5, on which the following separator check
    // fails.
    while (digits < width && pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return false;
    field = value;
    return true;
}

bool readSeparator(const std::string& text, std::size_t& pos, char separator) {
    if (separator == ' ') {  // a blank in the pattern matches any run of white space
        // The run may be empty, so "2021-03-0712" still reads as day 7, hour 12.
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        return true;
    }
    if (pos < text.size() && text[pos] == separator) {
        ++pos;
        return true;
    }
    return false;
}

}  // namespace

std::string formatDate(const std::tm& time) { return format(time, "%Y-%m-%d"); }

std::string formatMonth(const std::tm& time) { return format(time, "%Y-%m"); }

std::string formatDateTime(const std::tm& time) { return format(time, "%Y-%m-%d %H:%M:%S"); }

std::tm parseDateTime(const std::string& text) {
    std::tm result{};
    std::size_t pos = 0;
    int value = 0;
    if (!readNumber(text, pos, 4, value))
        return result;
    // std::tm counts years from 1900 and months from 0, so 2021-03 becomes 121 and 2.
    result.tm_year = value - 1900;
    if (!readSeparator(text, pos, '-') || !readNumber(text, pos, 2, value) || value < 1 || value > 12)
        return result;
    result.tm_mon = value - 1;
    if (!readSeparator(text, pos, '-') || !readNumber(text, pos, 2, value) || value < 1 || value > 31)
        return result;
    result.tm_mday = value;
    if (!readSeparator(text, pos, ' ') || !readNumber(text, pos, 2, value) || value > 23)
        return result;
    result.tm_hour = value;
    if (!readSeparator(text, pos, ':') || !readNumber(text, pos, 2, value) || value > 59)
        return result;
    result.tm_min = value;
    // Second 60 is let through because std::tm allows for a leap second.
    if (!readSeparator(text, pos, ':') || !readNumber(text, pos, 2, value) || value > 60)
        return result;
    result.tm_sec = value;
    return result;
}
