#pragma once

#include <ctime>

/// Local broken-down time of `time` (64-bit), serialised under one process-wide lock.
std::tm localTime(std::time_t time);

/// Local broken-down time of "now", read through the injectable clock.
std::tm localTimeNow();
