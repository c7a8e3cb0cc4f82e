/*
 * Opens, checks, identifies and deletes input files. The path is first turned into an entry, a
 * held folder descriptor plus a name, and the later calls work on that name in that folder, so
 * renaming a folder on the path in between does not lead them elsewhere. Files count as bills when
 * they are regular, have one name and are within the size limits; flock without waiting tells
 * whether another program is using them. Deletion takes an exclusive lock first, and for a known
 * file also compares its identity, so that the next bill under the same name is left alone.
 */
#include "intake/InputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "ekasa/Pkcs12Certificate.h"
#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

std::optional<platform::PathEntry> reachInputFile(const std::string& path) {
    // What is opened, checked and deleted there is one and the same entry.
    return platform::reachEntry(path, platform::LinkRule::OwnOnly, false);
}

// A symbolic link at the file is never followed (ELOOP): input files are regular files only.
int openInputFileIn(const platform::PathEntry& entry) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe. After a
        // failure errno still holds the cause, which billFileState needs to recognize a link.
        fd = ::openat(entry.folder.get(), entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

platform::Descriptor openIn(const platform::PathEntry& entry) { return platform::Descriptor(openInputFileIn(entry)); }

}  // namespace

int openInputFile(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    // The caller owns the descriptor and must close it; -1 stands for an unreachable folder as
    // well as a failed open.
    return entry ? openIn(*entry).release() : -1;
}

// The answer is a snapshot: the shared lock taken here ends with the descriptor on return, so a
// reader must open and lock the file itself.
BillFileState billFileState(const std::string& path) {
    const platform::Descriptor file(openInputFile(path));
    if (!file.valid() && errno == ELOOP) return BillFileState::Link;
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) return BillFileState::Absent;
    if (!S_ISREG(status.st_mode)) return BillFileState::NotRegular;
    // A sender that publishes by link and unlink is not done until one name is left.
    if (status.st_nlink > 1) return BillFileState::HardLinked;
    // A shared lock fails while someone holds an exclusive one. flock belongs to the open file, so
    // a FileBillLoader in this same process counts as a holder too.
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? BillFileState::Locked : BillFileState::Absent;
    // A command needs at least ESC and one more character, so a file of 0 or 1 bytes is reported
    // as no bill.
    if (status.st_size < 2) return BillFileState::Absent;
    // A file of exactly maxBillBytes is still accepted.
    if (static_cast<unsigned long long>(status.st_size) > maxBillBytes) return BillFileState::TooLarge;
    return BillFileState::Present;
}

std::string unreadForAMinuteText(const std::string& path, bool mayHaveChanged) {
    return "Input file: '" + path + "' could not be read for a minute (another program holds a lock on it" +
           (mayHaveChanged ? ", or it changed while read" : "") + "): it stays and is read once it can be";
}

FileIdentity FileIdentity::of(const struct stat& info) {
    // The values go in by position, so their order must match the fields. The digest stays empty
    // here because it needs the content.
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                        static_cast<int64_t>(info.st_mtim.tv_nsec), std::string()};
}

std::string FileIdentity::digestOf(const std::string& bytes) { return OpenSSL::sha256Base64(bytes); }

// Gives an identity only with a digest: a file that changed size between the look at its name and
// the reading gives none.
std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    struct stat info {};
    if (!entry || ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity identity = of(info);
    std::optional<std::string> digest = digestAt(*entry, identity.size);
    if (!digest) return std::nullopt;
    identity.digest = std::move(*digest);
    return identity;
}

std::optional<std::string> digestAt(const platform::PathEntry& entry, int64_t size) {
    // Checked before the buffer is allocated, so a wrong size cannot ask for more than
    // maxBillBytes.
    if (size < 0 || static_cast<unsigned long long>(size) > maxBillBytes) return std::nullopt;
    const platform::Descriptor file = openIn(entry);
    struct stat status {};
    // The file is opened anew, so its size is compared with the one the caller saw.
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A read may give fewer bytes than asked: for 5 bytes, reads of 3 and 2 move done to 3 and
        // then 5. An end of file before that means the file shrank, and there is no digest.
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return FileIdentity::digestOf(bytes);
}

namespace {

// The UUID udev lists for the block device of `device`, when it lists one.
std::string volumeUuid(dev_t device) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/dev/disk/by-uuid"), ::closedir);
    if (!listing) return {};
    while (const dirent* link = ::readdir(listing.get())) {
        // A name the record's line could not hold is no identity.
        if (link->d_name[0] == '.' || std::strpbrk(link->d_name, " \n") != nullptr) continue;
        struct stat target {};
        // The entries are links to device nodes. Flag 0 follows the link, and st_rdev is then the
        // number of the device itself, comparable with the one the folder lies on.
        if (::fstatat(::dirfd(listing.get()), link->d_name, &target, 0) == 0 && S_ISBLK(target.st_mode) &&
            target.st_rdev == device)
            return link->d_name;
    }
    return {};
}

}  // namespace

std::optional<FolderIdentity> FolderIdentity::of(int folder) {
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself, so no path is looked up
    // again.
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return std::nullopt;
    FolderIdentity identity;
    identity.inode = sx.stx_ino;
    // Not every file system records a birth time; the mask tells whether the kernel filled it in.
    if (sx.stx_mask & STATX_BTIME)
        identity.birth = std::make_pair(int64_t(sx.stx_btime.tv_sec), int64_t(sx.stx_btime.tv_nsec));
    const dev_t device = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    if (std::string uuid = volumeUuid(device); !uuid.empty()) {
        // The prefixes "u" and "s" keep a UUID and a file system id from being taken for each
        // other.
        identity.volume = "u" + uuid;
        return identity;
    }
    // An id the kernel makes from the device number (FAT, exFAT) names the port, not the volume.
    struct statfs fs {};
    if (::fstatfs(folder, &fs) != 0) return identity;
    uint64_t id = 0;
    static_assert(sizeof fs.f_fsid == sizeof id);
    // Copied as raw bytes because the members of f_fsid are not portably accessible; the assertion
    // guards the size.
    std::memcpy(&id, &fs.f_fsid, sizeof id);
    if (id != 0 && id != static_cast<uint64_t>(device)) {
        char text[24];
        // The prefix, 16 hex digits and the ending zero take 18 of the 24 bytes: id 0x1f gives
        // "s000000000000001f".
        std::snprintf(text, sizeof text, "s%016llx", static_cast<unsigned long long>(id));
        identity.volume = text;
    }
    return identity;
}

bool FolderIdentity::provesSame(const FolderIdentity& recorded) const {
    // Two unknown volumes would compare equal, so an empty one proves nothing. Inode numbers
    // repeat between volumes and count only together with the volume.
    if (recorded.volume.empty() || volume != recorded.volume || inode != recorded.inode) return false;
    // Tells a new folder that was given a deleted folder's inode number from the old one. Two
    // missing birth times count as equal.
    return birth == recorded.birth;
}

// Deletes whatever regular file with a single name is at the path, without comparing identity;
// deleteKnownFile is for one particular file. A missing or locked file gives false.
bool deleteUnlockedFile(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    if (!entry) return false;
    const platform::Descriptor file = openIn(*entry);
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1)
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Deleted while our lock keeps other well-behaved openers out.
    return ::unlinkat(entry->folder.get(), entry->name.c_str(), 0) == 0;
}

// Pass lockHeld when the caller already has the exclusive lock: a second open would be a separate
// lock holder, conflict with the caller's own lock and give Held. onlyWithoutBill has an effect
// only when the lock is taken here.
KnownFileDeletion deleteKnownFile(const platform::PathEntry& entry, const FileIdentity& identity, bool lockHeld,
                                  bool onlyWithoutBill) {
    const int folder = entry.folder.get();
    // The name looked at in the folder itself: a folder that cannot be searched (no right, a share
    // gone) is no proof that the file left it.
    const auto look = [&]() -> std::optional<KnownFileDeletion> {
        struct stat now {};
        if (::fstatat(folder, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? KnownFileDeletion::Missing : KnownFileDeletion::Held;
        if (!FileIdentity::of(now).sameNode(identity)) return KnownFileDeletion::Replaced;
        return std::nullopt;
    };
    // Looking before opening tells a missing or replaced file apart; a failed open below just
    // gives Held.
    if (const auto found = look()) return *found;
    platform::Descriptor file;
    if (!lockHeld) {
        file = openIn(entry);
        struct stat status {};
        if (!file.valid() || ::fstat(file.get(), &status) != 0) return KnownFileDeletion::Held;
        // The name may have passed to another file since the look, so the opened file is compared
        // as well.
        if (!FileIdentity::of(status).sameNode(identity)) return KnownFileDeletion::Replaced;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return KnownFileDeletion::Held;
        // The size is read again under the lock, since a sender may have written a bill into the
        // empty file before the lock was obtained.
        if (onlyWithoutBill && (::fstat(file.get(), &status) != 0 || status.st_size >= 2)) return KnownFileDeletion::Held;
    }
    // A rename onto the path is not stopped by the lock: look once more right before the unlink.
    if (const auto found = look()) return *found;
    if (::unlinkat(folder, entry.name.c_str(), 0) == 0) return KnownFileDeletion::Deleted;
    // The file may still vanish between the last look and the unlink; other errors, such as a
    // missing right, leave it in place.
    return errno == ENOENT ? KnownFileDeletion::Missing : KnownFileDeletion::Held;
}

// Explains one cause only, the sticky bit. An empty text means that this rule does not explain the
// refusal, not that a delete would succeed.
std::string deleteRefusalReason(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    struct stat folder {};
    struct stat file {};
    if (!entry || ::fstat(entry->folder.get(), &folder) != 0 ||
        ::fstatat(entry->folder.get(), entry->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string();
    const uid_t user = ::geteuid();
    // Root, the file's owner and the folder's owner are exempt from the rule. In a folder of mode
    // 1777 owned by root, user 1001 gets the text for a file of user 1000.
    if ((folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || folder.st_uid == user)
        return std::string();
    return "the input folder has the sticky bit (as /tmp has), and neither the file nor the folder belongs to the "
           "user the program runs as: only the file's owner may delete it there. Give the program an input folder "
           "of its own user without the sticky bit";
}

}  // namespace tolmar::pn8100::dal
