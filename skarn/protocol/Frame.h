#pragma once

#include "skarn/protocol/FrameBytes.h"

#include <string_view>

namespace skarn {

class FmDevice;

// Builds one command frame: 0x1C, device byte, command byte, each field
// followed by 0x00, then 0x04 (the link adds the check byte). Fields are
// never escaped: a field must not hold 0x00.
class Frame {
public:
    // The device byte is the low 8 bits of deviceNumber.
    Frame(const FmDevice& device, int deviceNumber, unsigned char command);

    // Decimal digits, "-" before a negative value.
    Frame& integer(long long value);
    // Fixed notation with the given decimals, '.' as the point (classic locale).
    Frame& amount(double value, int decimals);
    // One byte, unchanged.
    Frame& character(char value);
    // The text's bytes; converted to code page 852 on a serial link unless
    // convertOnSerial is false.
    Frame& text(std::string_view value, bool convertOnSerial = true);
    // As text, but a password: the raw byte log writes its bytes as "**".
    Frame& secretText(std::string_view value, bool convertOnSerial = true);
    // Bytes appended as they are, with no 0x00 after them.
    Frame& rawBytes(std::string_view value);

    // The frame through its 0x04 (added once).
    const FrameBytes& finish();

private:
    const FmDevice& device_;
    FrameBytes frame_;
    bool finished_ = false;
};

}  // namespace skarn
