/*
 * Reads sign and magnitude in one shared 64-bit reader, after which each conversion applies the
 * sign by its own rule.
 */
#include "db/NumberText.h"

#include <cctype>
#include <limits>
#include <stdexcept>

namespace {

// Magnitude and sign of the leading decimal number of `text`.
void readDecimal(const std::string& text, const char* name, uint64_t limit, bool& negative, uint64_t& magnitude) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
        throw std::invalid_argument(std::string("invalid ") + name + " argument");
    magnitude = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        magnitude = magnitude * 10 + static_cast<uint64_t>(text[pos] - '0');
        // Testing after each digit also keeps the 64-bit sum from overflowing: before the next
        // step it is below 2^32, so ten times that plus 9 still fits.
        if (magnitude > limit)
            throw std::out_of_range(std::string(name) + " argument out of range");
    }
}

}  // namespace

int32_t stolText(const std::string& text) {
    bool negative = false;
    uint64_t magnitude = 0;
    // The limit is 2^31 because -2147483648 is valid; the same magnitude without a minus sign is
    // refused below.
    readDecimal(text, "stol", uint64_t{1} << 31, negative, magnitude);
    if (!negative && magnitude > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::out_of_range("stol argument out of range");
    // Negating in 64 bits is needed for 2147483648, which int32_t cannot hold as a positive value.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
}

uint32_t stoulText(const std::string& text) {
    bool negative = false;
    uint64_t magnitude = 0;
    readDecimal(text, "stoul", std::numeric_limits<uint32_t>::max(), negative, magnitude);
    // As strtoul: a minus sign negates in unsigned arithmetic.
    uint32_t value = static_cast<uint32_t>(magnitude);
    // "-1" gives 4294967295.
    return negative ? static_cast<uint32_t>(0u - value) : value;
}
