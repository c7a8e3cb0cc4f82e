#pragma once

#include "skarn/link/ByteLink.h"

#include <array>
#include <string>

namespace skarn {

// The byte link over a TCP connection ("host:port", port "64000" when missing).
class TcpLink : public ByteLink {
public:
    explicit TcpLink(std::string address);
    ~TcpLink() override;

    void open() override;
    void close() noexcept override;
    bool isOpen() const override { return socket_ >= 0; }

    void writeAll(std::string_view data, SecretRanges secrets = {}) override;
    std::optional<unsigned char> readByte(std::chrono::milliseconds wait) override;
    void dropInput() override;
    // Closes the connection and connects again, without the open's host line.
    bool renew() override;

private:
    // Resolves and connects within the connect waits; announce: the open's host line on standard
    // output, written while the call log is on.
    void connect(bool announce);
    // Waits until readable; false on time-out.
    bool waitReadable(std::chrono::milliseconds wait);

    std::string address_;
    int socket_ = -1;
    std::array<char, 256> buffer_{};
    int count_ = 0;
    int index_ = 0;
};

}  // namespace skarn
