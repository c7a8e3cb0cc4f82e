/*
 * Assembles a command frame in one growing string: the constructor lays down three header bytes,
 * the field methods append in call order, and finish closes the frame. Fields must therefore be
 * added before finish. The reference finish returns points into the Frame and lives only as long
 * as it does.
 */
#include "skarn/protocol/Frame.h"

#include "skarn/FmDevice.h"
#include "skarn/protocol/LinkDriver.h"
#include "skarn/Numbers.h"

namespace skarn {

Frame::Frame(const FmDevice& device, int deviceNumber, unsigned char command) : device_(device) {
    frame_.bytes.reserve(64);
    frame_.bytes += static_cast<char>(bytes::kFrameStart);
    frame_.bytes += static_cast<char>(deviceNumber & 0xFF);
    frame_.bytes += static_cast<char>(command);
}

Frame& Frame::integer(long long value) {
    frame_.bytes += integerText(value);
    frame_.bytes += '\0';
    return *this;
}

Frame& Frame::amount(double value, int decimals) {
    frame_.bytes += fixedText(value, decimals);
    frame_.bytes += '\0';
    return *this;
}

Frame& Frame::character(char value) {
    frame_.bytes += value;
    frame_.bytes += '\0';
    return *this;
}

Frame& Frame::text(std::string_view value, bool convertOnSerial) {
    if (convertOnSerial)
        frame_.bytes += device_.toDeviceText(value);
    else
        frame_.bytes += value;
    frame_.bytes += '\0';
    return *this;
}

Frame& Frame::secretText(std::string_view value, bool convertOnSerial) {
    std::size_t offset = frame_.bytes.size();
    text(value, convertOnSerial);
    // Measured after any conversion, leaving out the closing 0x00: "1234" as first field,
    // unchanged by conversion, starts at offset 3 and ends at size 8, so the length is 8 - 1 - 3 =
    // 4.
    frame_.secrets.push_back({offset, frame_.bytes.size() - 1 - offset});
    return *this;
}

Frame& Frame::rawBytes(std::string_view value) {
    frame_.bytes += value;
    return *this;
}

const FrameBytes& Frame::finish() {
    if (!finished_) {
        frame_.bytes += static_cast<char>(bytes::kEnd);
        finished_ = true;
    }
    return frame_;
}

}  // namespace skarn
