#pragma once
// Decimal conversions with the standard exception types and the run-time texts this program's
// messages carry ("invalid stol argument", "stoul argument out of range", ...). Like std::stol
// and std::stoul over a 32-bit long: leading white space and a sign are accepted and the
// conversion stops at the first character that is no digit.

#include <cstdint>
#include <string>

/// @throw std::invalid_argument "invalid stol argument" when no digit follows;
///        std::out_of_range "stol argument out of range" outside the 32-bit range.
int32_t stolText(const std::string& text);

/// @throw std::invalid_argument "invalid stoul argument" when no digit follows;
///        std::out_of_range "stoul argument out of range" past 32 bits.
uint32_t stoulText(const std::string& text);
