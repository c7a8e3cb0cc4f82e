#pragma once
// The user's regional number settings (only where the program shows or reads numbers the way the
// user's desktop does; files, frames and bills use the classic locale).

namespace platform {

/// The decimal separator of the user's regional settings: the radix character of the LC_NUMERIC
/// locale named by LC_ALL, LC_NUMERIC or LANG (read without setlocale); when that locale is not
/// installed, ',' for languages that write a decimal comma (sk, cs, de, ...), '.' otherwise.
char decimalSeparator();

/// Makes decimalSeparator() return `separator`; 0 restores the real setting.
void setDecimalSeparatorForTests(char separator);

}  // namespace platform
