#pragma once

#include <cstdint>

/// Rounds an amount to whole cents, half away from zero, working from the shortest decimal
/// text that reads back as the same double: 1.005 -> 1.01, 0.285 -> 0.29, 12.345 -> 12.35.
/// NaN and infinities come back unchanged.
double roundMoney(double amount);

/// The same rounding, as a whole number of cents (1.005 -> 101). The amount must fit in 64 bits.
int64_t toCents(double amount);
