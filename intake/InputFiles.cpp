#include "intake/InputFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Descriptor.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace tolmar::pn8100::dal {

bool isBillFilePresent(const std::string& path) {
    platform::Descriptor file(platform::openFile(path, O_RDONLY));
    if (file.get() < 0 || ::flock(file.get(), LOCK_SH | LOCK_NB) != 0) return false;
    struct stat status {};
    return ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 2;
}

bool deleteUnlockedFile(const std::string& path) {
    platform::Descriptor file(platform::openFile(path, O_RDONLY));
    if (file.get() < 0) return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    // Deleted while our lock keeps other well-behaved openers out.
    return ::unlink(platform::toSystemPath(path).c_str()) == 0;
}

}  // namespace tolmar::pn8100::dal
