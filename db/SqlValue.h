#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

/// One value to bind at run time: SQL NULL, an integer, a real or a text.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string>;

/// An SQL condition with '?' placeholders and the values that fill them, in order.
struct SqlCondition {
    std::string text;
    std::vector<SqlValue> values;
};
