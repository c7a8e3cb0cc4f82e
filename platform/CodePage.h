#pragma once
// Conversions between the program's narrow text (Windows-1250), code page 852 (the fiscal
// printer's), UTF-8 (the system's file names and XML) and UTF-16 (wide text of the controls).
// The tables are our own; no locale of the system is used.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// Windows-1250 to UTF-16, one unit per byte. The five bytes Windows-1250 leaves undefined
/// (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls of the same value, as Windows does,
/// so every byte survives a round trip.
std::u16string cp1250ToUtf16(std::string_view text);

/// UTF-16 to Windows-1250, one byte per character; a character Windows-1250 lacks (a surrogate
/// pair counts as one character, a lone surrogate too) becomes `replacement`.
std::string utf16ToCp1250(std::u16string_view text, char replacement = '?');

/// Code page 852 to Windows-1250, byte for byte (same length). Characters both have keep their
/// meaning; box drawing becomes '-', '|' or '+', shading and blocks become '#', the rest '?'.
std::string cp852ToCp1250(std::string_view text);

/// Windows-1250 to code page 852, byte for byte (same length). Characters both have keep their
/// meaning; quotes, dashes and the like become their ASCII look-alikes, the rest '?'.
std::string cp1250ToCp852(std::string_view text);

/// Strict UTF-8 to Windows-1250. Invalid UTF-8 (bad sequence, overlong form, surrogate, truncated
/// text) or a character above U+FFFF throws std::range_error("bad conversion"); a character that
/// Windows-1250 lacks becomes '?'.
std::string utf8ToCp1250(std::string_view utf8);

/// Strict UTF-8 to UTF-16, with the same errors as utf8ToCp1250.
std::u16string utf8ToUtf16(std::string_view utf8);

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

/// Windows-1250 to UTF-8 (never fails, see cp1250ToUtf16).
std::string cp1250ToUtf8(std::string_view text);

/// UTF-8 to Windows-1250 for names that must be found again (file names): nullopt unless the text
/// is valid UTF-8, every character exists in Windows-1250 and converting back gives the same bytes.
std::optional<std::string> utf8ToCp1250Exact(std::string_view utf8);

}  // namespace platform
