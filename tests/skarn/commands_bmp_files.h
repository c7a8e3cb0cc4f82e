/*
 * Builds uncompressed BMP images in memory from a size, a bit depth and a light-or-dark pixel
 * function, and saves them as test input. bmpBytes emits the two headers, the palette for 1-bit
 * images and the padded rows, using putLe for each header and palette number, and writeBmp streams
 * the result to a path. Pixels are drawn for bit counts 1 and 24; with another value the rows stay
 * zero.
 */
#pragma once
// Writes small BMP files for the graphic header tests.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace skarn_test {

struct BmpSpec {
    int width = 0;
    int height = 0;
    int bitCount = 1;
    bool topDown = false;
    bool lightFirst = false;  // palette index 0 white instead of black
    // Whether pixel (x, y), counted from the top left, is light.
    std::function<bool(int, int)> light = [](int, int) { return true; };
};

inline void putLe(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

inline std::string bmpBytes(const BmpSpec& spec)
{
    // Rows are padded to a multiple of four bytes: a width of 10 takes 4 bytes at 1 bit and 32
    // bytes at 24 bits.
    const int stride = ((spec.width * spec.bitCount + 31) / 32) * 4;
    const int paletteEntries = spec.bitCount == 1 ? 2 : 0;
    const std::uint32_t dataOffset = 14 + 40 + 4 * paletteEntries;
    std::string out = "BM";
    putLe(out, dataOffset + std::uint32_t(stride * spec.height), 4);
    putLe(out, 0, 4);
    putLe(out, dataOffset, 4);
    putLe(out, 40, 4);
    putLe(out, std::uint32_t(spec.width), 4);
    // A negative height marks rows stored from the top down; -2 goes out as FE FF FF FF.
    putLe(out, std::uint32_t(spec.topDown ? -spec.height : spec.height), 4);
    putLe(out, 1, 2);
    putLe(out, std::uint32_t(spec.bitCount), 2);
    putLe(out, 0, 4);
    putLe(out, std::uint32_t(stride * spec.height), 4);
    putLe(out, 2835, 4);
    putLe(out, 2835, 4);
    putLe(out, 0, 4);
    putLe(out, 0, 4);
    if (paletteEntries) {
        const std::uint32_t black = 0x00000000, white = 0x00FFFFFF;
        putLe(out, spec.lightFirst ? white : black, 4);
        putLe(out, spec.lightFirst ? black : white, 4);
    }
    for (int row = 0; row < spec.height; ++row) {
        const int y = spec.topDown ? row : spec.height - 1 - row;
        std::string line(std::size_t(stride), '\0');
        for (int x = 0; x < spec.width; ++x) {
            if (spec.bitCount == 1) {
                // The bit is a palette index, not a colour: with white at index 0 a light pixel
                // leaves its bit clear, so the picture is the same under either palette order.
                const bool index1 = spec.light(x, y) != spec.lightFirst;
                if (index1)
                    line[std::size_t(x / 8)] = char(std::uint8_t(line[std::size_t(x / 8)]) | (0x80 >> (x % 8)));
            } else if (spec.bitCount == 24) {
                const char v = spec.light(x, y) ? char(0xFF) : 0;
                line[std::size_t(3 * x)] = line[std::size_t(3 * x + 1)] = line[std::size_t(3 * x + 2)] = v;
            }
        }
        out += line;
    }
    return out;
}

inline void writeBmp(const std::string& path, const BmpSpec& spec)
{
    std::ofstream(path, std::ios::binary) << bmpBytes(spec);
}

}  // namespace skarn_test
