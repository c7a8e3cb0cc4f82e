#pragma once

#include <string>

// Number texts for frames and the call log, always in the classic locale.
namespace skarn {

// Decimal digits, "-" before a negative value, no leading zeros.
std::string integerText(long long value);

// Fixed notation with the given number of decimals, rounded as the C library's
// fixed conversion rounds; "-" also before a negative value that rounds to zero.
std::string fixedText(double value, int decimals);

// The form an output stream gives a double by default: six significant digits.
std::string generalText(double value);

}  // namespace skarn
