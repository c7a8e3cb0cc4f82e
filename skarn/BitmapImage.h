#pragma once

#include <cstdint>
#include <vector>

namespace skarn {

// The bitmap last loaded for the graphic commands: one byte per pixel, rows
// from the top, 1 where the file's bit is set.
struct BitmapImage {
    bool loaded = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;

    void clear() {
        loaded = false;
        width = 0;
        height = 0;
        pixels.clear();
    }
};

}  // namespace skarn
