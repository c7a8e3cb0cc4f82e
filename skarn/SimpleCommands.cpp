/*
 * Builds and sends frames made of one kind of field. Each function holds the device lock from
 * building the frame until it is acknowledged, so commands from other threads cannot come between;
 * failures leave as exceptions.
 */
#include "skarn/SimpleCommands.h"

namespace skarn {

void sendTextCommand(FmDevice& fm, std::uint8_t device, unsigned char command,
                     std::initializer_list<std::string_view> texts, bool convertOnSerial) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    // The order of the list is the order of the fields on the wire.
    for (std::string_view text : texts)
        frame.text(text, convertOnSerial);
    fm.sendFrame(frame);
}

void sendIntegerCommand(FmDevice& fm, std::uint8_t device, unsigned char command,
                        std::initializer_list<int> values) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    for (int value : values)
        frame.integer(value);
    fm.sendFrame(frame);
}

void sendPasswordCommand(FmDevice& fm, std::uint8_t device, unsigned char command, std::string_view password,
                         bool convertOnSerial) {
    auto guard = fm.lock();
    Frame frame(fm, device, command);
    // Added as secret text, not plain text, so that the password is masked in the raw byte log.
    frame.secretText(password, convertOnSerial);
    fm.sendFrame(frame);
}

}  // namespace skarn
