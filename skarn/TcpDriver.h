#pragma once

#include "skarn/LinkDriver.h"

#include <array>

namespace skarn {

// The link over a TCP connection ("host:port", port "64000" when missing).
class TcpDriver : public LinkDriver {
public:
    explicit TcpDriver(std::string port);
    ~TcpDriver() override;

    void open() override;
    void close() override;
    void sendFrame(const FrameBytes& frame) override;
    void sendBlocks(std::string_view data, bool last) override;
    std::string query(const FrameBytes& frame) override;
    std::string queryPending(const FrameBytes& frame) override;
    using LinkDriver::write;
    std::size_t write(std::string_view data, SecretRanges secrets) override;
    unsigned char readByte(bool raw, std::size_t timeoutMs) override;

    // Reads one answer block after its ':'; true when another block follows.
    bool readAnswerBlock(std::string& answer, bool pending);

private:
    std::string queryAttempts(const FrameBytes& frame, bool pending);
    // Forgets received bytes not yet taken.
    void dropInput() { count_ = 0; index_ = 0; }
    // Sends every byte (logged as sent); -10201 on failure.
    void sendAll(std::string_view data, SecretRanges secrets = {});
    void sendByte(unsigned char byte);
    // Waits until readable; false on time-out.
    bool waitReadable(std::size_t timeoutMs);
    void closeSocket() noexcept;

    int socket_ = -1;
    std::array<char, 256> buffer_{};
    int count_ = 0;
    int index_ = 0;
};

}  // namespace skarn
