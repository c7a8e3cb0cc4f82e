/*
 * Moves bytes between one socket and its users through a single buffer, where head_ and tail_ mark
 * the unread part. Reads come in two forms: fill() takes what has arrived without waiting, while
 * readMore() blocks until bytes, a time-out or an end. Both append through space(), and consume()
 * then advances head_. The end of input and a lost connection are kept apart, so an answer can
 * still be written after the peer has finished sending. Input state changes under inputMutex_,
 * writes are serialised by writeMutex_, and disconnect() takes neither.
 */
#include "intake/TcpConnection.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/SystemError.h"

namespace tolmar::pn8100::dal {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// More than this stays in the socket until the buffer is read.
constexpr std::size_t bufferBound = 256 * 1024;

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left until `deadline` for poll, rounded up so that no wait ends before the
// deadline; 0 once it has passed.
int millisecondsLeft(SteadyClock::time_point deadline) {
    // Rounding down would turn a remaining 0.3 ms into 0, which callers take as expired; ceil
    // makes it 1.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TcpConnection::TcpConnection(platform::Descriptor socket, std::string peerAddress)
    : socket_(std::move(socket)), peer_(std::move(peerAddress)) {}

// Returns the write position without moving tail_; the caller adds what recv really delivered.
// Unread bytes are moved to the front before the vector is grown, so consumed space is reused
// first. Either step can invalidate a pointer taken earlier from input().
char* TcpConnection::space(std::size_t count) {
    if (head_ == tail_) head_ = tail_ = 0;
    if (buffer_.size() - tail_ < count) {
        if (head_ > 0) {
            std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), buffer_.begin() + static_cast<std::ptrdiff_t>(tail_), buffer_.begin());
            tail_ -= head_;
            head_ = 0;
        }
        if (buffer_.size() - tail_ < count) buffer_.resize(tail_ + count);
    }
    return buffer_.data() + tail_;
}

void TcpConnection::fill() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    // A requested clear empties only this buffer; bytes still in the socket are read just below
    // and kept.
    if (clearPending_.exchange(false)) head_ = tail_ = 0;
    if (!isConnected() || inputEnded_) return;
    // The bound is tested before each read, so the last one may overshoot: 262,143 buffered bytes
    // plus a 65,536 chunk gives 327,679.
    while (buffered() < bufferBound) {
        const ssize_t got = ::recv(socket_.get(), space(chunkSize), chunkSize, MSG_DONTWAIT);
        const int error = errno;
        if (got > 0) {
            tail_ += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && error == EINTR) continue;
        if (got == 0) inputEnded_ = true;
        if (got < 0 && error != EAGAIN && error != EWOULDBLOCK) lost();
        return;
    }
}

std::size_t TcpConnection::unread() const {
    int waiting = 0;
    if (::ioctl(socket_.get(), FIONREAD, &waiting) != 0 || waiting < 0) waiting = 0;
    return buffered() + static_cast<std::size_t>(waiting);
}

void TcpConnection::consume(std::size_t count) {
    std::lock_guard<std::mutex> lock(inputMutex_);
    // The count must not exceed buffered(); otherwise head_ passes tail_ and the unsigned
    // difference wraps to a huge size.
    head_ += count;
}

void TcpConnection::clearInput() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    head_ = tail_ = 0;
}

void TcpConnection::dropInput() {
    std::lock_guard<std::mutex> lock(inputMutex_);
    dropped_ += buffered();
    head_ = tail_ = 0;
}

bool TcpConnection::inputDrained() const {
    std::lock_guard<std::mutex> lock(inputMutex_);
    if (head_ != tail_) return false;
    if (inputEnded_ || !isConnected()) return true;
    // The end of input that the connection's thread has not met yet.
    char byte;
    // MSG_PEEK leaves the byte in place for the connection's own thread.
    const ssize_t got = ::recv(socket_.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return true;
    return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

bool TcpConnection::waitForInput(int timeoutMs) {
    // Bytes already buffered do not count: a lone byte must not make the caller spin.
    pollfd entry{socket_.get(), POLLIN, 0};
    // An interrupted or failed poll also gives false, so false may come before the time-out.
    return ::poll(&entry, 1, timeoutMs) > 0;
}

void TcpConnection::readMore(int timeoutMs) {
    if (buffered() > 0) return;
    clearInput();
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!isConnected()) throw TcpReadError("Connection closed");
        if (inputEnded_) throw TcpReadError("Connection closed gracefully");
        int wait = -1;
        if (timeoutMs > 0) {
            wait = millisecondsLeft(deadline);
            if (wait == 0) throw TcpReadError("Read timed out");
        }
        pollfd entry{socket_.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno != EINTR) throw TcpReadError("poll: " + platform::systemErrorText(errno));
        // A poll that timed out loops back, where the deadline check throws.
        if (ready <= 0) continue;
        // Locked only after the wait, so inputDrained() on another thread is not held up by a
        // silent peer.
        std::unique_lock<std::mutex> lock(inputMutex_);
        const ssize_t got = ::recv(socket_.get(), space(chunkSize), chunkSize, MSG_DONTWAIT);
        const int error = errno;
        if (got > 0) {
            tail_ += static_cast<std::size_t>(got);
            return;
        }
        if (got == 0) {
            inputEnded_ = true;
            continue;
        }
        lock.unlock();
        if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
        lost();
        throw TcpReadError(platform::systemErrorText(error));
    }
}

TcpConnection::WriteResult TcpConnection::write(const std::string& bytes, std::chrono::milliseconds timeout) {
    // Held for the whole text, so two answers cannot interleave. The deadline starts once the lock
    // is obtained.
    std::lock_guard<std::mutex> lock(writeMutex_);
    std::size_t done = 0;
    const auto deadline = SteadyClock::now() + timeout;
    while (done < bytes.size()) {
        if (!isConnected()) return WriteResult::Failed;
        const ssize_t sent = ::send(socket_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return WriteResult::Failed;
        const int wait = millisecondsLeft(deadline);
        // Part of the text may already have gone out by now.
        if (wait == 0) return WriteResult::TimedOut;
        pollfd entry{socket_.get(), POLLOUT, 0};
        if (::poll(&entry, 1, wait) < 0 && errno != EINTR) return WriteResult::Failed;
    }
    return WriteResult::Sent;
}

void TcpConnection::disconnect() {
    // Cleared before the shutdown, so a reader woken by it reports a closed connection, not a
    // graceful end.
    connected_.store(false);
    ::shutdown(socket_.get(), SHUT_RDWR);
}

std::string normalizePeerAddress(const std::string& address) {
    static const std::string mapped = "::ffff:";
    // The dot check leaves hexadecimal forms such as "::ffff:c000:201" unchanged.
    if (address.size() > mapped.size() && address.compare(0, mapped.size(), mapped) == 0 &&
        address.find('.') != std::string::npos)
        return address.substr(mapped.size());
    return address;
}

}  // namespace tolmar::pn8100::dal
