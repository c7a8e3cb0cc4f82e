#pragma once
// One accepted TCP connection of the bill server: an input buffer filled from the socket, reads
// with a time-out, and writes with a deadline that a disconnect ends at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Descriptor.h"

namespace tolmar::pn8100::dal {

/// A read that timed out or found the connection lost or the peer's sending side closed.
class TcpReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpConnection {
public:
    /// Takes ownership of the connected socket.
    TcpConnection(platform::Descriptor socket, std::string peerAddress);
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    const std::string& peerAddress() const { return peer_; }
    bool isConnected() const { return connected_.load(); }
    /// True once the peer closed its sending side (all it sent before is read); it may still
    /// read what is sent to it.
    bool inputEnded() const { return inputEnded_; }
    /// True when the peer has closed its sending side and every byte it sent has been taken from
    /// the connection (or the connection is lost): nothing more of it will come. Any thread.
    bool inputDrained() const;

    /// Moves bytes that have arrived into the input buffer without waiting (up to a bound, so a
    /// paused client cannot grow it). Notices a peer that closed its side.
    void fill();
    std::size_t buffered() const { return tail_ - head_; }
    /// The buffered bytes and those still waiting in the socket; only on the connection's own thread.
    std::size_t unread() const;
    /// The buffered bytes and taking some of them; only on the connection's own thread.
    const char* input() const { return buffer_.data() + head_; }
    void consume(std::size_t count);
    /// Empties the input buffer; only on the connection's own thread.
    void clearInput();
    /// Empties the input buffer and counts the bytes in droppedBytes(); only on the connection's
    /// own thread.
    void dropInput();
    /// Has the connection's thread empty the input buffer at its next fill (any thread).
    void requestClearInput() { clearPending_.store(true); }
    /// The bytes dropped so far by dropInput, over the connection's life.
    std::size_t droppedBytes() const { return dropped_; }
    /// Waits until new bytes (or the peer's close) reach the socket, up to `timeoutMs` (false
    /// when none did).
    bool waitForInput(int timeoutMs);

    /// With the buffer empty, waits at most `timeoutMs` (0 or less: no limit) for more bytes
    /// and buffers what arrived. Throws TcpReadError on time-out, loss or the end of input.
    void readMore(int timeoutMs);

    enum class WriteResult { Sent, Failed, TimedOut };
    /// Writes all bytes within `timeout`; TimedOut when they did not all go out in it, Failed on
    /// an error or when the connection is (or gets) disconnected.
    WriteResult write(const std::string& bytes, std::chrono::milliseconds timeout);

    /// Shuts the socket down (any thread, takes no lock): blocked reads and writes return, later
    /// ones fail. The descriptor stays open until the connection goes.
    void disconnect();

private:
    void lost() { connected_.store(false); }
    /// Room for `count` more bytes behind the buffered ones.
    char* space(std::size_t count);

    const platform::Descriptor socket_;
    const std::string peer_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> clearPending_{false};
    std::mutex writeMutex_;
    // Held by the connection's own thread while it changes the input state, and by
    // inputDrained(): what that reads of the socket and of the buffer belongs to one moment.
    mutable std::mutex inputMutex_;
    bool inputEnded_ = false;
    std::vector<char> buffer_;  // bytes head_ to tail_ are buffered; kept for the next reads
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    std::size_t dropped_ = 0;
};

/// The dotted IPv4 form of an IPv4-mapped IPv6 address text ("::ffff:a.b.c.d"); others unchanged.
std::string normalizePeerAddress(const std::string& address);

}  // namespace tolmar::pn8100::dal
