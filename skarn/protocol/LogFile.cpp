#include "skarn/protocol/LogFile.h"

#include "skarn/FileNames.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skarn {

void LogFile::close() noexcept {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void LogFile::open(const std::string& windows1250Path, bool empty) {
    close();
    path_ = windows1250Path;
    systemPath_ = systemFileName(windows1250Path);
    // No link is followed (the folder may be writable by another account), and a pipe or a device
    // in the log's place neither holds the open nor is written. It is emptied only once it is
    // known to be a file of this one name: O_TRUNC would empty the other name's file too.
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    do {
        fd_ = ::open(systemPath_.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    struct stat status {};
    if (fd_ < 0)
        return;
    const int descriptorFlags = ::fcntl(fd_, F_GETFL);
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode) || descriptorFlags < 0 ||
        ::fcntl(fd_, F_SETFL, descriptorFlags & ~O_NONBLOCK) != 0) {
        close();
        return;
    }
    // What is written to a file with a second name lands in that other file too.
    if (status.st_nlink > 1) {
        close();
        if (refused_ != windows1250Path) {
            refused_ = windows1250Path;
            std::fprintf(stderr, "Log file '%s' has a second name (a hard link): nothing is written to it\n",
                         windows1250Path.c_str());
            std::fflush(stderr);
        }
        return;
    }
    refused_.clear();
    if (empty && ::ftruncate(fd_, 0) != 0) {
        close();
        return;
    }
    device_ = status.st_dev;
    inode_ = status.st_ino;
    size_ = empty ? 0 : status.st_size;
}

bool LogFile::stillAtPath() const {
    // A second name made meanwhile opens the path again, which refuses it.
    struct stat status {};
    return ::stat(systemPath_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_ &&
           status.st_size >= size_ && status.st_nlink == 1;
}

void LogFile::openEmpty(const std::string& windows1250Path) {
    open(windows1250Path, true);
}

void LogFile::append(const std::string& windows1250Path, std::string_view text) {
    if (fd_ < 0 || windows1250Path != path_ || !stillAtPath())
        open(windows1250Path, false);
    if (fd_ < 0)
        return;
    line_.clear();
    line_.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\n')
            line_ += '\r';
        line_ += c;
    }
    std::string_view rest = line_;
    while (!rest.empty()) {
        ssize_t written = ::write(fd_, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    size_ += static_cast<off_t>(line_.size() - rest.size());
}

}  // namespace skarn
