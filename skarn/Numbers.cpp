/*
 * Formats numbers with std::to_chars, which ignores the locale, so the decimal separator is a
 * point whatever the host program has set.
 */
#include "skarn/Numbers.h"

#include <array>
#include <charconv>

namespace skarn {

std::string integerText(long long value) {
    // The longest value, the smallest long long, takes 20 characters, so the conversion cannot run
    // out of room.
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string fixedText(double value, int decimals) {
    // 309 digits before the point at most, plus sign, point and decimals.
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    // Fails only when the text exceeds 400 characters, as a very large decimals can cause; the
    // caller then gets an empty string.
    if (result.ec != std::errc())
        return std::string();
    return std::string(buffer.data(), result.ptr);
}

std::string generalText(double value) {
    std::array<char, 64> buffer{};
    // For example, 1234567.0 becomes "1.23457e+06" and 0.5 becomes "0.5".
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::general, 6);
    return std::string(buffer.data(), result.ptr);
}

}  // namespace skarn
