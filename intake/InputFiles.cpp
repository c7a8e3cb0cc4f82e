#include "intake/InputFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

namespace {

// A symbolic link at the path is never followed (ELOOP): input files are regular files only.
platform::Descriptor openForReading(const std::string& path) {
    return platform::Descriptor(platform::openFile(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
}

}  // namespace

BillFileState billFileState(const std::string& path) {
    const platform::Descriptor file = openForReading(path);
    if (!file.valid() && errno == ELOOP) return BillFileState::Link;
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) return BillFileState::Absent;
    if (!S_ISREG(status.st_mode)) return BillFileState::NotRegular;
    // A sender that publishes by link and unlink is not done until one name is left.
    if (status.st_nlink > 1) return BillFileState::HardLinked;
    if (::flock(file.get(), LOCK_SH | LOCK_NB) != 0 || status.st_size < 2) return BillFileState::Absent;
    if (static_cast<unsigned long long>(status.st_size) > maxBillBytes) return BillFileState::TooLarge;
    return BillFileState::Present;
}

bool deleteUnlockedFile(const std::string& path) {
    const platform::Descriptor file = openForReading(path);
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1)
        return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Deleted while our lock keeps other well-behaved openers out.
    return ::unlink(platform::toSystemPath(path).c_str()) == 0;
}

KnownFileDeletion deleteKnownFile(const std::string& path, const FileIdentity& identity, bool lockHeld) {
    const platform::Descriptor file = openForReading(path);
    if (!file.valid() && errno == ELOOP) return KnownFileDeletion::Replaced;  // a link is there now
    if (!file.valid()) return errno == ENOENT ? KnownFileDeletion::Missing : KnownFileDeletion::Held;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return KnownFileDeletion::Held;
    if (!(FileIdentity{status.st_dev, status.st_ino} == identity)) return KnownFileDeletion::Replaced;
    if (!lockHeld && ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return KnownFileDeletion::Held;
    // A rename onto the path is not stopped by the lock: look once more right before the unlink.
    struct stat now {};
    if (::lstat(platform::toSystemPath(path).c_str(), &now) != 0) return KnownFileDeletion::Missing;
    if (!(FileIdentity{now.st_dev, now.st_ino} == identity)) return KnownFileDeletion::Replaced;
    return ::unlink(platform::toSystemPath(path).c_str()) == 0 ? KnownFileDeletion::Deleted : KnownFileDeletion::Held;
}

}  // namespace tolmar::pn8100::dal
