#pragma once
// The receipt text parser: finds a bill's command, removes raw blocks, translates the escape
// pairs into printable text and has the eKasa reader read the receipt or the location.

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "intake/Bill.h"

namespace tolmar::pn8100::dal {

/// The character after '^' -> its printable replacement. Owned by the business model.
using EscapeReplacementMap = std::unordered_map<char, std::string>;

/// Puts the ten fixed entries into the map ('H', 'N', 'B' and 'Z' empty until configured).
void buildEscapeReplacements(EscapeReplacementMap& map);
void setEscBReplacement(EscapeReplacementMap& map, const std::string& text);
void setEscHReplacement(EscapeReplacementMap& map, const std::string& text);
void setEscNReplacement(EscapeReplacementMap& map, const std::string& text);
void setEscZReplacement(EscapeReplacementMap& map, const std::string& text);

/// The text without raw blocks (ESC 'F' or ESC '>' up to ETX); the ESC that opened one stays.
std::string stripRawBlocks(const std::string& text);

/// The replacement of the pair (c, next) and whether `next` was consumed.
std::pair<std::string, bool> translateEscapePair(const EscapeReplacementMap& map, char c, char next);

/// The printable text: every pair translated by translateEscapePair.
std::string translateEscapes(const EscapeReplacementMap& map, const std::string& text);

/// translateEscapes(map, stripRawBlocks(text)) in one pass over the text.
std::string printableText(const EscapeReplacementMap& map, const std::string& text);

/// Parses one bill text. Throws FmException -553 (ESC '#' anywhere), -1001 (no command), or
/// what the eKasa readers throw.
std::unique_ptr<Bill> parseBill(std::string text, const EscapeReplacementMap& map);

/// The command parseBill finds in the text; the empty command where it finds none or refuses the
/// text for ESC '#'. Reads nothing else of the bill.
BillCommand commandOf(const std::string& text);

/// Does nothing: a bill is released by its owner.
void destroyBill(Bill* bill);

}  // namespace tolmar::pn8100::dal
