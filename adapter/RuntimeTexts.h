#pragma once
// Conversions and look-ups that throw the standard error types with the run-time texts the
// program's messages show ("invalid stoi argument", "invalid unordered_map<K, T> key", ...).

#include <map>
#include <stdexcept>
#include <string>

namespace Qorv {

/// Decimal (or base 16) integer at the start of the text: blanks skipped, optional sign, digits
/// (for base 16 an optional "0x"); the rest ignored. std::invalid_argument "invalid stoi argument"
/// without digits, std::out_of_range "stoi argument out of range" beyond 32 bits.
int stoiText(const std::string& text, int base = 10);

/// Decimal number at the start of the text, classic locale, rest ignored. std::invalid_argument
/// "invalid stod argument" when none, std::out_of_range "stod argument out of range".
double stodText(const std::string& text);

/// std::length_error "string too long".
[[noreturn]] void throwStringTooLong();

/// map.at(key) with std::out_of_range "invalid unordered_map<K, T> key".
template <typename Map>
const typename Map::mapped_type& atKey(const Map& map, const typename Map::key_type& key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

}  // namespace Qorv
