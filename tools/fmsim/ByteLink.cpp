/*
 * Hands out a descriptor's bytes one at a time from a buffer, polling and refilling only once that
 * is used up.
 */
#include "tools/fmsim/ByteLink.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace fmsim::detail {

std::optional<std::uint8_t> DescriptorLink::read(std::chrono::milliseconds timeout)
{
    if (fd_ < 0)
        throw LinkClosed("link closed");
    if (next_ < count_)
        return static_cast<std::uint8_t>(buffer_[next_++]);
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0) {
        if (errno == EINTR)
            return std::nullopt;
        throw LinkClosed("poll failed");
    }
    if (r == 0)
        return std::nullopt;
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    // An interrupted call or a false readiness counts as no byte, not as a lost link.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return std::nullopt;
    if (n <= 0)
        throw LinkClosed("the peer closed the link");
    count_ = static_cast<std::size_t>(n);
    // Byte 0 is returned right here, so the next call starts at index 1.
    next_ = 1;
    return static_cast<std::uint8_t>(buffer_[0]);
}

}  // namespace fmsim::detail
