#pragma once
// Reader of one-bit BMP files for the graphic header commands.

#include <cstdint>
#include <string>
#include <vector>

namespace skarn {

/// A monochrome picture, one byte per pixel in rows from the top: 1 where the
/// pixel has the light colour of the palette (a set bit of a monochrome device
/// bitmap), 0 where it has the dark one.
struct MonoBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

/// Outcome of reading a BMP: code 0 with the picture, -10201 when the data is
/// not a loadable bitmap, -10104 when it has other than one bit per pixel.
struct BmpReadResult {
    int code = 0;
    MonoBitmap bitmap;
};

/// Decodes the bytes of a BMP file (BITMAPCOREHEADER up to BITMAPV5HEADER,
/// uncompressed, bottom-up or top-down rows). Never throws for bad input.
BmpReadResult decodeMonochromeBmp(const std::string& fileBytes);

}  // namespace skarn
