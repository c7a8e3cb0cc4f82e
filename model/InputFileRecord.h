#pragma once
// Input files whose bill ran but which could not be removed afterwards. Such a file would be handed
// out again and its bill run twice; the model remembers it (by device, inode, size and modification
// time, so a new file under the same name is not mistaken for it, and by its folder's inode) and
// only ever retries its removal.
// The record is kept in memory and in a small file beside the program, so it survives a restart.
//
// Threads: any; one mutex guards the entries.

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tolmar::pn8100::bll {

struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;

    bool operator==(const FileIdentity&) const = default;
    /// The same file, its device number aside: a share mounted again may get another one.
    bool sameFile(const FileIdentity& other) const;

    /// The identity of the file now at `path` (a narrow path text), nullopt when there is none.
    static std::optional<FileIdentity> of(const std::string& path);
    /// The identity of the file `status` describes.
    static FileIdentity of(const struct stat& status);
};

/// Tag of the record constructors that read nothing yet: load() reads the file later (a program
/// copy reads its records only once it knows it is the only one).
struct DeferLoad {};

class InputFileRecord {
public:
    /// Where a remembered file stands, as one look at its path finds it.
    enum class Whereabouts {
        There,       // the file is at its path
        Gone,        // its own folder was reached and no longer holds it under its name
        MayBeThere,  // its folder or name cannot be reached, or the folder reached is not surely its own
    };

    /// Reads the record file; entries of files that are gone are dropped, those that may still be
    /// there are kept (whereabouts()). A record file
    /// that is there but cannot be read (another user's link, a pipe, a read error) is logged
    /// (-999) and never written: its entries are not known.
    explicit InputFileRecord(std::string recordPath);
    InputFileRecord(std::string recordPath, DeferLoad) : recordPath_(std::move(recordPath)) {}
    /// Reads the record file, as the first constructor does; once, before any other use.
    void load();

    /// True when the file now at `path` is a remembered one (compared without the device number).
    bool contains(const std::string& path) const;
    /// True when the file `identity` names is a remembered one (compared without the device number).
    bool contains(const FileIdentity& identity) const;
    /// contains(path), and a remembered file is removed when it can be (then forgotten): true
    /// either way, as such a file is never run again.
    bool skip(const std::string& path);
    /// Remembers the file `identity` names (as it was read) in the folder of inode `folderInode`
    /// under `path`, also while its folder cannot be reached. Without a folder inode, that of the
    /// folder the path leads to now is taken when the file is there.
    void remember(const std::string& path, const FileIdentity& identity,
                  std::optional<uint64_t> folderInode = std::nullopt);
    /// Forgets the entry of `path`.
    void forget(const std::string& path);
    std::size_t size() const;
    /// True when the record file was there but could not be read: its entries are not known.
    bool unreadable() const { return unreadable_; }

    /// "undeleted_inputs.txt" in the program folder.
    static std::string defaultPath();

    /// Where the file `identity` names (without the device number), read from the folder of inode
    /// `folderInode` (none when not known), stands: its folder is reached as an input file's and its
    /// name looked at there without following a link. Its name missing, or another entry under it,
    /// makes it Gone only in a folder that surely is its own: the folder of that inode, unless the
    /// folder is a file system's root (inode 1 or 2, or on another device than its parent: the
    /// roots of two sticks share their inode), or a folder that holds the file under another name.
    /// Anywhere else (a share not mounted yet, a folder mounted over it or put in its place) it may
    /// still be there.
    static Whereabouts whereabouts(const std::string& path, const FileIdentity& identity,
                                   std::optional<uint64_t> folderInode);

    /// Removes the file at `path` when it is the file whereabouts() finds There, in the folder one
    /// walk of the path reaches. Gone when that folder surely no longer holds it (removed now
    /// included), There when it stays (the delete refused), MayBeThere as whereabouts() gives it.
    static Whereabouts removeKnownFile(const std::string& path, const FileIdentity& identity,
                                       std::optional<uint64_t> folderInode);

private:
    struct Entry {
        FileIdentity identity;
        std::string path;
        std::optional<uint64_t> folderInode;  // none in an entry written without it
    };

    void save() const;

    std::string recordPath_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool unreadable_ = false;
};

}  // namespace tolmar::pn8100::bll
