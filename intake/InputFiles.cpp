#include "intake/InputFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

bool isBillFilePresent(const std::string& path) {
    Descriptor file(platform::openFile(path, O_RDONLY));
    if (file.get() < 0 || ::flock(file.get(), LOCK_SH | LOCK_NB) != 0) return false;
    struct stat status {};
    return ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 2;
}

bool deleteUnlockedFile(const std::string& path) {
    Descriptor file(platform::openFile(path, O_RDONLY));
    if (file.get() < 0) return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Deleted while our lock keeps other well-behaved openers out.
    return ::unlink(platform::toSystemPath(path).c_str()) == 0;
}

}  // namespace tolmar::pn8100::dal
