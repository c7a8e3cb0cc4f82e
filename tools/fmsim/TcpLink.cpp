#include "tools/fmsim/TcpLink.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace fmsim::detail {

TcpLink::TcpLink(int fd)
{
    fd_ = fd;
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
