#include "common/FormattedAmount.h"

#include <charconv>

FormattedAmount::FormattedAmount(double amount) : value(amount) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
    text.assign(buf, res.ptr);
}
