/*
 * Turns a monochrome picture into three byte strings that hold its printed bits in different
 * orders, each behind a four-byte header. encodeGraphic makes a bit view that settles inversion
 * and the area beyond the picture, then packs eight pixels per byte in three loops. The loops can
 * therefore run past the picture up to a multiple of eight.
 */
#include "skarn/bmp_encodings.h"

#include <cstdint>

namespace skarn {
namespace {

class PrintedBits {
public:
    PrintedBits(const MonoBitmap& bitmap, bool inverse) : bitmap_(bitmap), inverse_(inverse) {}

    unsigned at(std::uint64_t x, std::uint64_t y) const
    {
        // Outside the picture the pixel counts as set (light).
        const bool inside = x < bitmap_.width && y < bitmap_.height;
        // The cast to 32 bits comes after the bounds test, so a large coordinate cannot wrap back
        // into the picture.
        const unsigned b = inside ? bitmap_.at(std::uint32_t(x), std::uint32_t(y)) : 1u;
        return inverse_ ? b : 1u - b;
    }

    // Rows 8*band .. 8*band+7 of column x, the top row in the highest bit.
    char columnByte(std::uint64_t x, std::uint64_t band) const
    {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i)
            byte = byte << 1 | at(x, band * 8 + i);
        return char(byte);
    }

    // Columns x .. x+7 of row y, the leftmost in the highest bit.
    char rowByte(std::uint64_t x, std::uint64_t y) const
    {
        unsigned byte = 0;
        for (unsigned i = 0; i < 8; ++i)
            byte = byte << 1 | at(x + i, y);
        return char(byte);
    }

private:
    // Held by reference: the bitmap must outlive this object.
    const MonoBitmap& bitmap_;
    bool inverse_;
};

std::string header(std::uint64_t first, std::uint64_t third) {
    return std::string{char(first & 0xFF), '\0', char(third & 0xFF), '\0'};
}

}  // namespace

GraphicEncodings encodeGraphic(const MonoBitmap& bitmap, bool inverse) {
    const PrintedBits bits(bitmap, inverse);
    const std::uint64_t w = bitmap.width;
    const std::uint64_t h = bitmap.height;
    // Rounds up to whole bytes: 20 by 10 pixels give 3 byte columns and 2 bands, hence 48 raster,
    // 40 band and 48 column bytes after the headers.
    const std::uint64_t byteColumns = (w + 7) / 8;
    const std::uint64_t bands = (h + 7) / 8;

    GraphicEncodings out;
    out.raster = header(byteColumns, h + 7);
    out.band = header(w, bands);
    out.column = header(byteColumns, bands);
    if (w == 0 || h == 0)
        return out;

    out.raster.reserve(4 + byteColumns * bands * 8);
    for (std::uint64_t y = 0; y < bands * 8; ++y)
        for (std::uint64_t x = 0; x < w; x += 8)
            out.raster += bits.rowByte(x, y);

    out.band.reserve(4 + w * bands);
    for (std::uint64_t band = 0; band < bands; ++band)
        for (std::uint64_t x = 0; x < w; ++x)
            out.band += bits.columnByte(x, band);

    out.column.reserve(4 + byteColumns * 8 * bands);
    // Runs over the padded width, 24 columns for a width of 20, whereas the band loop stops at the
    // real width.
    for (std::uint64_t x = 0; x < byteColumns * 8; ++x)
        for (std::uint64_t band = 0; band < bands; ++band)
            out.column += bits.columnByte(x, band);
    return out;
}

}  // namespace skarn
