#pragma once
// Date texts as the sales database stores and compares them (local time, classic digits).

#include <ctime>
#include <string>

/// "%Y-%m-%d", for example 2021-03-07.
std::string formatDate(const std::tm& time);

/// "%Y-%m", for example 2021-03.
std::string formatMonth(const std::tm& time);

/// "%Y-%m-%d %H:%M:%S", the form of every date column.
std::string formatDateTime(const std::tm& time);

/// Reads "%Y-%m-%d %H:%M:%S" into a zeroed std::tm; the fields after the first mismatch stay 0.
std::tm parseDateTime(const std::string& text);
