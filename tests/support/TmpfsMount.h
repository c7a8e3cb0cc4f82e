#pragma once
// A tmpfs mounted over a folder for one test, unmounted again at its end (lazily, should a test
// leave something of it open).

#include <sys/mount.h>

#include <cerrno>
#include <string>

class TmpfsMount {
public:
    /// Mounts a fresh tmpfs at `folder` (which must exist); mounted() tells whether that worked
    /// (only root may mount).
    explicit TmpfsMount(std::string folder) : folder_(std::move(folder)) {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "mode=0755") == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return mounted_; }
    /// A plain unmount, as an administrator's: 0, or the errno it failed with (EBUSY while
    /// something of it is open).
    int unmount() {
        if (::umount2(folder_.c_str(), 0) != 0) return errno;
        mounted_ = false;
        return 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};
