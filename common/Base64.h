#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// Base64 with the standard alphabet and '=' padding, no line breaks.
std::string base64Encode(const uint8_t* bytes, uint32_t count);

/// The same for bytes held in a text.
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                        static_cast<uint32_t>(bytes.size()));
}

/// Decodes up to the first '=' or the first character outside the alphabet; a trailing
/// group of two or three characters gives one or two bytes, a single one nothing.
std::vector<uint8_t> base64Decode(const std::string& text);
