#pragma once

#include <array>
#include <string>
#include <string_view>

namespace skarn {

// Windows-1250 to code page 852 and back, for texts on a serial link: the 99
// characters both code pages have change their byte, every other byte passes
// unchanged, so the length never changes.
class CodePageConverter {
public:
    using Map = std::array<unsigned char, 256>;

    CodePageConverter();

    // Each byte replaced by its value in the map.
    static std::string convert(std::string_view text, const Map& map);

    // Windows-1250 to code page 852.
    const Map& forward() const { return forward_; }
    // Code page 852 to Windows-1250.
    const Map& reverse() const { return reverse_; }

    std::string toDevice(std::string_view text) const { return convert(text, forward_); }
    std::string fromDevice(std::string_view text) const { return convert(text, reverse_); }

private:
    Map forward_;
    Map reverse_;
};

}  // namespace skarn
