#pragma once
// Commands whose frame is nothing but a list of one kind of field, sent under
// the device lock and acknowledged like every command.

#include "skarn/FmDevice.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace skarn {

// Text fields in order (none: a bare frame); converted on a serial link unless
// convertOnSerial is false.
void sendTextCommand(FmDevice& fm, std::uint8_t device, unsigned char command,
                     std::initializer_list<std::string_view> texts, bool convertOnSerial);

// Integer fields in order (none: a bare frame).
void sendIntegerCommand(FmDevice& fm, std::uint8_t device, unsigned char command,
                        std::initializer_list<int> values);

// One password field, which the raw byte log masks.
void sendPasswordCommand(FmDevice& fm, std::uint8_t device, unsigned char command, std::string_view password,
                         bool convertOnSerial);

}  // namespace skarn
