#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace skarn {

// Bytes of a password field inside a frame: the raw log writes them as "**".
struct SecretRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

using SecretRanges = std::span<const SecretRange>;

// A command frame from 0x1C through 0x04 (without its check byte).
struct FrameBytes {
    std::string bytes;
    std::vector<SecretRange> secrets;
};

}  // namespace skarn
