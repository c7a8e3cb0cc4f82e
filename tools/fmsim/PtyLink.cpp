#include "tools/fmsim/PtyLink.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace fmsim::detail {

namespace {

constexpr int kWriteWait = 5000;  // ms a write may wait for a slave that reads nothing

std::runtime_error failure(const char* what)
{
    return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyLink::PtyLink()
{
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        throw failure("posix_openpt");
    char name[PATH_MAX];
    if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0 || ::ptsname_r(fd_, name, sizeof name) != 0) {
        auto e = failure("pseudo-terminal");
        close();
        throw e;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0) {
        auto e = failure("pseudo-terminal slave");
        close();
        throw e;
    }
    // raw before anyone sees the path: no echo, no line editing, no byte changed or taken as a signal
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) {
        auto e = failure("raw mode");
        close();
        throw e;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

PtyLink::~PtyLink()
{
    close();
}

void PtyLink::write(std::string_view bytes)
{
    if (fd_ < 0)
        throw LinkClosed("link closed");
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            pollfd p{fd_, POLLOUT, 0};
            if (errno != EAGAIN)
                throw LinkClosed("pseudo-terminal write failed");
            if (::poll(&p, 1, kWriteWait) > 0)
                continue;
            // nobody reads the line: what waits there is lost, as on a real port, and the line stays
            ::tcflush(slave_, TCIFLUSH);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyLink::close()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (fd_ >= 0)
        ::close(fd_);
    slave_ = fd_ = -1;
}

}  // namespace fmsim::detail
