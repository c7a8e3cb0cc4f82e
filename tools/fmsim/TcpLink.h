// ByteLink over one accepted TCP connection.
#pragma once

#include "tools/fmsim/ByteLink.h"

#include <mutex>
#include <string>

namespace fmsim::detail {

class TcpLink final : public ByteLink {
public:
    explicit TcpLink(int fd);  // takes ownership
    ~TcpLink() override;
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    std::optional<std::uint8_t> read(std::chrono::milliseconds timeout) override;
    void write(std::string_view bytes) override;
    void close() override;

private:
    int fd_;
    char buffer_[4096];
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

}  // namespace fmsim::detail
