#include "intake/TcpConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace tolmar::pn8100::dal {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// More than this stays in the socket until the buffer is read.
constexpr std::size_t bufferBound = 256 * 1024;

}  // namespace

TcpConnection::TcpConnection(int socket, std::string peerAddress) : socket_(socket), peer_(std::move(peerAddress)) {}

TcpConnection::~TcpConnection() { ::close(socket_); }

void TcpConnection::lost() { connected_.store(false); }

void TcpConnection::fill() {
    if (clearPending_.exchange(false) || (head_ > 0 && head_ == buffer_.size())) clearInput();
    if (!isConnected()) return;
    while (buffered() < bufferBound) {
        const std::size_t old = buffer_.size();
        buffer_.resize(old + chunkSize);
        const ssize_t got = ::recv(socket_, buffer_.data() + old, chunkSize, MSG_DONTWAIT);
        const int error = errno;
        buffer_.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got > 0) continue;
        if (got < 0 && error == EINTR) continue;
        if (got == 0 || (error != EAGAIN && error != EWOULDBLOCK)) lost();
        return;
    }
}

void TcpConnection::clearInput() {
    buffer_.clear();
    head_ = 0;
}

bool TcpConnection::waitForInput(int timeoutMs) {
    // Bytes already buffered do not count: a lone byte must not make the caller spin.
    pollfd entry{socket_, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

char TcpConnection::readByte(int timeoutMs) {
    if (head_ < buffer_.size()) return buffer_[head_++];
    clearInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!isConnected()) throw TcpReadError("Connection closed");
        int wait = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw TcpReadError("Read timed out");
            wait = static_cast<int>(left.count());
        }
        pollfd entry{socket_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR) throw TcpReadError(std::string("poll: ") + std::strerror(errno));
        if (ready <= 0) continue;
        buffer_.resize(chunkSize);
        const ssize_t got = ::recv(socket_, buffer_.data(), chunkSize, MSG_DONTWAIT);
        const int error = errno;
        if (got > 0) {
            buffer_.resize(static_cast<std::size_t>(got));
            return buffer_[head_++];
        }
        buffer_.clear();
        if (got < 0 && (error == EINTR || error == EAGAIN || error == EWOULDBLOCK)) continue;
        const std::string reason = got == 0 ? std::string("Connection closed gracefully") : std::strerror(error);
        lost();
        throw TcpReadError(reason);
    }
}

bool TcpConnection::write(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    if (!isConnected()) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t sent = ::send(socket_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

void TcpConnection::disconnect() {
    std::lock_guard<std::mutex> lock(writeMutex_);
    connected_.store(false);
    ::shutdown(socket_, SHUT_RDWR);
}

std::string normalizePeerAddress(const std::string& address) {
    static const std::string mapped = "::ffff:";
    if (address.size() > mapped.size() && address.compare(0, mapped.size(), mapped) == 0 &&
        address.find('.') != std::string::npos)
        return address.substr(mapped.size());
    return address;
}

}  // namespace tolmar::pn8100::dal
