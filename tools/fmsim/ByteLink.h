// The byte stream a session speaks over: a TCP connection or a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace fmsim::detail {

// The peer closed the link or the link failed.
struct LinkClosed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ByteLink {
public:
    virtual ~ByteLink() = default;
    // One byte, waiting up to `timeout`; nullopt when none came. Throws LinkClosed.
    virtual std::optional<std::uint8_t> read(std::chrono::milliseconds timeout) = 0;
    // Writes every byte. Throws LinkClosed.
    virtual void write(std::string_view bytes) = 0;
    // Ends the link; later reads and writes throw LinkClosed.
    virtual void close() = 0;
};

// A link over one descriptor, read through a buffer.
class DescriptorLink : public ByteLink {
public:
    std::optional<std::uint8_t> read(std::chrono::milliseconds timeout) override;

protected:
    int fd_ = -1;

private:
    char buffer_[4096];
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

}  // namespace fmsim::detail
