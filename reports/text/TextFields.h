#pragma once
// Number and field texts shared by the answers and the generated bills (classic locale).

#include <cstddef>
#include <cstdint>
#include <string>

/// The text right-aligned in `width` characters, blanks on the left, never cut.
std::string padLeft(const std::string& text, std::size_t width);

/// A whole number of cents as an amount with two decimals: -5 gives "-0.05".
std::string centsText(int64_t cents);

/// Leading white space skipped, decimal digits read up to the first other character; 0 when no
/// digit comes first, the largest value on overflow.
unsigned long long leadingUnsigned(const std::string& text);
