#include "platform/HeldFolder.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

namespace platform {

HeldFolder::HeldFolder(std::chrono::milliseconds rewalk) : rewalk_(rewalk) {}

void HeldFolder::forget() {
    listing_.reset();
    folder_.reset();
}

bool HeldFolder::holds() const {
    if (!folder_.valid() || std::chrono::steady_clock::now() - walked_ >= rewalk_) return false;
    struct stat st;
    return ::stat(systemPath_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

bool HeldFolder::reach(const std::string& path) { return (path == path_ && holds()) || walk(path); }

bool HeldFolder::reach(const std::function<std::string()>& path) { return holds() || walk(path()); }

bool HeldFolder::walk(const std::string& path) {
    forget();
    path_ = path;
    systemPath_ = toSystemPath(path);
    walked_ = std::chrono::steady_clock::now();
    const std::optional<PathEntry> entry = reachEntry(path, LinkRule::OwnOnly, true);
    if (!entry) return false;
    Descriptor folder(::openat(entry->folder.get(), entry->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return false;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    folder_ = std::move(folder);
    return true;
}

std::vector<std::string> HeldFolder::names() {
    if (!folder_.valid()) return {};
    if (listing_) {
        ::rewinddir(listing_.get());
    } else {
        const int fd = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return {};
        listing_.reset(::fdopendir(fd));
        if (!listing_) {
            ::close(fd);
            return {};
        }
    }
    std::vector<std::string> systemNames;
    errno = 0;
    while (const dirent* entry = ::readdir(listing_.get())) systemNames.emplace_back(entry->d_name);
    if (errno != 0) {  // a folder removed meanwhile: the next reach walks again
        forget();
        return {};
    }
    return narrowNames(systemNames);
}

bool HeldFolder::mayHold(const std::string& name) const {
    struct stat st;
    return !folder_.valid() || ::fstatat(folder_.get(), toSystemPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

}  // namespace platform
