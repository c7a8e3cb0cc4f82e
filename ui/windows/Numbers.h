#pragma once
// Numbers as the windows read and show them: under the user's decimal separator (given by the
// caller, read at each use), never under the C library's locale. A text that is no number is the
// class library's conversion error.

#include <QString>

#include <cstdint>

namespace ui {

/// A whole number: optional sign and decimal digits, blanks around allowed. Throws
/// platform::Exception "'<text>' is not a valid integer value" otherwise or when it does not fit.
int32_t strToInt(const QString& text);

/// A decimal number with `separator` as its point (an exponent allowed), blanks around allowed.
/// Throws platform::Exception "'<text>' is not a valid floating point value" otherwise.
double strToFloat(const QString& text, char separator);

/// Whole cents in fixed notation with two decimals and `separator`: 123456 -> "1234,56".
QString centsToText(int64_t cents, char separator);

/// The shortest decimal text of whole cents: 1010 -> "10,1", 1000 -> "10", -5 -> "-0,05".
QString centsToShortText(int64_t cents, char separator);

}  // namespace ui
