#pragma once
// One accepted TCP connection of the bill server: an input buffer filled from the socket, byte
// reads with a time-out, and writes that never touch a connection being torn down.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tolmar::pn8100::dal {

/// A read that timed out or found the connection lost.
class TcpReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TcpConnection {
public:
    /// Takes ownership of the connected socket.
    TcpConnection(int socket, std::string peerAddress);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    const std::string& peerAddress() const { return peer_; }
    bool isConnected() const { return connected_.load(); }

    /// Moves bytes that have arrived into the input buffer without waiting (up to a bound, so a
    /// paused client cannot grow it). Notices a peer that closed.
    void fill();
    std::size_t buffered() const { return buffer_.size() - head_; }
    /// Empties the input buffer; only on the connection's own thread.
    void clearInput();
    /// Has the connection's thread empty the input buffer at its next fill (any thread).
    void requestClearInput() { clearPending_.store(true); }
    /// Waits until new bytes (or the peer's close) reach the socket, up to `timeoutMs` (false
    /// when none did).
    bool waitForInput(int timeoutMs);

    /// The next byte, waiting at most `timeoutMs` (0 or less: no limit). Throws TcpReadError.
    char readByte(int timeoutMs);

    /// Writes all bytes; false on failure or when the connection is no longer connected.
    bool write(const std::string& bytes);

    /// Shuts the socket down: blocked reads and writes return, later ones fail.
    void disconnect();

private:
    void lost();

    const int socket_;
    const std::string peer_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> clearPending_{false};
    std::mutex writeMutex_;
    std::string buffer_;
    std::size_t head_ = 0;
};

/// The dotted IPv4 form of an IPv4-mapped IPv6 address text ("::ffff:a.b.c.d"); others unchanged.
std::string normalizePeerAddress(const std::string& address);

}  // namespace tolmar::pn8100::dal
