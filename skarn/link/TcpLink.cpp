#include "skarn/link/TcpLink.h"

#include "skarn/Ostrel06FMException.h"
#include "skarn/ReturnCodes.h"
#include "skarn/protocol/RawLog.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skarn {
namespace {

// A failed system call: errno is read here, before anything can overwrite it.
[[noreturn]] void failSystem(const char* call) {
    int error = errno;
    throw Ostrel06FMException(codes::kLinkFailure, std::string(call) + ": " + std::system_category().message(error));
}

[[noreturn]] void failNotOpen() {
    throw Ostrel06FMException(codes::kLinkFailure, "link not open");
}

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

TcpLink::TcpLink(std::string address) : address_(std::move(address)) {}

TcpLink::~TcpLink() {
    close();
}

void TcpLink::close() noexcept {
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    count_ = 0;
    index_ = 0;
}

void TcpLink::dropInput() {
    std::string dropped(buffer_.data() + index_, static_cast<std::size_t>(count_ - index_));
    count_ = 0;
    index_ = 0;
    while (socket_ >= 0) {
        ssize_t received = ::recv(socket_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        // Nothing waiting, or the peer gone: the next read or write reports that.
        if (received <= 0)
            break;
        std::string_view chunk(buffer_.data(), static_cast<std::size_t>(received));
        RawLog::instance().write(chunk, kReceived, {});
        dropped.append(chunk);
    }
    if (!dropped.empty())
        RawLog::instance().write(dropped, kDropped, {});
}

bool TcpLink::renew() {
    close();
    open();
    return true;
}

void TcpLink::open() {
    std::size_t colon = address_.find(':');
    std::string host = address_.substr(0, colon);
    std::string service = colon == std::string::npos ? std::string() : address_.substr(colon + 1);
    if (service.empty())
        service = "64000";
    std::string line = "host: " + host + " port: " + service + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || !found)
        throw Ostrel06FMException(codes::kLinkFailure, std::string("getaddrinfo: ") + gai_strerror(resolved));
    std::unique_ptr<addrinfo, AddressListDeleter> list(found);

    close();
    for (addrinfo* address = list.get(); address; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0)
            failSystem("socket");
        int result;
        do {
            result = ::connect(fd, address->ai_addr, address->ai_addrlen);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            socket_ = fd;
            break;
        }
        ::close(fd);
    }
    if (socket_ < 0)
        throw Ostrel06FMException(codes::kLinkFailure, "connect: no address of " + host + " answered");
    // Single protocol bytes (acknowledgements, polls) must not wait for Nagle.
    int one = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void TcpLink::writeAll(std::string_view data, SecretRanges secrets) {
    if (socket_ < 0)
        failNotOpen();
    RawLog::instance().write(data, kSent, secrets);
    while (!data.empty()) {
        ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            failSystem("send");
        }
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
}

bool TcpLink::waitReadable(std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + wait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left < 0)
            left = 0;
        pollfd entry{socket_, POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            failSystem("poll");
    }
}

std::optional<unsigned char> TcpLink::readByte(std::chrono::milliseconds wait) {
    if (socket_ < 0)
        failNotOpen();
    if (index_ >= count_) {
        if (!waitReadable(wait))
            return std::nullopt;
        ssize_t received;
        do {
            received = ::recv(socket_, buffer_.data(), buffer_.size(), 0);
        } while (received < 0 && errno == EINTR);
        if (received < 0)
            failSystem("recv");
        if (received == 0)
            throw Ostrel06FMException(codes::kLinkFailure, "recv: connection closed by the peer");
        count_ = static_cast<int>(received);
        index_ = 0;
        RawLog::instance().write(std::string_view(buffer_.data(), static_cast<std::size_t>(received)), kReceived, {});
    }
    return static_cast<unsigned char>(buffer_[static_cast<std::size_t>(index_++)]);
}

}  // namespace skarn
