#pragma once

// A name server that never answers, for a child process: the child's own
// mount and network namespaces give it a resolver setting naming 127.0.0.1 and
// a UDP port 53 there that takes queries and answers none, so the machine's
// settings and ports stay as they are. Needs root.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skarn::testing {

// Call in the child only. settings: a file the resolver setting is written
// to; a lookup waits timeoutSeconds for the server, once. False when no such
// setting can be made here (the caller skips).
inline bool silenceNameServer(const std::string& settings, int timeoutSeconds) {
    std::ofstream(settings) << "nameserver 127.0.0.1\noptions timeout:" << timeoutSeconds << " attempts:1\n";
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(settings.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return false;
    // A new network namespace has its loopback down.
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::string("lo").copy(loopback.ifr_name, IFNAMSIZ - 1);
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0);
    if (control >= 0)
        ::close(control);
    // Left open for the child's life: bound, it turns the queries' port-unreachable into silence.
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    return up && server >= 0 && ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The exit code of a child that could make no such setting.
inline constexpr int kNoSilentNameServer = 77;

// Runs body in a forked child whose name server never answers (see silenceNameServer) and waits for
// it at most limit, killing it then. The child's wait status, or none when it did not end in time.
inline std::optional<int> runWithSilentNameServer(const std::string& settings, int timeoutSeconds,
                                                  const std::function<int()>& body,
                                                  std::chrono::milliseconds limit) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        ::_exit(silenceNameServer(settings, timeoutSeconds) ? body() : kNoSilentNameServer);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == child)
        return status;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return std::nullopt;
}

}  // namespace skarn::testing
