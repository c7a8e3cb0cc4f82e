/*
 * Builds the protocol's two wire forms, a frame of zero-terminated fields and a block of 1 to 256
 * data bytes. Each ends in a check byte, the XOR of all bytes before it, start byte included.
 */
#include "tools/fmsim/FmSim.h"

#include <stdexcept>

namespace fmsim {

std::uint8_t checkByte(std::string_view bytes)
{
    std::uint8_t x = 0;
    for (char c : bytes)
        x ^= static_cast<std::uint8_t>(c);
    return x;
}

std::string buildFrame(std::uint8_t device, std::uint8_t command, const std::vector<std::string>& fields)
{
    std::string frame;
    frame += static_cast<char>(kFrameStart);
    frame += static_cast<char>(device);
    frame += static_cast<char>(command);
    for (const std::string& f : fields) {
        frame += f;
        frame += '\0';
    }
    frame += static_cast<char>(kEnd);
    frame += static_cast<char>(checkByte(frame));
    return frame;
}

std::string buildBlock(std::string_view data, std::uint8_t term)
{
    if (data.empty() || data.size() > 256)
        throw std::invalid_argument("a block holds 1 to 256 bytes");
    std::string block;
    block += static_cast<char>(kBlockStart);
    // Sent as size - 1 so that the length fits one byte: 1 byte gives 0, 256 give 255.
    block += static_cast<char>(data.size() - 1);
    block += data;
    block += static_cast<char>(term);
    block += static_cast<char>(checkByte(block));
    return block;
}

std::string Frame::uploadData() const
{
    std::string data;
    // Blocks that were not accepted stay in uploads with checkOk false and are left out here.
    for (const UploadBlock& b : uploads)
        if (b.checkOk)
            data += b.data;
    return data;
}

std::string Frame::field(std::size_t i) const
{
    return i < fields.size() ? fields[i] : std::string();
}

}  // namespace fmsim
