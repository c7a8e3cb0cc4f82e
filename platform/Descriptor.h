#pragma once
// Owner of a file descriptor.

#include <unistd.h>

#include <utility>

namespace platform {

/// Closes the descriptor at the end unless it is negative or was closed or released already.
/// Moving hands the descriptor over; the moved-from owner holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    /// Gives the descriptor up without closing it; the caller closes it.
    int release() { return std::exchange(fd_, -1); }

    /// Closes the held descriptor (if any) and holds `fd` instead.
    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) ::close(old);
    }

    /// Closes now; false when close(2) reports an error (the last step of a write can fail there).
    bool close() {
        const int fd = release();
        return fd >= 0 && ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

}  // namespace platform
