/*
 * Holds what link drivers share: the check byte, a raw read built on the virtual readByte, and the
 * way into the raw byte log.
 */
#include "skarn/LinkDriver.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/RawLog.h"
#include "skarn/ReturnCodes.h"

namespace skarn {

// For the bytes 0x3A 0x00 0x41 0x03 the result is 0x78; empty data gives 0.
unsigned char checkByte(std::string_view data) {
    unsigned char check = 0;
    for (char c : data)
        check ^= static_cast<unsigned char>(c);
    return check;
}

LinkDriver::LinkDriver(std::string port) : port_(std::move(port)) {}

LinkDriver::~LinkDriver() = default;

std::size_t LinkDriver::rawRead(unsigned char* buffer, std::size_t count, std::size_t timeoutMs) {
    // readByte takes 0 as the protocol wait, so a zero time-out must be answered here and reads
    // nothing.
    if (timeoutMs == 0)
        return 0;
    std::size_t stored = 0;
    try {
        while (stored < count) {
            buffer[stored] = readByte(false, timeoutMs);
            ++stored;
        }
    } catch (const Ostrel06FMException& e) {
        // A late byte ends the read with what has arrived; other failures go to the caller and the
        // count is lost.
        if (e.code() != codes::kNoAnswer)
            throw;
    }
    return stored;
}

void LinkDriver::logRawBytes(std::string_view data, std::string_view direction, SecretRanges secrets) {
    RawLog::instance().write(data, direction, secrets);
}

}  // namespace skarn
