#pragma once

// A pseudo-terminal pair for the serial tests and benchmarks: the test plays
// the far end on the master; the slave's path is the port. One slave
// descriptor stays open (and is never read), so the master keeps working
// after the port closes.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace skarn::testing {

class PtyPair {
public:
    PtyPair() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = name;
        holder_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios line{};
        if (holder_ >= 0 && ::tcgetattr(holder_, &line) == 0) {
            ::cfmakeraw(&line);
            ::tcsetattr(holder_, TCSANOW, &line);
        }
    }
    ~PtyPair() {
        if (holder_ >= 0)
            ::close(holder_);
        if (master_ >= 0)
            ::close(master_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && holder_ >= 0; }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // Writes every byte to the far end's side; false when the pseudo-terminal failed.
    bool send(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t written = ::write(master_, bytes.data(), bytes.size());
            if (written <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Whatever arrives within the wait, stopping after count bytes.
    std::string receive(std::size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(1000)) const {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buffer[512];
            ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    int holder_ = -1;
    std::string path_;
};

}  // namespace skarn::testing
