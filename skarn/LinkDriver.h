#pragma once

#include "skarn/FrameBytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace skarn {

// Protocol bytes of the link.
namespace bytes {
inline constexpr unsigned char kFrameStart = 0x1C;
inline constexpr unsigned char kEnd = 0x04;
inline constexpr unsigned char kAck = 0x06;
inline constexpr unsigned char kRefusal = 0x15;
inline constexpr unsigned char kBlockStart = 0x3A;
inline constexpr unsigned char kBlockEnd = 0x17;
inline constexpr unsigned char kLastBlockEnd = 0x03;
inline constexpr unsigned char kPoll = 0x11;
inline constexpr unsigned char kBusy = 0x13;
}  // namespace bytes

// Direction texts of the raw byte log.
inline constexpr std::string_view kSent = "C: ";
inline constexpr std::string_view kReceived = "S: ";

// XOR of every byte: the check byte of frames and blocks.
unsigned char checkByte(std::string_view bytes);

// One link to the fiscal module. Every failure is thrown as
// Ostrel06FMException with a return code of skarn.h.
class LinkDriver {
public:
    explicit LinkDriver(std::string port);
    LinkDriver(const LinkDriver&) = delete;
    LinkDriver& operator=(const LinkDriver&) = delete;
    virtual ~LinkDriver();

    virtual void open() = 0;
    virtual void close() = 0;
    // Sends one command frame (check byte added here) and awaits its acknowledgement.
    virtual void sendFrame(const FrameBytes& frame) = 0;
    // Uploads data in blocks of up to 256 bytes; last marks the final block with 0x03.
    virtual void sendBlocks(std::string_view data, bool last) = 0;
    // Sends a question frame and gathers its answer blocks.
    virtual std::string query(const FrameBytes& frame) = 0;
    // As query, without first dropping what was already received.
    virtual std::string queryPending(const FrameBytes& frame) = 0;
    // Sends bytes as they are; secrets are masked in the raw log. Returns the count.
    virtual std::size_t write(std::string_view data, SecretRanges secrets) = 0;
    // One byte. raw: no poll/busy handling; timeoutMs 0: the protocol wait.
    virtual unsigned char readByte(bool raw, std::size_t timeoutMs) = 0;
    // Up to count bytes, each awaited at most timeoutMs; fewer when one is late.
    virtual std::size_t rawRead(unsigned char* buffer, std::size_t count, std::size_t timeoutMs);

    std::size_t write(std::string_view data) { return write(data, SecretRanges{}); }

    const std::string& port() const { return port_; }
    bool isOpen() const { return open_; }
    std::size_t timeout() const { return timeout_; }
    void setTimeout(std::size_t timeoutMs) { timeout_ = timeoutMs; }

    // Writes a chunk to the raw byte log (direction kSent or kReceived).
    static void logRawBytes(std::string_view data, std::string_view direction,
                            SecretRanges secrets = {});

protected:
    void setOpen(bool open) { open_ = open; }

private:
    std::string port_;
    bool open_ = false;
    std::size_t timeout_ = 5000;
};

}  // namespace skarn
