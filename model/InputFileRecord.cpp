#include "model/InputFileRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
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
// The identity marks (the digest, the folder's file system and birth) stand on a line of their own
// before their entry's, beginning with this: a version that reads no such line drops it and keeps
// the entry, known as it knew it.
constexpr char kMarksLine = '+';

std::string recordLine(const FileIdentity& id, const std::string& path, const std::optional<FolderIdentity>& folder) {
    const std::string marks = identityMarks(id, folder);
    const std::string before = marks.empty() ? std::string() : kMarksLine + marks + '\n';
    if (path.find('\n') == std::string::npos) return before + folderMark(folder) + formatEntry(id, path);
    std::string escaped;
    for (char c : path) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return before + kEscapedLine + folderMark(folder) + formatEntry(id, escaped);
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

using Whereabouts = InputFileRecord::Whereabouts;

// The folder is reached as an input file's and the name looked at there without following a link;
// a folder or name that cannot be reached (away, no right) proves nothing. `reached` and `found`
// tell where a file found There is, and what it is (with its digest). `known` is the file as a look
// found it before: while it shows the same device, inode, size and time, its digest is not read again.
Whereabouts lookFor(const std::string& path, const FileIdentity& identity, const std::optional<FolderIdentity>& folder,
                    std::optional<platform::PathEntry>* reached = nullptr, FileIdentity* found = nullptr,
                    const FileIdentity* known = nullptr) {
    std::optional<platform::PathEntry> entry = dal::reachInputFile(path);
    if (!entry) return Whereabouts::MayBeThere;
    struct stat now {};
    const bool named = ::fstatat(entry->folder.get(), entry->name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (!named && errno != ENOENT) return Whereabouts::MayBeThere;
    const FileIdentity seen = named ? FileIdentity::of(now) : FileIdentity{};
    if (named && S_ISREG(now.st_mode) && identity.sameStamp(seen)) {
        // Only a candidate by name, size and time is read for its digest.
        std::optional<std::string> digest = known && known->sameNode(seen) && known->sameStamp(seen)
                                                ? std::optional<std::string>(known->digest)
                                                : dal::digestAt(*entry, now.st_size);
        if (!digest) return Whereabouts::MayBeThere;
        if (identity.digest.empty() || *digest == identity.digest) {
            if (found) {
                *found = seen;
                found->digest = std::move(*digest);
            }
            if (reached) *reached = std::move(entry);
            return Whereabouts::There;
        }
    }
    // Not under its name: gone only from a folder proven its own.
    if (!folder) return Whereabouts::MayBeThere;
    const std::optional<FolderIdentity> reachedFolder = FolderIdentity::of(entry->folder.get());
    return reachedFolder && reachedFolder->provesSame(*folder) ? Whereabouts::Gone : Whereabouts::MayBeThere;
}

// The folder the file `identity` names is in now at `path`, and the file's digest; none when it is
// not there.
std::optional<FolderIdentity> folderNow(const std::string& path, const FileIdentity& identity,
                                        std::string* digest = nullptr) {
    std::optional<platform::PathEntry> entry;
    FileIdentity found;
    if (lookFor(path, identity, std::nullopt, &entry, &found) != Whereabouts::There) return std::nullopt;
    if (digest) *digest = found.digest;
    return FolderIdentity::of(entry->folder.get());
}

// removeKnownFile, with the file as a look just found it (`known`, see lookFor).
Whereabouts removeFile(const std::string& path, const FileIdentity& identity, const std::optional<FolderIdentity>& folder,
                       const FileIdentity* known) {
    std::optional<platform::PathEntry> entry;
    FileIdentity found;
    const Whereabouts where = lookFor(path, identity, folder, &entry, &found, known);
    if (where != Whereabouts::There) return where;
    // The file just matched, by its device and inode under the lock.
    switch (dal::deleteKnownFile(*entry, found, false)) {
        case dal::KnownFileDeletion::Deleted:
            return Whereabouts::Removed;
        case dal::KnownFileDeletion::Held:
            return Whereabouts::There;
        default:
            return Whereabouts::MayBeThere;  // another file took its place meanwhile
    }
}

}  // namespace

Whereabouts InputFileRecord::whereabouts(const std::string& path, const FileIdentity& identity,
                                         const std::optional<FolderIdentity>& folder) {
    return lookFor(path, identity, folder);
}

Whereabouts InputFileRecord::removeKnownFile(const std::string& path, const FileIdentity& identity,
                                             const std::optional<FolderIdentity>& folder) {
    return removeFile(path, identity, folder, nullptr);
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
    bool changed = false;
    std::optional<std::pair<FileIdentity, std::optional<FolderIdentity>>> marks;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const char* at = text.data() + start;
        const char* last = text.data() + end;
        start = end + 1;
        if (at != last && *at == kMarksLine) {
            marks.emplace();
            ++at;
            if (!readIdentityMarks(at, last, marks->first, marks->second) || at != last) {
                marks.reset();
                changed = true;
            }
            continue;
        }
        Entry entry;
        const bool escaped = at != last && *at == kEscapedLine;
        if (escaped) ++at;
        const bool read = readFolder(at, last, entry.folder) && readIdentity(at, last, entry.identity) && at != last &&
                          (escaped ? unescape(at, last, entry.path) : (entry.path.assign(at, last), true));
        if (!read) {
            marks.reset();
            changed = true;
            continue;
        }
        if (marks) {
            entry.identity.digest = marks->first.digest;
            if (entry.folder && marks->second) {
                entry.folder->volume = marks->second->volume;
                entry.folder->birth = marks->second->birth;
            }
            marks.reset();
        }
        // An entry written without its digest or its folder's file system learns them once its file
        // is met; it is never dropped for lacking them.
        if (entry.identity.digest.empty() || !entry.folder || entry.folder->volume.empty()) {
            std::string digest;
            if (std::optional<FolderIdentity> folder = folderNow(entry.path, entry.identity, &digest)) {
                entry.identity.digest = digest;
                if (!entry.folder || entry.folder->volume.empty()) entry.folder = std::move(folder);
                changed = true;
            }
        }
        entries_.push_back(std::move(entry));
    }
    changed = keepWithinBound() || changed;
    if (changed) save();
}

std::optional<FileIdentity> InputFileRecord::metAt(const std::string& path) const {
    std::vector<Entry> candidates;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry.path == path) candidates.push_back(entry);
    }
    for (const Entry& candidate : candidates) {
        FileIdentity found;
        const FileIdentity* known = candidate.metAs ? &*candidate.metAs : nullptr;
        if (lookFor(path, candidate.identity, std::nullopt, nullptr, &found, known) != Whereabouts::There) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_)
            if (entry.path == path && entry.identity.sameFile(found)) entry.metAs = found;
        return found;
    }
    return std::nullopt;
}

bool InputFileRecord::contains(const std::string& path) const { return metAt(path).has_value(); }

bool InputFileRecord::contains(const std::string& path, const FileIdentity& identity) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_)
        if (entry.path == path && entry.identity.sameFile(identity)) return true;
    return false;
}

bool InputFileRecord::skip(const std::string& path) {
    const std::optional<FileIdentity> found = metAt(path);
    if (!found) return false;
    std::optional<FolderIdentity> folder;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bool learned = false;
        for (Entry& entry : entries_) {
            if (entry.path != path || !entry.identity.sameFile(*found)) continue;
            if (entry.identity.digest.empty()) {
                entry.identity.digest = found->digest;  // taken when first met
                learned = true;
            }
            if (entry.folder) folder = entry.folder;
        }
        if (learned) save();
    }
    const Whereabouts where = removeFile(path, *found, folder, &*found);
    if (where == Whereabouts::Removed || where == Whereabouts::Gone) forget(path, *found);
    return true;
}

void InputFileRecord::remember(const std::string& path, const FileIdentity& identity,
                               std::optional<FolderIdentity> folder) {
    if (!folder) folder = folderNow(path, identity);
    std::lock_guard<std::mutex> lock(mutex_);
    // The same file is listed once, as it is known now.
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path && e.identity.sameFile(identity); });
    entries_.push_back({identity, path, folder, std::nullopt});
    keepWithinBound();
    save();
}

void InputFileRecord::forget(const std::string& path, const FileIdentity& identity) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const Entry& e) { return e.path == path && e.identity.sameFile(identity); });
    if (entries_.size() != before) save();
}

bool InputFileRecord::keepWithinBound() {
    if (entries_.size() <= maxEntries) return false;
    const std::size_t over = entries_.size() - maxEntries;
    for (std::size_t i = 0; i < over; ++i)
        logLocator->log(-999, "Record of undeleted input files: the entry of '" + entries_[i].path +
                                  "' is dropped, the oldest beyond " + std::to_string(maxEntries) +
                                  " entries: should that file be in its folder still, it runs as a new bill");
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(over));
    return true;
}

std::size_t InputFileRecord::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

std::string InputFileRecord::defaultPath() { return platform::joinPath(getAppFolder(), "undeleted_inputs.txt"); }

void InputFileRecord::save() const {
    std::string text;
    for (const Entry& entry : entries_) text += recordLine(entry.identity, entry.path, entry.folder);
    if (text.empty() && !platform::fileExists(recordPath_)) return;
    if (unreadable_ || !platform::writeFileAtomic(recordPath_, text, std::nullopt, platform::LinkRule::OwnOnly))
        logLocator->log(-999, "Record of undeleted input files: '" + recordPath_ + "' cannot be written");
}

std::string InputFileRecord::undeletableText(const std::string& path) {
    const std::string reason = dal::deleteRefusalReason(path);
    return "Input file: '" + path + "' cannot be deleted" + (reason.empty() ? "" : ": " + reason);
}

Lang::Text InputFileRecord::elsewhereText(const std::string& path) {
    return Lang::Text{"inputElsewhere",
                      "Input file: '%1' is not in the folder its path leads to now, and that folder is not the one "
                      "the file was read from (a share or stick not mounted yet, another folder mounted over it or "
                      "put in its place, or no folder): its bill is registered and must not be sent again. The "
                      "file is removed once its own folder is back.",
                      {path}};
}

}  // namespace tolmar::pn8100::bll
