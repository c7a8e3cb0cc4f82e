#pragma once
// Scanners that take values out of a receipt text (narrow Windows-1250 text), from an input
// stream or from a text held in memory (the reader of a bill); both read alike.

#include <istream>
#include <string>
#include <string_view>

#include "common/FormattedAmount.h"
#include "ekasa/StreamChars.h"

namespace EKasa {

/// The text up to the two-character terminator (taken, not part of the value); every character
/// before it belongs to the value. FmException -1003 when the text ends first.
std::string readDelimited(std::istream& in, std::string_view terminator);
std::string readDelimited(TextChars& chars, std::string_view terminator);

/// The first number from here on: the value and the text read ('.' or ',' becomes '.'); the
/// character that ends the number is taken. FmException -1003 when the text ends before a digit.
FormattedAmount readNumber(std::istream& in);
FormattedAmount readNumber(TextChars& chars);

/// The text of one item, up to the end of the line that holds its item sequence (the LF is
/// taken, not kept); a minus sign right after "^Q" is dropped. Never fails.
std::string readItemText(std::istream& in);
/// The same into `text`, which keeps its room from one item to the next.
void readItemText(TextChars& chars, std::string& text);

}  // namespace EKasa
