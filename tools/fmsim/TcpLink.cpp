#include "tools/fmsim/TcpLink.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace fmsim::detail {

TcpLink::TcpLink(int fd) : fd_(fd)
{
    // replies are single bytes and short blocks: send each at once
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // a peer that stops reading must not hold a session (and stop()) for ever
    timeval limit{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

TcpLink::~TcpLink()
{
    close();
}

std::optional<std::uint8_t> TcpLink::read(std::chrono::milliseconds timeout)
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
    ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return std::nullopt;
    if (n <= 0)
        throw LinkClosed("peer closed the connection");
    count_ = static_cast<std::size_t>(n);
    next_ = 1;
    return static_cast<std::uint8_t>(buffer_[0]);
}

void TcpLink::write(std::string_view bytes)
{
    if (fd_ < 0)
        throw LinkClosed("link closed");
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LinkClosed("send failed");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void TcpLink::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace fmsim::detail
