#pragma once
// UTF-8 text of the eKasa XML files to the program's narrow text.

#include <string>

/// Narrow text of a zero-terminated UTF-8 text in the given code page; only 1250 has a table.
/// One character gives one byte; a character the code page lacks becomes '?'.
/// Throws std::range_error("bad conversion") for invalid UTF-8 or a character above U+FFFF,
/// and FmException -1228 for a code page without a table.
std::string utf8ToNarrow(const char* utf8, unsigned codePage);

/// utf8ToNarrow into Windows-1250 (the text is read up to its first zero byte).
std::string utf8ToCp1250(const std::string& utf8);
