// A plain peer for the simulator tests, over a socket or a pseudo-terminal's slave: sends hand-built
// bytes and reads what comes back.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace fmsim::test {

class RawClient {
public:
    explicit RawClient(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            throw std::runtime_error("cannot connect to the simulator");
        int one = 1;  // a reply byte and the next frame go out at once, as the library's do
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // Opens a pseudo-terminal's slave as the library opens its serial port.
    explicit RawClient(const std::string& ttyPath) : tty_(true)
    {
        fd_ = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + ttyPath);
    }
    ~RawClient() { ::close(fd_); }
    int fd() const { return fd_; }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = tty_ ? ::write(fd_, bytes.data(), bytes.size())
                             : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Up to n bytes, waiting at most `timeout` in all; fewer when the time is up or the peer closed.
    std::string read(std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[1];
            ssize_t r = ::read(fd_, buf, 1);
            if (r <= 0) {
                closed_ = true;
                break;
            }
            out += buf[0];
        }
        return out;
    }

    // One answer block after its 3A: returns {data, terminator}; checks its check byte.
    struct Block {
        std::string data;
        std::uint8_t term = 0;
        bool checkOk = false;
    };
    Block readBlockAfterStart()
    {
        Block b;
        std::string len = read(1);
        if (len.size() != 1)
            return b;
        std::size_t n = static_cast<std::uint8_t>(len[0]) + 1;
        std::string rest = read(n + 2);
        if (rest.size() != n + 2)
            return b;
        b.data = rest.substr(0, n);
        b.term = static_cast<std::uint8_t>(rest[n]);
        std::uint8_t x = 0x3A ^ static_cast<std::uint8_t>(len[0]);
        for (std::size_t i = 0; i <= n; ++i)
            x ^= static_cast<std::uint8_t>(rest[i]);
        b.checkOk = x == static_cast<std::uint8_t>(rest[n + 1]);
        return b;
    }

    // Reads a whole answer as the library does (06 after a 17 block, 03 after a 03 block).
    // Returns the joined data; "" for a lone 04. Sets ok false on anything unexpected.
    std::string readAnswer(bool& ok)
    {
        ok = false;
        std::string answer;
        std::string first = read(1);
        if (first == "\x04") {
            ok = true;
            return answer;
        }
        while (first == ":") {
            Block b = readBlockAfterStart();
            if (!b.checkOk)
                return answer;
            answer += b.data;
            if (b.term == 0x03) {
                send("\x03");
                ok = true;
                return answer;
            }
            if (b.term != 0x17)
                return answer;
            send("\x06");
            first = read(1);
            if (first == "\x04") {
                ok = true;
                return answer;
            }
        }
        return answer;
    }

    // True when the peer closes the connection within the time.
    bool peerClosed(std::chrono::milliseconds timeout)
    {
        read(1000000, timeout);
        return closed_;
    }

private:
    int fd_ = -1;
    bool tty_ = false;
    bool closed_ = false;
};

}  // namespace fmsim::test
