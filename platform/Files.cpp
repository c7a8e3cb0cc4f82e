#include "platform/Files.h"

#include "platform/Descriptor.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    ~Dir() {
        if (dir_) ::closedir(dir_);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// Writes every byte; `written` (when given) counts those that went out, also on a failure.
bool writeCounted(int fd, std::string_view bytes, std::size_t* written) {
    if (written) *written = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (written) *written += static_cast<std::size_t>(n);
    }
    return true;
}

bool statOf(const std::string& path, struct stat& st) { return ::stat(toSystemPath(path).c_str(), &st) == 0; }

int openSystem(const std::string& systemPath, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::open(systemPath.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The entry that a write to `systemPath` reaches: symbolic links are followed to their final
// target (a relative target counts from the link's folder), so that the link itself stays. Nullopt
// for a loop of links (errno ELOOP) and, under LinkRule::OwnOnly, for a link of another user than
// the effective one (errno EACCES).
std::optional<std::string> finalTarget(std::string systemPath, LinkRule links) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(systemPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return systemPath;
        if (links == LinkRule::OwnOnly && st.st_uid != ::geteuid()) {
            errno = EACCES;
            return std::nullopt;
        }
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(systemPath, error).string();
        if (error) return systemPath;  // the rename then meets the same failure
        systemPath = !target.empty() && target[0] == '/' ? target : splitPath(systemPath).folder + target;
    }
    errno = ELOOP;
    return std::nullopt;
}

constexpr std::string_view temporaryPrefix = ".~zr";
constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t temporaryDigits = 8;

// A hidden name in `folder` ("" or ending in '/') that no other writer picks (isTemporaryFileName).
std::string temporaryNameIn(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::string name = folder + std::string(temporaryPrefix);
    unsigned value = random() ^ (counter.fetch_add(1) * 2654435761u) ^ static_cast<unsigned>(::getpid());
    for (std::size_t i = 0; i < temporaryDigits; ++i, value >>= 4) name += hex[value & 0xF];
    return name + std::string(temporarySuffix);
}

// The replaced file's owner and group for its replacement, then its mode unless the caller forced
// one (a change of owner clears the set-id bits). Only the superuser may give a file away: EPERM
// leaves ours.
bool takeOverAttributes(int fd, const struct stat& replaced, bool keepMode) {
    if (::fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) return false;
    return !keepMode || ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

}  // namespace

bool fileExists(const std::string& path) {
    struct stat st;
    return statOf(path, st) && !S_ISDIR(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return statOf(path, st) && S_ISREG(st.st_mode) && ::access(toSystemPath(path).c_str(), X_OK) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return statOf(path, st) && S_ISDIR(st.st_mode);
}

std::optional<std::string> ownFolder(const std::string& path) {
    const std::optional<std::string> target = finalTarget(toSystemPath(path), LinkRule::OwnOnly);
    if (!target) return std::nullopt;
    struct stat st;
    if (::stat(target->c_str(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EACCES;
        return std::nullopt;
    }
    char* resolved = ::realpath(target->c_str(), nullptr);
    if (!resolved) return std::nullopt;
    const std::string real = resolved;
    std::free(resolved);
    return fromSystemName(real);
}

bool makeDirectory(const std::string& path) {
    if (::mkdir(toSystemPath(path).c_str(), 0755) == 0) return true;
    const int error = errno;
    if (error == EEXIST && isDirectory(path)) return true;
    errno = error;
    return false;
}

bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (slash > 0 && path[slash - 1] == '/') continue;  // doubled separator
        if (!makeDirectory(path.substr(0, slash))) return false;
    }
    return path.back() == '/' ? isDirectory(path) : makeDirectory(path);
}

bool writeAll(int fd, std::string_view bytes) { return writeCounted(fd, bytes, nullptr); }

bool readFile(const std::string& path, std::string& bytes, LinkRule links) {
    bytes.clear();
    Descriptor fd(openFile(path, O_RDONLY, 0, links));
    if (fd.get() < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return false;
        }
        if (n == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode, LinkRule links) {
    const std::optional<std::string> target = finalTarget(toSystemPath(path), links);
    if (!target) return false;
    const std::string folder = splitPath(*target).folder;
    // The replacement takes over the owner of the file it replaces, and its permissions unless a
    // mode is forced; it is owner-only until then.
    std::optional<struct stat> kept;
    struct stat st;
    if (::lstat(target->c_str(), &st) == 0 && S_ISREG(st.st_mode)) kept = st;
    const unsigned createMode = mode ? *mode : kept ? 0600 : 0644;
    std::string temporary;
    int fdNumber = -1;
    for (int attempt = 0; attempt < 16 && fdNumber < 0; ++attempt) {
        temporary = temporaryNameIn(folder);
        fdNumber = openSystem(temporary, O_WRONLY | O_CREAT | O_EXCL, createMode);
        if (fdNumber < 0 && errno != EEXIST) return false;
    }
    if (fdNumber < 0) return false;
    Descriptor fd(fdNumber);
    const bool written = (!kept || takeOverAttributes(fd.get(), *kept, !mode)) && writeAll(fd.get(), bytes) &&
                         ::fsync(fd.get()) == 0;
    if (!fd.close() || !written || ::rename(temporary.c_str(), target->c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    // Make the rename itself durable; the new content is in place either way.
    Descriptor folderFd(openSystem(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY, 0));
    if (folderFd.get() >= 0) ::fsync(folderFd.get());
    return true;
}

bool isTemporaryFileName(std::string_view name) {
    if (name.size() != temporaryPrefix.size() + temporaryDigits + temporarySuffix.size()) return false;
    if (name.substr(0, temporaryPrefix.size()) != temporaryPrefix) return false;
    if (name.substr(name.size() - temporarySuffix.size()) != temporarySuffix) return false;
    const std::string_view digits = name.substr(temporaryPrefix.size(), temporaryDigits);
    return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void removeTemporaryFiles(const std::string& folder) {
    for (const std::string& name : listFolder(folder))
        if (isTemporaryFileName(name)) ::unlink(toSystemPath(joinPath(folder, name)).c_str());
}

bool appendFile(const std::string& path, std::string_view bytes, LinkRule links) {
    Descriptor fd(openFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644, links));
    if (fd.get() < 0) return false;
    // One write() for the whole text keeps it in one piece; a short write (disk full) goes on.
    std::size_t done = 0;
    if (!writeCounted(fd.get(), bytes, &done)) {
        // The part that went out is cut off again (O_APPEND left the offset at its end), so the
        // next text does not follow a fragment.
        const int error = errno;
        const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
        if (done > 0 && end >= static_cast<off_t>(done) && ::ftruncate(fd.get(), end - static_cast<off_t>(done)) != 0) {
            // nothing more can be done about the fragment
        }
        errno = error;
        return false;
    }
    return fd.close();
}

bool removeFile(const std::string& path) { return ::unlink(toSystemPath(path).c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(toSystemPath(from).c_str(), toSystemPath(to).c_str()) == 0;
}

int renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, toSystemPath(from).c_str(), AT_FDCWD, toSystemPath(to).c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

int openFile(const std::string& path, int flags, unsigned mode, LinkRule links) {
    if (links == LinkRule::Follow) return openSystem(toSystemPath(path), flags, mode);
    // The final entry is opened without following: a link put there meanwhile fails (ELOOP). It is
    // opened without blocking, as a named pipe or a device in the file's place would hold the open,
    // and it must turn out a regular file (a folder when O_DIRECTORY asks for one).
    const std::optional<std::string> target = finalTarget(toSystemPath(path), links);
    if (!target) return -1;
    Descriptor fd(openSystem(*target, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode));
    if (!fd.valid()) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if ((flags & O_DIRECTORY) ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = ENXIO;  // as the system answers a pipe opened for writing that has no reader
        return -1;
    }
    if (!(flags & O_NONBLOCK)) {
        const int status = ::fcntl(fd.get(), F_GETFL);
        if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
    }
    return fd.release();
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    Dir dir(::opendir(toSystemPath(folder).c_str()));
    if (!dir.get()) return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        // A name that cannot be converted back could not be opened again: leave it out.
        if (auto name = fromSystemName(entry->d_name)) names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());  // std::string compares its bytes as unsigned
    return names;
}

std::optional<std::time_t> modificationTime(const std::string& path) {
    struct stat st;
    if (!statOf(path, st)) return std::nullopt;
    return st.st_mtime;
}

}  // namespace platform
