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

// Fixed units of the _int forms: hundredths (money, VAT), thousandths
// (quantities), ten-thousandths (unit prices, exchange rates).
inline double hundredths(int value) { return value / 100.0; }
inline double thousandths(int value) { return value / 1000.0; }
inline double tenThousandths(int value) { return value / 10000.0; }

}  // namespace skarn
