#include "intake/InputFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/Descriptor.h"
#include "platform/Files.h"

namespace tolmar::pn8100::dal {

std::optional<platform::PathEntry> reachInputFile(const std::string& path) {
    // What is opened, checked and deleted there is one and the same entry.
    return platform::reachEntry(path, platform::LinkRule::OwnOnly, false);
}

// A symbolic link at the file is never followed (ELOOP): input files are regular files only.
int openInputFileIn(const platform::PathEntry& entry) {
    int fd;
    do {
        fd = ::openat(entry.folder.get(), entry.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

platform::Descriptor openIn(const platform::PathEntry& entry) { return platform::Descriptor(openInputFileIn(entry)); }

}  // namespace

int openInputFile(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    return entry ? openIn(*entry).release() : -1;
}

BillFileState billFileState(const std::string& path) {
    const platform::Descriptor file(openInputFile(path));
    if (!file.valid() && errno == ELOOP) return BillFileState::Link;
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) return BillFileState::Absent;
    if (!S_ISREG(status.st_mode)) return BillFileState::NotRegular;
    // A sender that publishes by link and unlink is not done until one name is left.
    if (status.st_nlink > 1) return BillFileState::HardLinked;
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? BillFileState::Locked : BillFileState::Absent;
    if (status.st_size < 2) return BillFileState::Absent;
    if (static_cast<unsigned long long>(status.st_size) > maxBillBytes) return BillFileState::TooLarge;
    return BillFileState::Present;
}

std::string unreadForAMinuteText(const std::string& path, bool mayHaveChanged) {
    return "Input file: '" + path + "' could not be read for a minute (another program holds a lock on it" +
           (mayHaveChanged ? ", or it changed while read" : "") + "): it stays and is read once it can be";
}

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

KnownFileDeletion deleteKnownFile(const platform::PathEntry& entry, const FileIdentity& identity, bool lockHeld,
                                  bool onlyWithoutBill) {
    const int folder = entry.folder.get();
    // The name looked at in the folder itself: a folder that cannot be searched (no right, a share
    // gone) is no proof that the file left it.
    const auto look = [&]() -> std::optional<KnownFileDeletion> {
        struct stat now {};
        if (::fstatat(folder, entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? KnownFileDeletion::Missing : KnownFileDeletion::Held;
        if (!(FileIdentity{now.st_dev, now.st_ino} == identity)) return KnownFileDeletion::Replaced;
        return std::nullopt;
    };
    if (const auto found = look()) return *found;
    platform::Descriptor file;
    if (!lockHeld) {
        file = openIn(entry);
        struct stat status {};
        if (!file.valid() || ::fstat(file.get(), &status) != 0) return KnownFileDeletion::Held;
        if (!(FileIdentity{status.st_dev, status.st_ino} == identity)) return KnownFileDeletion::Replaced;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return KnownFileDeletion::Held;
        if (onlyWithoutBill && (::fstat(file.get(), &status) != 0 || status.st_size >= 2)) return KnownFileDeletion::Held;
    }
    // A rename onto the path is not stopped by the lock: look once more right before the unlink.
    if (const auto found = look()) return *found;
    if (::unlinkat(folder, entry.name.c_str(), 0) == 0) return KnownFileDeletion::Deleted;
    return errno == ENOENT ? KnownFileDeletion::Missing : KnownFileDeletion::Held;
}

std::string deleteRefusalReason(const std::string& path) {
    const std::optional<platform::PathEntry> entry = reachInputFile(path);
    struct stat folder {};
    struct stat file {};
    if (!entry || ::fstat(entry->folder.get(), &folder) != 0 ||
        ::fstatat(entry->folder.get(), entry->name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
        return std::string();
    const uid_t user = ::geteuid();
    if ((folder.st_mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || folder.st_uid == user)
        return std::string();
    return "the input folder has the sticky bit (as /tmp has), and neither the file nor the folder belongs to the "
           "user the program runs as: only the file's owner may delete it there. Give the program an input folder "
           "of its own user without the sticky bit";
}

}  // namespace tolmar::pn8100::dal
