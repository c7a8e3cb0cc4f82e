#pragma once
// Small conversions shared by the whole program. Narrow text is Windows-1250; wide text (what a
// window control gives or takes) is UTF-16.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

/// Folder of the running program, normalised, without a trailing '/' (the root stays "/").
std::string getAppFolder();

/// Names in `folder` ("." and ".." and sub-folders included), keeping only those that begin with
/// `prefix` and end with `suffix` where these are not empty; an unreadable folder gives none. The
/// folder is reached through the links `links` allows.
std::vector<std::string> listFolderFiles(const char* folder, const std::string& suffix,
                                         const std::string& prefix,
                                         platform::LinkRule links = platform::LinkRule::Follow);

/// Each byte as '~' and two upper-case hexadecimal digits: "\x1B\x70" gives "~1B~70".
std::string toTildeHex(const std::string& bytes);

/// The value in fixed notation with `decimals` digits after a '.' (classic locale).
std::string formatFixed(double value, int16_t decimals);

/// True when every character lies in one of the ranges "x-y" of `ranges` (compared as signed
/// bytes); a range text without '-' accepts every text, an empty text is always accepted.
bool isInCharRanges(const std::string& text, const std::string& ranges);

/// Code page 852 bytes as Windows-1250 text.
std::string cp852ToAnsi(const std::string& text);

/// A number typed into a window: digits, the first '.' or ',' as the decimal point, a leading
/// '-'; everything else is ignored. Unreadable text gives 0.
double parseDecimalText(const std::u16string& text);

/// A number of a receipt text: digits, '.' or ',' as the point, the first '-' wherever it stands;
/// read as far as it is a number, 0 when nothing can be read; too large for a double gives the
/// largest double of its sign (as a classic-locale stream does).
double parseNumberText(const std::string& text);

bool isDigit(char c);
/// White space of the classic locale: blank, tab, line feed, vertical tab, form feed, return.
bool isClassicSpace(char c);
/// A whole number in decimal, with a '-' when negative (classic locale).
std::string decimalText(long long value);
std::string keepDigits(const std::string& text);
/// False for an empty text.
bool isAllDigits(const std::string& text);
/// A receipt number as the module gives it (digits only, leading zeros included); none for any
/// other text or one past the largest 64-bit number.
std::optional<int64_t> receiptNumberValue(const std::string& digits);

/// Accepts a digit key as it is and '.' or ',' as the regional decimal separator.
bool acceptDecimalKey(char16_t& key);

/// Backspace, tab, enter, left, right, insert and delete (the Windows virtual-key codes).
bool isEditingKey(uint16_t key);

/// The text with its first ',' replaced by '.'.
std::u16string decimalCommaToPoint(const std::u16string& text);

/// "0x1B,0x70,0x01" as the bytes 1B 70 01; each element is read as an unsigned hexadecimal number
/// and keeps its low eight bits, an element without digits gives 0.
std::string hexListToBytes(const std::string& text);

/// Appends the decimal digits of `value`, zero-filled to `width` digits, after a '-' when negative
/// (classic locale).
void appendZeroPadded(std::string& out, long long value, int width);

/// "Rok: 2024 Mesiac: 3 Deň: 5 Čas: 09:07:03" in local time.
std::string formatTimeSk(std::time_t time);

/// "2024-03-05T09:07:03..." read over the current local time; text after the seconds is ignored,
/// fields that are not read keep the current time's values, an empty text gives the current time.
std::tm parseIsoDateTime(const std::string& text);
