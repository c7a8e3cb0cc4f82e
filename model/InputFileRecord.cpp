#include "model/InputFileRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <ctime>
#include <memory>
#include <iterator>
#include <utility>

#include "common/Log.h"
#include "common/Utilities.h"
#include "intake/InputFiles.h"
#include "model/RecordLine.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace tolmar::pn8100::bll {

using namespace recordline;

namespace {

// A path holding a line feed is kept on a line that begins with a backslash (a line of
// formatEntry begins with a digit); there a backslash of the path is written twice and a line
// feed as a backslash and 'n'. Any other path is written as it is, a backslash in it included.
// The folder's mark comes after that backslash, before the entry.
constexpr char kEscapedLine = '\\';

std::string recordLine(const FileIdentity& id, const std::string& path, const std::optional<uint64_t>& folderInode) {
    if (path.find('\n') == std::string::npos) return folderMark(folderInode) + formatEntry(id, path);
    std::string escaped;
    for (char c : path) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return kEscapedLine + folderMark(folderInode) + formatEntry(id, escaped);
}

bool unescape(const char* at, const char* end, std::string& path) {
    path.clear();
    for (; at != end; ++at) {
        if (*at != '\\') {
            path += *at;
            continue;
        }
        if (++at == end) return false;
        if (*at == '\\')
            path += '\\';
        else if (*at == 'n')
            path += '\n';
        else
            return false;
    }
    return true;
}

}  // namespace

bool FileIdentity::sameFile(const FileIdentity& other) const {
    return inode == other.inode && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
}

FileIdentity FileIdentity::of(const struct stat& info) {
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                        static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec),
                        static_cast<int64_t>(info.st_mtim.tv_nsec)};
}

std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
    struct stat info {};
    if (::stat(platform::toSystemPath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return of(info);
}

namespace {

using Whereabouts = InputFileRecord::Whereabouts;

// A folder whose inode tells nothing of which folder it is: a file system's root.
bool isFileSystemRoot(int folder, const struct stat& status) {
    if (status.st_ino == 1 || status.st_ino == 2) return true;
    struct stat parent {};
    return ::fstatat(folder, "..", &parent, 0) != 0 || parent.st_dev != status.st_dev;
}

// True when the folder holds the file `identity` names under another name than `name`.
bool holdsUnderAnotherName(int folder, const std::string& name, const FileIdentity& identity) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
    if (!listing) {
        ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_ino != identity.inode || name == entry->d_name) continue;
        struct stat status {};
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
            identity.sameFile(FileIdentity::of(status)))
            return true;
    }
    return false;
}

// The folder is reached as an input file's and the name looked at there without following a link;
// a folder or name that cannot be reached (away, no right) proves nothing. `reached` and `found`
// tell where a file found There is.
Whereabouts lookFor(const std::string& path, const FileIdentity& identity, std::optional<uint64_t> folderInode,
                    std::optional<platform::PathEntry>* reached = nullptr, struct stat* found = nullptr) {
    std::optional<platform::PathEntry> entry = dal::reachInputFile(path);
    if (!entry) return Whereabouts::MayBeThere;
    struct stat now {};
    const bool named = ::fstatat(entry->folder.get(), entry->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named && errno != ENOENT) return Whereabouts::MayBeThere;
    if (named && S_ISREG(now.st_mode) && identity.sameFile(FileIdentity::of(now))) {
        if (reached) *reached = std::move(entry);
        if (found) *found = now;
        return Whereabouts::There;
    }
    // Not under its name: gone only from a folder that surely is its own.
    struct stat folder {};
    if (::fstat(entry->folder.get(), &folder) != 0) return Whereabouts::MayBeThere;
    if (folderInode && folder.st_ino == *folderInode && !isFileSystemRoot(entry->folder.get(), folder))
        return Whereabouts::Gone;
    return holdsUnderAnotherName(entry->folder.get(), entry->name, identity) ? Whereabouts::Gone
                                                                              : Whereabouts::MayBeThere;
}

// The inode of the folder the file `identity` names is in now at `path`; none when it is not there.
std::optional<uint64_t> folderNow(const std::string& path, const FileIdentity& identity) {
    std::optional<platform::PathEntry> entry;
    struct stat folder {};
    if (lookFor(path, identity, std::nullopt, &entry) != Whereabouts::There || ::fstat(entry->folder.get(), &folder) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(folder.st_ino);
}

}  // namespace

Whereabouts InputFileRecord::whereabouts(const std::string& path, const FileIdentity& identity,
                                         std::optional<uint64_t> folderInode) {
    return lookFor(path, identity, folderInode);
}

Whereabouts InputFileRecord::removeKnownFile(const std::string& path, const FileIdentity& identity,
                                             std::optional<uint64_t> folderInode) {
    std::optional<platform::PathEntry> entry;
    struct stat found {};
    const Whereabouts where = lookFor(path, identity, folderInode, &entry, &found);
    if (where != Whereabouts::There) return where;
    return dal::deleteKnownFile(*entry, dal::FileIdentity{found.st_dev, found.st_ino}, false) ==
                   dal::KnownFileDeletion::Held
               ? Whereabouts::There
               : Whereabouts::Gone;
}

InputFileRecord::InputFileRecord(std::string recordPath) : recordPath_(std::move(recordPath)) { load(); }

void InputFileRecord::load() {
    std::string text;
    std::string unreadable;
    if (!readRecord(recordPath_, text, unreadable)) {
        if (unreadable.empty()) return;
        // Its entries are not known: it is neither emptied nor rewritten.
        unreadable_ = true;
        logLocator->log(-999, "Record of undeleted input files: '" + recordPath_ + "' cannot be read (" + unreadable +
                                  "); it is left as it is and not written");
        return;
    }
    std::size_t start = 0;
    bool dropped = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const char* at = text.data() + start;
        const char* last = text.data() + end;
        start = end + 1;
        Entry entry;
        const bool escaped = at != last && *at == kEscapedLine;
        if (escaped) ++at;
        if (!readFolder(at, last, entry.folderInode) || !readIdentity(at, last, entry.identity) || at == last) {
            dropped = true;
            continue;
        }
        if (!escaped)
            entry.path.assign(at, last);
        else if (!unescape(at, last, entry.path)) {
            dropped = true;
            continue;
        }
        const Whereabouts where = whereabouts(entry.path, entry.identity, entry.folderInode);
        if (where == Whereabouts::Gone) {
            dropped = true;
            continue;
        }
        // An entry written without its folder learns it once the file is met.
        if (where == Whereabouts::There && !entry.folderInode) {
            entry.folderInode = folderNow(entry.path, entry.identity);
            dropped = dropped || entry.folderInode.has_value();
        }
        entries_.push_back(std::move(entry));
    }
    if (dropped) save();
}

bool InputFileRecord::contains(const std::string& path) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.empty()) return false;
    }
    const auto identity = FileIdentity::of(path);
    return identity && contains(*identity);
}

bool InputFileRecord::contains(const FileIdentity& identity) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_)
        if (entry.identity.sameFile(identity)) return true;
    return false;
}

bool InputFileRecord::skip(const std::string& path) {
    const auto identity = contains(path) ? FileIdentity::of(path) : std::nullopt;
    if (!identity) return false;
    std::optional<uint64_t> folderInode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry.identity.sameFile(*identity) && entry.folderInode) folderInode = entry.folderInode;
    }
    if (removeKnownFile(path, *identity, folderInode) == Whereabouts::Gone) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [&](const Entry& e) { return e.identity.sameFile(*identity); });
        save();
    }
    return true;
}

void InputFileRecord::remember(const std::string& path, const FileIdentity& identity,
                               std::optional<uint64_t> folderInode) {
    if (!folderInode) folderInode = folderNow(path, identity);
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) {
        return e.path == path || whereabouts(e.path, e.identity, e.folderInode) == Whereabouts::Gone;
    });
    entries_.push_back({identity, path, folderInode});
    save();
}

void InputFileRecord::forget(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    if (entries_.size() != before) save();
}

std::size_t InputFileRecord::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::string InputFileRecord::defaultPath() { return platform::joinPath(getAppFolder(), "undeleted_inputs.txt"); }

void InputFileRecord::save() const {
    std::string text;
    for (const Entry& entry : entries_) text += recordLine(entry.identity, entry.path, entry.folderInode);
    if (text.empty() && !platform::fileExists(recordPath_)) return;
    if (unreadable_ || !platform::writeFileAtomic(recordPath_, text, std::nullopt, platform::LinkRule::OwnOnly))
        logLocator->log(-999, "Record of undeleted input files: '" + recordPath_ + "' cannot be written");
}

}  // namespace tolmar::pn8100::bll
