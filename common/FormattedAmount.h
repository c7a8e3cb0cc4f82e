#pragma once

#include <string>

/// An amount and its text with exactly two decimals ('.' as the point); the value is not rounded.
struct FormattedAmount {
    double value = 0.0;
    std::string text = "0.00";

    FormattedAmount() = default;
    explicit FormattedAmount(double amount);
};
