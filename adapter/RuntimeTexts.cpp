/*
 * Reads numbers from the start of a text with std::from_chars, which reports errors by code, and
 * turns those codes into standard exceptions with fixed messages. Both parsers first step over
 * what from_chars refuses, such as leading blanks and a plus sign, and leave whatever follows the
 * number unread.
 */
#include "adapter/RuntimeTexts.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Qorv {

namespace {

bool isBlank(char c)
{
    // The cast matters: isspace is undefined for a negative char other than EOF.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

int stoiText(const std::string& text, int base)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only before a hex digit, so "0xg" still gives 0 from its leading zero.
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint64_t magnitude = 0;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(begin, end, magnitude, base);
    if (stop == begin)
        throw std::invalid_argument("invalid stoi argument");
    // The negative range reaches one further: "-2147483648" passes, while "2147483648" throws.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    if (ec == std::errc::result_out_of_range || magnitude > static_cast<uint64_t>(limit))
        throw std::out_of_range("stoi argument out of range");
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return static_cast<int>(value);
}

double stodText(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // In "+-5" the plus stays, so from_chars finds no number and the text is refused.
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    double value = 0;
    const char* begin = text.data() + i;
    auto [stop, ec] = std::from_chars(begin, text.data() + text.size(), value);
    if (stop == begin)
        throw std::invalid_argument("invalid stod argument");
    if (ec == std::errc::result_out_of_range)
        throw std::out_of_range("stod argument out of range");
    return value;
}

void throwStringTooLong()
{
    throw std::length_error("string too long");
}

}  // namespace Qorv
