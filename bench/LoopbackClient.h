/*
 * Opens a blocking connection to a local port and moves whole messages over it. connectTo gives
 * the descriptor, which the caller must close; sendAll and receiveAll loop until the full count
 * has passed.
 */
#pragma once
// A client of a server on 127.0.0.1, for the benchmarks that talk to the TCP bill server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace loopback {

inline bool sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
        // return instead of a SIGPIPE.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

inline bool receiveAll(int fd, std::size_t count) {
    char buffer[512];
    while (count > 0) {
        // The bytes are discarded. Never asks for more than is left, so a following reply stays
        // unread: 1200 bytes take at least three reads, 512, 512 and 176.
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count), 0);
        if (got <= 0) return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

/// A connected socket without Nagle's delay, or -1.
inline int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace loopback
