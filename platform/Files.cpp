#include "platform/Files.h"

#include "platform/Descriptor.h"
#include "platform/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

int openAt(int folder, const std::string& name, int flags, unsigned mode) {
    int fd;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The kernel's own bound on the links of one path before ELOOP.
constexpr int maxLinks = 40;

// Puts the names of `path` in front of `rest`: empty names and "." are left out, but a path that
// ends in a folder (in a separator, "." or nothing) ends in ".".
void pushNamesInFront(std::deque<std::string>& rest, const std::string& path) {
    std::vector<std::string> names;
    bool endsInFolder = true;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        endsInFolder = name.empty() || name == ".";
        if (!endsInFolder) names.push_back(std::move(name));
        start = end + 1;
    }
    if (endsInFolder) names.push_back(".");
    rest.insert(rest.begin(), names.begin(), names.end());
}

// The target of the link opened (O_PATH) as `link`: the very link whose owner was checked.
std::optional<std::string> linkTarget(int link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(link, "", target.data(), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

std::string userName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
    return {};
}

thread_local std::optional<ForeignLink> lastForeignLink;

void tellForeignLink(const std::string& systemPath, uid_t owner) {
    const std::string link = fromSystemName(systemPath).value_or(systemPath);
    lastForeignLink = ForeignLink{link, owner, userName(owner)};
    tellOnce("Link '" + link + "' belongs to the user " + lastForeignLink->ownerText() +
             ", not to the program's user or root: no path is followed through it");
}

// An open folder at `path` (a link at its end followed as `links` allows), for reading its names.
Descriptor openFolder(const std::string& path, LinkRule links) {
    if (links == LinkRule::Follow) return Descriptor(openSystem(toSystemPath(path), O_RDONLY | O_DIRECTORY, 0));
    const std::optional<PathEntry> entry = reachEntry(path, links, true);
    if (!entry) return Descriptor();
    return Descriptor(openAt(entry->folder.get(), entry->name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0));
}

// The system names in the open folder `folder`, in the order read.
std::vector<std::string> namesIn(const Descriptor& folder) {
    std::vector<std::string> names;
    const int copy = folder.valid() ? ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0) : -1;
    if (copy < 0) return names;
    DIR* stream = ::fdopendir(copy);
    if (!stream) {
        ::close(copy);
        return names;
    }
    const Dir dir(stream);
    ::rewinddir(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
    return names;
}

std::atomic<void (*)(const std::string&)> refusalLog{nullptr};
std::mutex toldMutex;

constexpr std::string_view temporaryPrefix = ".~zr";
constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t temporaryDigits = 8;

// A hidden name that no other writer picks (isTemporaryFileName).
std::string temporaryName() {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::string name(temporaryPrefix);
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

std::optional<PathEntry> reachEntry(const std::string& path, LinkRule links, bool followFinal) {
    const std::string systemPath = toSystemPath(path);
    if (systemPath.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    std::deque<std::string> rest;
    pushNamesInFront(rest, systemPath);
    const bool absolute = systemPath[0] == '/';
    Descriptor folder(openAt(AT_FDCWD, absolute ? "/" : ".", O_PATH | O_DIRECTORY, 0));
    std::string walked = absolute ? "/" : "";  // where the walk stands, for the telling
    for (int followed = 0; folder.valid();) {
        std::string name = std::move(rest.front());
        rest.pop_front();
        const bool last = rest.empty();
        if (name == "." && !last) continue;
        // The entry itself, never what it points to: its type and owner are those of the link read.
        Descriptor entry(openAt(folder.get(), name, O_PATH | O_NOFOLLOW, 0));
        struct stat st;
        if (!entry.valid() || ::fstat(entry.get(), &st) != 0) {
            // A missing final entry is the caller's to make, or its open fails.
            if (last && errno == ENOENT) return PathEntry{std::move(folder), std::move(name)};
            return std::nullopt;
        }
        if (S_ISLNK(st.st_mode) && (!last || followFinal)) {
            if (links == LinkRule::OwnOnly && st.st_uid != ::geteuid() && st.st_uid != 0) {
                tellForeignLink(walked + name, st.st_uid);
                errno = EACCES;
                return std::nullopt;
            }
            if (++followed > maxLinks) {
                errno = ELOOP;
                return std::nullopt;
            }
            const std::optional<std::string> target = linkTarget(entry.get());
            if (!target) return std::nullopt;
            if (!target->empty() && (*target)[0] == '/') {
                folder.reset(openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, 0));
                walked.assign(1, '/');
            }
            pushNamesInFront(rest, *target);
            continue;
        }
        if (last) return PathEntry{std::move(folder), std::move(name)};
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return std::nullopt;
        }
        folder = std::move(entry);
        // ".." goes up from the folder reached, which the text names without links
        if (name != "..")
            walked += name + "/";
        else if (walked.empty() || walked.ends_with("../"))
            walked += "../";
        else if (walked != "/")
            walked.resize(walked.find_last_of('/', walked.size() - 2) + 1);
    }
    return std::nullopt;
}

void tellOnce(const std::string& text) {
    const int error = errno;
    bool first;
    {
        static std::set<std::string> told;
        const std::lock_guard<std::mutex> lock(toldMutex);
        first = told.insert(text).second;
    }
    if (first) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // Outside the lock: the log may be a file whose own refusal comes back here.
        if (void (*log)(const std::string&) = refusalLog.load()) log(text);
    }
    errno = error;
}

void setRefusalLog(void (*log)(const std::string& text)) { refusalLog.store(log); }

std::string ForeignLink::ownerText() const {
    std::string text = ownerName.empty() ? std::string("(") : "'" + ownerName + "' (";
    text += std::to_string(owner);
    text += ')';
    return text;
}

std::optional<ForeignLink> takeForeignLinkRefusal() { return std::exchange(lastForeignLink, std::nullopt); }

std::optional<std::string> ownFolder(const std::string& path) {
    const std::optional<PathEntry> entry = reachEntry(path, LinkRule::OwnOnly, true);
    if (!entry) return std::nullopt;
    const Descriptor folder(openAt(entry->folder.get(), entry->name, O_PATH | O_NOFOLLOW, 0));
    struct stat st;
    if (!folder.valid() || ::fstat(folder.get(), &st) != 0) return std::nullopt;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        errno = EACCES;
        return std::nullopt;
    }
    // The folder that was checked, by its descriptor: no link on the way is read again.
    char resolved[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(folder.get())).c_str(), resolved, sizeof resolved);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof resolved) return std::nullopt;
    return fromSystemName(std::string(resolved, static_cast<std::size_t>(n)));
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
    return fd.get() >= 0 && readAll(fd.get(), bytes);
}

bool readAll(int fd, std::string& bytes) {
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return false;
        }
        if (n == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeFileAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode, LinkRule links,
                     Descriptor* written) {
    if (written) written->reset();
    // A link at the path is written through: its final target is replaced, in that one's folder.
    const std::optional<PathEntry> entry = reachEntry(path, links, true);
    if (!entry) return false;
    const int folder = entry->folder.get();
    // The replacement takes over the owner of the file it replaces, and its permissions unless a
    // mode is forced; it is owner-only until then.
    std::optional<struct stat> kept;
    struct stat st;
    if (::fstatat(folder, entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) kept = st;
    const unsigned createMode = mode ? *mode : kept ? 0600 : 0644;
    std::string temporary;
    int fdNumber = -1;
    for (int attempt = 0; attempt < 16 && fdNumber < 0; ++attempt) {
        temporary = temporaryName();
        fdNumber = openAt(folder, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | (written ? O_APPEND : 0),
                          createMode);
        if (fdNumber < 0 && errno != EEXIST) return false;
    }
    if (fdNumber < 0) return false;
    Descriptor fd(fdNumber);
    bool done = (!kept || takeOverAttributes(fd.get(), *kept, !mode)) && writeAll(fd.get(), bytes) &&
                ::fsync(fd.get()) == 0;
    // A descriptor kept for appending is not closed here: its fsync above is the write's last check.
    if (!written && !fd.close()) done = false;
    if (!done || ::renameat(folder, temporary.c_str(), folder, entry->name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    // Make the rename itself durable; the new content is in place either way.
    const Descriptor synced(openAt(folder, ".", O_RDONLY | O_DIRECTORY, 0));
    if (synced.valid()) ::fsync(synced.get());
    if (written) *written = std::move(fd);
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
    const Descriptor dir = openFolder(folder, LinkRule::OwnOnly);
    for (const std::string& name : namesIn(dir))
        if (isTemporaryFileName(name)) ::unlinkat(dir.get(), name.c_str(), 0);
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

bool removeFile(const std::string& path, LinkRule links) {
    if (links == LinkRule::Follow) return ::unlink(toSystemPath(path).c_str()) == 0;
    const std::optional<PathEntry> entry = reachEntry(path, links, false);
    return entry && ::unlinkat(entry->folder.get(), entry->name.c_str(), 0) == 0;
}

namespace {

int renameEntries(const std::string& from, const std::string& to, unsigned flags, LinkRule links) {
    if (links == LinkRule::Follow) {
        const std::string source = toSystemPath(from);
        const std::string target = toSystemPath(to);
        return ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0 ? 0 : errno;
    }
    const std::optional<PathEntry> source = reachEntry(from, links, false);
    if (!source) return errno;
    const std::optional<PathEntry> target = reachEntry(to, links, false);
    if (!target) return errno;
    return ::renameat2(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str(),
                       flags) == 0
               ? 0
               : errno;
}

}  // namespace

bool renameFile(const std::string& from, const std::string& to, LinkRule links) {
    const int error = renameEntries(from, to, 0, links);
    errno = error;
    return error == 0;
}

int renameNoReplace(const std::string& from, const std::string& to, LinkRule links) {
    return renameEntries(from, to, RENAME_NOREPLACE, links);
}

int openFile(const std::string& path, int flags, unsigned mode, LinkRule links) {
    if (links == LinkRule::Follow) return openSystem(toSystemPath(path), flags, mode);
    // The final entry is opened in its folder without following: a link put there meanwhile fails
    // (ELOOP). It is opened without blocking, as a named pipe or a device in the file's place would
    // hold the open, and it must turn out a regular file (a folder when O_DIRECTORY asks for one).
    const std::optional<PathEntry> entry = reachEntry(path, links, !(flags & O_NOFOLLOW));
    if (!entry) return -1;
    Descriptor fd(openAt(entry->folder.get(), entry->name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, mode));
    if (!fd.valid()) return -1;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return -1;
    if ((flags & O_DIRECTORY) ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        fd.reset();
        errno = ENXIO;  // as the system answers a pipe opened for writing that has no reader
        return -1;
    }
    if ((flags & O_APPEND) && !appendsToItsOneName(st, path)) return -1;
    if (!(flags & O_NONBLOCK)) {
        const int status = ::fcntl(fd.get(), F_GETFL);
        if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return -1;
    }
    return fd.release();
}

FileLock lockFile(const std::string& path, Descriptor& lock) {
    Descriptor fd(openFile(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644, LinkRule::OwnOnly));
    if (!fd.valid()) return FileLock::Unusable;
    // Readable for every account whatever the umask, so that a copy of another user meets the lock.
    struct stat st;
    if (::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0644)
        (void)::fchmod(fd.get(), 0644);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return FileLock::Held;
        return FileLock::Unusable;
    }
    lock = std::move(fd);
    return FileLock::Taken;
}

bool appendsToItsOneName(const struct stat& st, const std::string& path) {
    if (st.st_nlink == 0) {
        errno = ENOENT;
        return false;
    }
    // What is appended to a file with a second name lands in that other file too.
    if (st.st_nlink > 1) {
        tellOnce("File '" + path + "' has a second name (a hard link): nothing is appended to it");
        errno = EMLINK;
        return false;
    }
    return true;
}

std::vector<std::string> listFolder(const std::string& folder, LinkRule links) {
    return narrowNames(namesIn(openFolder(folder, links)));
}

std::vector<std::string> narrowNames(const std::vector<std::string>& systemNames) {
    std::vector<std::string> names;
    for (const std::string& systemName : systemNames) {
        // A name that cannot be converted back could not be opened again: leave it out.
        if (auto name = fromSystemName(systemName)) names.push_back(std::move(*name));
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
