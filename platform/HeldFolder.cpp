#include "platform/HeldFolder.h"

#include "platform/Files.h"
#include "platform/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace platform {

HeldFolder::HeldFolder(std::chrono::milliseconds rewalk) : rewalk_(rewalk) {}

bool HeldFolder::identify(int folder, Identity& identity) {
    struct statx sx {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return false;
    identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    identity.inode = sx.stx_ino;
    identity.owner = sx.stx_uid;
    identity.born = (sx.stx_mask & STATX_BTIME) != 0;
    identity.bornSeconds = identity.born ? sx.stx_btime.tv_sec : 0;
    identity.bornNanoseconds = identity.born ? sx.stx_btime.tv_nsec : 0;
    return true;
}

Descriptor HeldFolder::reopen() const {
    if (!walked_ || std::chrono::steady_clock::now() - walkedAt_ >= rewalk_) return Descriptor();
    // A link at the end is not followed; one at an inner hop is, so the folder must be the one walked.
    Descriptor folder(::open(systemPath_.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    Identity now;
    if (!folder.valid() || !identify(folder.get(), now) || now != identity_) return Descriptor();
    return folder;
}

HeldFolder::Look HeldFolder::reach(const std::string& path) {
    if (path == path_)
        if (Descriptor folder = reopen(); folder.valid()) return Look(*this, std::move(folder));
    return walk(path);
}

HeldFolder::Look HeldFolder::reach(const std::function<std::string()>& path) {
    if (Descriptor folder = reopen(); folder.valid()) return Look(*this, std::move(folder));
    return walk(path());
}

HeldFolder::Look HeldFolder::walk(const std::string& path) {
    walked_ = false;
    path_ = path;
    systemPath_ = toSystemPath(path);
    walkedAt_ = std::chrono::steady_clock::now();
    const std::optional<PathEntry> entry = reachEntry(path, LinkRule::OwnOnly, true);
    if (!entry) return Look(*this, Descriptor());
    Descriptor folder(::openat(entry->folder.get(), entry->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || !identify(folder.get(), identity_)) return Look(*this, Descriptor());
    walked_ = true;
    return Look(*this, std::move(folder));
}

std::vector<std::string> HeldFolder::Look::names(const std::string& prefix) {
    if (!folder_.valid()) return {};
    const int fd = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return {};
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        return {};
    }
    // Only the names the caller asks for are kept and converted: a folder full of other files costs
    // no more than reading it.
    const std::string systemPrefix = toSystemPath(prefix);
    std::vector<std::string> systemNames;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get()))
        if (std::strncmp(entry->d_name, systemPrefix.c_str(), systemPrefix.size()) == 0)
            systemNames.emplace_back(entry->d_name);
    if (errno != 0) {  // a folder removed meanwhile: the next reach walks again
        owner_.walked_ = false;
        return {};
    }
    return narrowNames(systemNames);
}

bool HeldFolder::Look::mayHold(const std::string& name) const {
    struct stat st;
    return !folder_.valid() || ::fstatat(folder_.get(), toSystemPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

}  // namespace platform
