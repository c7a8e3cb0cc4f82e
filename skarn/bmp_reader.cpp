/*
 * Decodes an uncompressed one-bit BMP held in memory into one byte per pixel, rows from the top.
 * Headers, palette and pixel area are checked against the data size before they are read, and the
 * first mismatch returns early with a code. The little-endian helpers do no bounds checks, so
 * those tests must stay ahead of the reads.
 */
#include "skarn/bmp_reader.h"

#include "skarn/ReturnCodes.h"

namespace skarn {
namespace {

constexpr int kNotLoadable = codes::kLinkFailure;
constexpr int kNotMonochrome = codes::kBitmapNotMonochrome;

std::uint32_t le16(const std::string& b, std::size_t at) {
    // Through std::uint8_t first, since a plain char may be signed and a byte of 0x80 or more
    // would then spread ones over the upper bits.
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}

unsigned luminance(const std::string& b, std::size_t entry) {
    // Palette entries are stored blue, green, red.
    return 114u * std::uint8_t(b[entry]) + 587u * std::uint8_t(b[entry + 1]) + 299u * std::uint8_t(b[entry + 2]);
}

}  // namespace

BmpReadResult decodeMonochromeBmp(const std::string& b) {
    BmpReadResult result;
    constexpr std::size_t fileHeader = 14;
    // 26 bytes cover the file header and the shortest info header, so the reads at 10 and 14 and
    // those of the 12-byte header stay in range.
    if (b.size() < fileHeader + 12 || b[0] != 'B' || b[1] != 'M') {
        result.code = kNotLoadable;
        return result;
    }
    const std::uint64_t dataOffset = le32(b, 10);
    const std::uint32_t infoSize = le32(b, fileHeader);
    if (infoSize < 12 || fileHeader + std::uint64_t(infoSize) > b.size()) {
        result.code = kNotLoadable;
        return result;
    }

    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteEntrySize = 4;
    if (infoSize == 12) { // BITMAPCOREHEADER
        width = le16(b, fileHeader + 4);
        height = le16(b, fileHeader + 6);
        planes = le16(b, fileHeader + 8);
        bitCount = le16(b, fileHeader + 10);
        paletteEntrySize = 3;
    } else if (infoSize >= 40) {
        width = std::int32_t(le32(b, fileHeader + 4));
        height = std::int32_t(le32(b, fileHeader + 8));
        planes = le16(b, fileHeader + 12);
        bitCount = le16(b, fileHeader + 14);
        compression = le32(b, fileHeader + 16);
        colorsUsed = le32(b, fileHeader + 32);
    } else {
        result.code = kNotLoadable;
        return result;
    }

    const bool knownDepth = bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
                            bitCount == 32;
    if (planes != 1 || !knownDepth || width < 0) {
        result.code = kNotLoadable;
        return result;
    }
    // Tested after the depth list: 24 bits per pixel gives the not-monochrome code, an unlisted
    // depth such as 2 gives not loadable.
    if (bitCount != 1) {
        result.code = kNotMonochrome;
        return result;
    }
    if (compression != 0) { // BI_RGB only for one-bit pictures
        result.code = kNotLoadable;
        return result;
    }

    const bool topDown = height < 0;
    const std::uint64_t w = std::uint64_t(width);
    // The 64-bit height lets -2^31 be negated without overflow.
    const std::uint64_t h = std::uint64_t(topDown ? -height : height);
    // Rows without columns (or columns without rows) take no pixel bytes, so
    // the file cannot bound them: a few bytes could claim 2^31 empty rows.
    if ((w == 0) != (h == 0)) {
        result.code = kNotLoadable;
        return result;
    }

    const std::uint64_t paletteAt = fileHeader + infoSize;
    const std::uint64_t paletteCount = (colorsUsed == 0 || colorsUsed > 2) ? 2 : colorsUsed;
    if (paletteAt + paletteCount * paletteEntrySize > b.size()) {
        result.code = kNotLoadable;
        return result;
    }
    // Index whose colour is the lighter one reads as a set bit, as in a monochrome device bitmap.
    unsigned lightIndex = 1;
    // A palette of white then black gives 255000 > 0, so index 0 is the light one; equal colours
    // or a single entry keep index 1.
    if (paletteCount == 2 && luminance(b, paletteAt) > luminance(b, paletteAt + paletteEntrySize))
        lightIndex = 0;

    // Rows fill up to four bytes: 33 pixels take 8 bytes, 32 take 4.
    const std::uint64_t stride = ((w + 31) / 32) * 4;
    // Dividing avoids the overflow that stride * h could have, and testing the offset first keeps
    // the subtraction from wrapping. The test also bounds the allocation below to eight pixels per
    // byte of file data.
    if (dataOffset > b.size() || (h != 0 && stride > (b.size() - dataOffset) / h)) {
        result.code = kNotLoadable;
        return result;
    }

    MonoBitmap& bitmap = result.bitmap;
    bitmap.width = std::uint32_t(w);
    bitmap.height = std::uint32_t(h);
    bitmap.pixels.assign(w * h, 0);
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint64_t fileRow = topDown ? y : h - 1 - y;
        const std::size_t row = std::size_t(dataOffset + fileRow * stride);
        for (std::uint64_t x = 0; x < w; ++x) {
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            const unsigned bit = (std::uint8_t(b[row + x / 8]) >> (7 - x % 8)) & 1u;
            bitmap.pixels[std::size_t(y * w + x)] = bit == lightIndex ? 1 : 0;
        }
    }
    return result;
}

}  // namespace skarn
