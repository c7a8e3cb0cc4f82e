#pragma once
// A file system mounted over a folder for one test, unmounted again at its end (lazily, should a
// test leave something of it open): a fresh tmpfs, or a ramfs, which tells no identity (no file
// system id, no birth times).

#include <sys/mount.h>

#include <cerrno>
#include <string>

class FolderMount {
public:
    ~FolderMount() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FolderMount(const FolderMount&) = delete;
    FolderMount& operator=(const FolderMount&) = delete;

    bool mounted() const { return mounted_; }
    /// A plain unmount, as an administrator's: 0, or the errno it failed with (EBUSY while
    /// something of it is open).
    int unmount() {
        if (::umount2(folder_.c_str(), 0) != 0) return errno;
        mounted_ = false;
        return 0;
    }

protected:
    explicit FolderMount(std::string folder) : folder_(std::move(folder)) {}

    std::string folder_;
    bool mounted_ = false;
};

class TmpfsMount : public FolderMount {
public:
    /// Mounts a fresh tmpfs (or `type`: "ramfs") at `folder` (which must exist); mounted() tells
    /// whether that worked (only root may mount).
    explicit TmpfsMount(std::string folder, const char* type = "tmpfs") : FolderMount(std::move(folder)) {
        mounted_ = ::mount(type, folder_.c_str(), type, 0, "mode=0755") == 0;
    }
};
