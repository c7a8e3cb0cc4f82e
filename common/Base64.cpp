/*
 * Converts between bytes and Base64 text by moving 24-bit groups: three bytes on one side, four
 * 6-bit values on the other. Encoding looks each value up in the alphabet, and decoding reverses
 * that by character ranges. Both treat an incomplete last group separately after the main loop.
 */
#include "common/Base64.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, or -1 for anything else.
int valueOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

std::string base64Encode(const uint8_t* bytes, uint32_t count) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Widening first keeps
    // the sum from wrapping.
    out.reserve((static_cast<std::size_t>(count) + 2) / 3 * 4);
    uint32_t i = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += alphabet[(group >> 6) & 63];
        out += alphabet[group & 63];
    }
    uint32_t left = count - i;
    if (left > 0) {
        // One byte 0x4D gives the group 0x4D0000, whose top values 19 and 16 make "TQ==".
        uint32_t group = uint32_t{bytes[i]} << 16;
        if (left == 2)
            group |= uint32_t{bytes[i + 1]} << 8;
        out += alphabet[(group >> 18) & 63];
        out += alphabet[(group >> 12) & 63];
        out += left == 2 ? alphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<uint8_t> base64Decode(const std::string& text) {
    std::vector<uint8_t> out;
    // The extra 2 covers the bytes of an incomplete last group.
    out.reserve(text.size() / 4 * 3 + 2);
    uint32_t group = 0;
    int held = 0;
    for (char c : text) {
        int value = valueOf(c);
        if (value < 0)
            break;
        group = (group << 6) | static_cast<uint32_t>(value);
        if (++held == 4) {
            out.push_back(static_cast<uint8_t>(group >> 16));
            out.push_back(static_cast<uint8_t>(group >> 8));
            out.push_back(static_cast<uint8_t>(group));
            group = 0;
            held = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" gives 19 * 64 + 16 = 1232,
    // and 1232 >> 4 = 0x4D. Three hold 18 bits with 2 of filler.
    if (held == 2) {
        out.push_back(static_cast<uint8_t>(group >> 4));
    } else if (held == 3) {
        out.push_back(static_cast<uint8_t>(group >> 10));
        out.push_back(static_cast<uint8_t>(group >> 2));
    }
    return out;
}
