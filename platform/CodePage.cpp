/*
 * Converts text between Windows-1250, code page 852, UTF-8 and UTF-16 using two hand-written
 * tables of the upper 128 bytes. Everything else is derived from them at compile time: two
 * 256-byte tables for the direct code page conversions and a sorted reverse table for finding a
 * character's Windows-1250 byte. UTF-8 input goes through one strict decoder, whose failure
 * becomes an exception in the throwing conversions and an empty optional in the exact one. Bytes
 * below 0x80 mean the same in each encoding and pass through unchanged.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace platform {

namespace {

// Unicode of the bytes 0x80-0xFF of Windows-1250; the undefined bytes map to the C1 control of
// the same value.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};

// Unicode of the bytes 0x80-0xFF of code page 852.
constexpr std::array<char16_t, 128> kCp852High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,  // 80
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,  // 88
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,  // 90
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,  // A0
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,  // B0
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,  // D0
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,  // E0
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,  // E8
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,  // F8
};

// One byte for a character the other code page lacks: an ASCII look-alike where one exists.
constexpr char lookAlike(char16_t u) {
    // Serves both directions, so each result must be plain ASCII, which has the same byte in
    // either code page. The single cases come before the ranges because 0x2500 and 0x2550 also lie
    // inside the box-drawing range and would otherwise become '+'.
    switch (u) {
    case 0x2500: case 0x2550: case 0x2013: case 0x2014: return '-';  // horizontal lines, dashes
    case 0x2502: case 0x2551: case 0x00A6: return '|';
    case 0x20AC: return 'E';  // euro sign
    case 0x201A: return ',';
    case 0x201C: case 0x201D: case 0x201E: return '"';
    case 0x2018: case 0x2019: return '\'';
    case 0x2039: return '<';
    case 0x203A: return '>';
    case 0x2026: case 0x00B7: return '.';
    case 0x2020: case 0x2021: case 0x00B1: return '+';
    case 0x2030: return '%';
    case 0x2022: return '*';
    case 0x2122: return 'T';
    case 0x00A9: return 'C';
    case 0x00AE: return 'R';
    case 0x00B5: return 'u';
    case 0x00B6: return 'P';
    default: break;
    }
    if (u >= 0x2500 && u <= 0x257F) return '+';  // corners, tees and crosses
    if (u >= 0x2580 && u <= 0x25A0) return '#';  // blocks, shades, black square
    return '?';
}

// Linear search is enough here, since it runs only while the constant tables are being built. The
// result is an offset from byte 0x80, or -1 when the character is absent.
constexpr int indexIn(const std::array<char16_t, 128>& high, char16_t u) {
    for (int i = 0; i < 128; ++i)
        if (high[i] == u) return i;
    return -1;
}

// Builds a byte-to-byte table by going through Unicode. For Windows-1250 to 852, byte 0x8A is
// U+0160, found at index 0x66 of the 852 table, so the entry becomes 0xE6. Byte 0x80 is the euro
// sign, which 852 lacks, so its entry is 'E'.
constexpr std::array<char, 256> translation(const std::array<char16_t, 128>& from,
                                            const std::array<char16_t, 128>& to) {
    std::array<char, 256> t{};
    for (int b = 0; b < 128; ++b) t[b] = static_cast<char>(b);
    for (int b = 128; b < 256; ++b) {
        const int i = indexIn(to, from[b - 128]);
        t[b] = i >= 0 ? static_cast<char>(0x80 + i) : lookAlike(from[b - 128]);
    }
    return t;
}

// The two tables are not inverses of each other: a character replaced by a look-alike in one
// direction stays that ASCII character on the way back.
constexpr std::array<char, 256> kCp852ToCp1250 = translation(kCp852High, kCp1250High);
constexpr std::array<char, 256> kCp1250ToCp852 = translation(kCp1250High, kCp852High);

// (Unicode, Windows-1250 byte) for the upper half, sorted by Unicode for binary search.
constexpr std::array<std::pair<char16_t, unsigned char>, 128> reverseCp1250() {
    std::array<std::pair<char16_t, unsigned char>, 128> r{};
    for (int i = 0; i < 128; ++i) r[i] = {kCp1250High[i], static_cast<unsigned char>(0x80 + i)};
    // Pairs compare by character first, which gives the order the binary search in toCp1250
    // depends on.
    std::sort(r.begin(), r.end());
    return r;
}
constexpr auto kUnicodeToCp1250 = reverseCp1250();

// Windows-1250 byte of a character, or -1 when it has none.
int toCp1250(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    // The reverse table holds 16-bit characters only, so nothing above that range can have a byte.
    if (u > 0xFFFF) return -1;
    // The search key carries byte 0, which sorts before the real entry because stored bytes start
    // at 0x80. Searching for U+0160 therefore lands exactly on the pair (0x0160, 0x8A). A
    // character not in the table lands on a larger neighbour or the end, which the comparison
    // below rejects.
    const auto it = std::lower_bound(kUnicodeToCp1250.begin(), kUnicodeToCp1250.end(),
                                     std::pair<char16_t, unsigned char>{static_cast<char16_t>(u), 0});
    return it != kUnicodeToCp1250.end() && it->first == u ? it->second : -1;
}

char16_t fromCp1250(char c) {
    // Plain char may be signed; without this cast a byte such as 0x8A could be negative and index
    // outside the table.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 ? b : kCp1250High[b - 0x80];
}

// Reads one code point of strict UTF-8 at `pos` and moves past it; false on invalid input
// (stray or missing continuation byte, overlong form, surrogate, above U+10FFFF).
bool nextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) {
    // The caller must ensure that pos is inside the text. On failure pos stays where it was and cp
    // may hold a partial value, so it must not be used.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of
        // ASCII. Example: C5 A0 gives 5 from the lead byte, then (5 << 6) | 0x20 = U+0160.
        return true;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2;
        cp = b0 & 0x0F;
        // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which is
        // overlong; after 0xED one above 0x9F would encode a surrogate.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3;
        cp = b0 & 0x07;
        // After 0xF0 a second byte below 0x90 would be an overlong form of a 16-bit character;
        // after 0xF4 one above 0x8F would exceed U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    // The remaining size includes the lead byte, so it must be greater than the number of
    // continuation bytes. This check keeps the loop below from reading past the end of a truncated
    // text.
    if (s.size() - pos <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[pos + k]);
        if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += extra + 1;
    return true;
}

[[noreturn]] void badConversion() { throw std::range_error("bad conversion"); }

// Strict decoding limited to the 16-bit range, as the wide conversions of the program require.
char32_t nextBmpCodePoint(std::string_view s, std::size_t& pos) {
    char32_t cp;
    if (!nextCodePoint(s, pos, cp) || cp > 0xFFFF) badConversion();
    return cp;
}

// Writes one to four bytes according to the size of the value; U+20AC becomes E2 82 AC. Surrogates
// are not checked here, so utf16ToUtf8 has to replace lone ones before calling.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string translate(std::string_view text, const std::array<char, 256>& table) {
    std::string out(text.size(), '\0');
    // The cast to unsigned char keeps bytes from 0x80 up as indexes 128 to 255 instead of possibly
    // negative ones.
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = table[static_cast<unsigned char>(text[i])];
    return out;
}

}  // namespace

std::u16string cp1250ToUtf16(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = fromCp1250(text[i]);
    return out;
}

std::string utf16ToCp1250(std::u16string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHighSurrogate(text[i]) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            out += replacement;  // a character outside the 16-bit range: not in Windows-1250
            // Skips the low half, so a pair yields one replacement and not two.
            ++i;
            continue;
        }
        // A lone surrogate reaches this point too; it is not in the reverse table, so it becomes
        // the replacement.
        const int b = toCp1250(text[i]);
        out += b >= 0 ? static_cast<char>(b) : replacement;
    }
    return out;
}

std::string cp852ToCp1250(std::string_view text) { return translate(text, kCp852ToCp1250); }

std::string cp1250ToCp852(std::string_view text) { return translate(text, kCp1250ToCp852); }

std::string utf8ToCp1250(std::string_view utf8) {
    std::string out;
    // Each character takes at least one UTF-8 byte and yields exactly one output byte, so this
    // capacity is always enough.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const int b = toCp1250(nextBmpCodePoint(utf8, pos));
        out += b >= 0 ? static_cast<char>(b) : '?';
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    // Characters above U+FFFF throw instead of becoming surrogate pairs, so each code point gives
    // exactly one unit. As a result, utf16ToUtf8 can produce four-byte sequences that this
    // function refuses.
    for (std::size_t pos = 0; pos < utf8.size();) out += static_cast<char16_t>(nextBmpCodePoint(utf8, pos));
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // Each half carries ten bits of the value above 0x10000. For D83D DE00 that is 0x10000
            // + (0x3D << 10) + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::string cp1250ToUtf8(std::string_view text) {
    std::string out;
    // A starting size only: a byte from the upper half grows to two or three bytes, the euro sign
    // to three.
    out.reserve(text.size());
    for (char c : text) appendUtf8(out, fromCp1250(c));
    return out;
}

std::optional<std::string> utf8ToCp1250Exact(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        char32_t cp;
        // Calls the decoder directly, because invalid input is an ordinary answer here and not an
        // exception. Characters above U+FFFF pass this step and are refused by toCp1250 below.
        if (!nextCodePoint(utf8, pos, cp)) return std::nullopt;
        const int b = toCp1250(cp);
        // No '?' is substituted: a name with a replaced character would no longer match the one it
        // came from.
        if (b < 0) return std::nullopt;
        out += static_cast<char>(b);
    }
    if (cp1250ToUtf8(out) != utf8) return std::nullopt;
    return out;
}

}  // namespace platform
