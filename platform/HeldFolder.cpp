/*
 * Reaches one folder again and again for short looks, with a cheap reopen in front of a full
 * link-checked walk. A walk records the folder's identity and start time; later reaches open the
 * stored path directly and accept the result only while that identity matches and the record is
 * young enough. Each Look owns its descriptor but refers back to its HeldFolder, which must
 * therefore outlive it. A failed listing clears the walk record through that reference, forcing
 * the next reach to walk.
 */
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
    // AT_EMPTY_PATH with an empty name examines the descriptor itself, which also works for one
    // opened with O_PATH.
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_UID | STATX_BTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return false;
    identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    identity.inode = sx.stx_ino;
    identity.owner = sx.stx_uid;
    identity.born = (sx.stx_mask & STATX_BTIME) != 0;
    // Without a birth time both fields become 0, so the defaulted comparison never sees leftover
    // values.
    identity.bornSeconds = identity.born ? sx.stx_btime.tv_sec : 0;
    identity.bornNanoseconds = identity.born ? sx.stx_btime.tv_nsec : 0;
    return true;
}

Descriptor HeldFolder::reopen(bool toList) const {
    if (!walked_ || std::chrono::steady_clock::now() - walkedAt_ >= rewalk_) return Descriptor();
    // A link at the end is not followed; one at an inner hop is, so the folder must be the one walked.
    Descriptor folder(::open(systemPath_.c_str(), (toList ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The path may lead elsewhere since the walk, for example after a rename, so the opened folder
    // counts only when its whole identity matches.
    Identity now;
    if (!folder.valid() || !identify(folder.get(), now) || now != identity_) return Descriptor();
    return folder;
}

HeldFolder::Look HeldFolder::reach(const std::string& path, bool toList) {
    if (path == path_)
        if (Descriptor folder = reopen(toList); folder.valid()) return Look(*this, std::move(folder), toList);
    return walk(path);
}

HeldFolder::Look HeldFolder::reach(const std::function<std::string()>& path) {
    // path() runs only after the reopen fails, so a changed path text goes unnoticed until then,
    // at the latest when rewalk_ has passed.
    if (Descriptor folder = reopen(); folder.valid()) return Look(*this, std::move(folder));
    return walk(path());
}

bool HeldFolder::surelyLacks(const std::function<std::string()>& path, const std::string& name) {
    if (path_.empty()) {
        // Storing the path here leaves walked_ false, so a later reach still does the full walk.
        path_ = path();
        systemPath_ = toSystemPath(path_);
    }
    struct stat st;
    // ENOENT also covers a missing folder. Other errors, such as EACCES, prove nothing and give
    // false.
    return ::fstatat(AT_FDCWD, (systemPath_ + "/" + toSystemPath(name)).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
           errno == ENOENT;
}

HeldFolder::Look HeldFolder::walk(const std::string& path) {
    // Cleared first, so a walk that fails below leaves no record for reopen to accept.
    walked_ = false;
    path_ = path;
    systemPath_ = toSystemPath(path);
    // Taken before the walk, so the time the walk itself needs counts towards rewalk_.
    walkedAt_ = std::chrono::steady_clock::now();
    const std::optional<PathEntry> entry = reachEntry(path, LinkRule::OwnOnly, true);
    if (!entry) return Look(*this, Descriptor());
    // reachEntry already followed a final link, so a link met here was put there afterwards and
    // makes the open fail.
    Descriptor folder(::openat(entry->folder.get(), entry->name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid() || !identify(folder.get(), identity_)) return Look(*this, Descriptor());
    walked_ = true;
    return Look(*this, std::move(folder));
}

std::vector<std::string> HeldFolder::Look::names(const std::string& prefix, const std::optional<std::string>& extension) {
    if (!folder_.valid()) return {};
    Descriptor opened;
    if (!readable_) {
        // An O_PATH descriptor cannot be read; opening "." relative to it gives a readable one for
        // the same folder, whatever its path leads to now.
        opened.reset(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A repeated listing on the same descriptor must rewind, because the previous one left the
        // offset at the end.
        if (!opened.valid()) return {};
    } else if (listed_ && ::lseek(folder_.get(), 0, SEEK_SET) != 0) {
        return {};
    }
    listed_ = true;
    const int fd = readable_ ? folder_.get() : opened.get();
    // Only the names the caller asks for are kept and converted: a folder full of other files costs
    // no more than reading it.
    const std::string systemPrefix = toSystemPath(prefix);
    const std::optional<std::string> systemExtension =
        extension ? std::optional<std::string>(toSystemPath(*extension)) : std::nullopt;
    const auto wanted = [&](std::string_view name) {
        if (!name.starts_with(systemPrefix)) return false;
        if (!systemExtension) return true;
        const std::size_t dot = name.rfind('.');
        // The extension includes its dot: "a.tar.gz" yields ".gz". A name without a dot yields an
        // empty text, matched only by an empty extension.
        return (dot == std::string_view::npos ? std::string_view() : name.substr(dot)) == *systemExtension;
    };
    std::vector<std::string> systemNames;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            owner_.walked_ = false;  // a folder removed meanwhile: the next reach walks again
            return {};
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            if (wanted(entry->d_name)) systemNames.emplace_back(entry->d_name);
            // Records vary in length, so d_reclen leads to the next one.
            at += entry->d_reclen;
        }
    }
    return narrowNames(systemNames);
}

// Answers true in doubt: for a folder that was not reached and for any error but ENOENT.
bool HeldFolder::Look::mayHold(const std::string& name) const {
    struct stat st;
    return !folder_.valid() || ::fstatat(folder_.get(), toSystemPath(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

}  // namespace platform
