#pragma once
// A file system image mounted over a folder through a loop device for one test, as a USB stick is:
// an ext4 image made for the test, and copied byte for byte as a user copies a whole stick (the copy
// has the same UUID, the same inodes and the same birth times). Only root can set it up.

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "platform/Process.h"
#include "tests/support/TmpfsMount.h"

/// Makes a fresh ext4 image of 16 MiB at `image`; false without root or mkfs.ext4.
inline bool makeExt4Image(const std::string& image) {
    std::string mkfs;
    for (const char* path : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
        if (::access(path, X_OK) == 0) mkfs = path;
    if (::geteuid() != 0 || mkfs.empty()) return false;
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, 16 << 20) == 0;
    if (fd >= 0) ::close(fd);
    return sized && platform::runProcess({mkfs, "-q", "-F", image}) == 0;
}

class LoopMount : public FolderMount {
public:
    /// Mounts the image at `folder` (which must exist) through a free loop device, detached once
    /// unmounted; mounted() tells whether that worked.
    LoopMount(const std::string& image, std::string folder, const char* type = "ext4", const char* options = "")
        : FolderMount(std::move(folder)) {
        const int imageFd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        // Another process may take the free device first: asked again.
        for (int attempt = 0; imageFd >= 0 && control >= 0 && attempt < 5 && !mounted_; ++attempt) {
            const int n = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (n < 0) break;
            const std::string path = "/dev/loop" + std::to_string(n);
            const int loop = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (loop >= 0 && ::ioctl(loop, LOOP_SET_FD, imageFd) == 0) {
                loop_info64 info{};
                info.lo_flags = LO_FLAGS_AUTOCLEAR;  // detached once unmounted and closed
                ::ioctl(loop, LOOP_SET_STATUS64, &info);
                mounted_ = ::mount(path.c_str(), folder_.c_str(), type, 0, options) == 0;
                if (mounted_) device_ = path;
            }
            if (loop >= 0) ::close(loop);
        }
        if (control >= 0) ::close(control);
        if (imageFd >= 0) ::close(imageFd);
    }
    /// The loop device it is mounted from.
    const std::string& device() const { return device_; }

private:
    std::string device_;
};
