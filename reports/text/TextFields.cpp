/*
 * Formats and reads plain numbers with character arithmetic and the charconv functions, so the
 * global locale has no influence on the result.
 */
#include "reports/text/TextFields.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "common/Utilities.h"

std::string padLeft(const std::string& text, std::size_t width) {
    // Returning here also keeps the unsigned subtraction below from wrapping around.
    if (text.size() >= width)
        return text;
    return std::string(width - text.size(), ' ') + text;
}

std::string centsText(int64_t cents) {
    // Magnitude as unsigned so that the smallest 64-bit value keeps its digits.
    const uint64_t magnitude = cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    // The sign is written apart because the whole part alone would lose it: for -5 the magnitude 5
    // gives "0" before the point and "05" after it.
    std::string out = cents < 0 ? "-" : "";
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude / 100);
    out.append(buf, res.ptr);
    out += '.';
    const auto rest = static_cast<char>(magnitude % 100);
    out += static_cast<char>('0' + rest / 10);
    out += static_cast<char>('0' + rest % 10);
    return out;
}

namespace {

std::size_t skipSpace(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isClassicSpace(text[i]))
        ++i;
    return i;
}

}  // namespace

unsigned long long leadingUnsigned(const std::string& text) {
    std::size_t i = skipSpace(text);
    std::size_t end = i;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    unsigned long long value = 0;
    // Without digits the range is empty and value stays 0. On overflow from_chars leaves value
    // unchanged too, so that case needs its own return.
    auto res = std::from_chars(text.data() + i, text.data() + end, value);
    if (res.ec == std::errc::result_out_of_range)
        return std::numeric_limits<unsigned long long>::max();
    return value;
}
