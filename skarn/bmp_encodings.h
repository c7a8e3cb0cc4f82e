#pragma once
// The printer encodings of a prepared graphic header.

#include "skarn/bmp_reader.h"

#include <string>

namespace skarn {

/// The four byte strings one preparation makes of a picture (the RAM encoding
/// is the column encoding).
struct GraphicEncodings {
    std::string raster;
    std::string band;
    std::string column;
};

/// Builds the encodings. Without inversion a dark pixel prints (bit 1) and the
/// area beyond the picture stays blank; with inversion both are the other way round.
GraphicEncodings encodeGraphic(const MonoBitmap& bitmap, bool inverse);

}  // namespace skarn
