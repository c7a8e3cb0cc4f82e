/*
 * Rounds amounts in decimal text instead of binary arithmetic: both functions take the cents as
 * digits from roundedDigits(), which drops the sign, and put the sign back at the end.
 */
#include "common/Money.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// Shortest round-trip fixed text of |amount|, rounded half away from zero to two decimals.
std::string roundedDigits(double amount) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(amount), std::chars_format::fixed);
    std::string text(buf, res.ptr);
    std::string::size_type dot = text.find('.');
    std::string whole = dot == std::string::npos ? text : text.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
    // One digit decides: 1.005 has "005" after the point, so "100" goes up to "101".
    bool up = frac.size() > 2 && frac[2] >= '5';
    frac.resize(2, '0');
    std::string digits = whole + frac;
    if (up) {
        int i = static_cast<int>(digits.size()) - 1;
        // Carries through nines: 9.999 gives "999", then "000", and the inserted 1 makes "1000".
        while (i >= 0 && digits[i] == '9') {
            digits[i] = '0';
            --i;
        }
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    return digits;  // the amount in cents, as decimal digits
}

}  // namespace

double roundMoney(double amount) {
    if (!std::isfinite(amount))
        return amount;
    std::string digits = roundedDigits(amount);
    // At least three digits are there, as the whole part is never empty: 0.5 gives "050" and so
    // "0.50".
    std::string text = digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return amount < 0 ? -value : value;
}

int64_t toCents(double amount) {
    if (!std::isfinite(amount))
        return 0;
    std::string digits = roundedDigits(amount);
    int64_t cents = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), cents);
    return amount < 0 ? -cents : cents;
}
