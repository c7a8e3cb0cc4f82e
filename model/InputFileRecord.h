#pragma once
// Input files whose bill ran but which could not be removed afterwards. Such a file would be handed
// out again and its bill run twice; the model remembers it (by its path, size, modification time
// and the digest of its bill's bytes, so a new file under the same name is not mistaken for it, and
// by its folder) and only ever retries its removal. An entry leaves the list only when the program
// met that file and removed it, or when the list outgrows maxEntries (its oldest entry, logged).
// The record is kept in memory and in a small file beside the program, so it survives a restart.
//
// Threads: any; one mutex guards the entries.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Lang.h"
#include "intake/InputFiles.h"

namespace tolmar::pn8100::bll {

using dal::FileIdentity;
using dal::FolderIdentity;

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
        Removed,     // removeKnownFile only: it was there and is removed now
    };

    /// The most entries the list keeps: beyond it the oldest is dropped (logged).
    static constexpr std::size_t maxEntries = 1000;

    /// Reads the record file; every entry is kept (up to maxEntries), and one met at its path learns
    /// its digest and folder where it was written without them. A record file that is there but
    /// cannot be read (another user's link, a pipe, a read error) is logged (-999) and never
    /// written: its entries are not known.
    explicit InputFileRecord(std::string recordPath);
    InputFileRecord(std::string recordPath, DeferLoad) : recordPath_(std::move(recordPath)) {}
    /// Reads the record file, as the first constructor does; once, before any other use.
    void load();

    /// True when the file now at `path` is a remembered one.
    bool contains(const std::string& path) const;
    /// True when the file `identity` names at `path` (as a loader read it) is a remembered one.
    bool contains(const std::string& path, const FileIdentity& identity) const;
    /// contains(path), and a remembered file is removed when it can be (then forgotten): true
    /// either way, as such a file is never run again. Only a path that an entry names is looked at.
    bool skip(const std::string& path);
    /// Remembers the file `identity` names (as it was read) in `folder` under `path`, also while
    /// its folder cannot be reached. Without a folder, the one the path leads to now is taken when
    /// the file is there.
    void remember(const std::string& path, const FileIdentity& identity,
                  std::optional<FolderIdentity> folder = std::nullopt);
    /// Forgets the entry of the file `identity` names at `path`: the program removed that file.
    void forget(const std::string& path, const FileIdentity& identity);
    std::size_t size() const;
    /// True when the record file was there but could not be read: its entries are not known.
    bool unreadable() const { return unreadable_; }

    /// "undeleted_inputs.txt" in the program folder.
    static std::string defaultPath();

    /// Where the file `identity` names, read from `folder` (none when not known), stands: its folder
    /// is reached as an input file's and its name looked at there without following a link; its
    /// size and time, then its digest, tell it. Its name missing, or another file under it, makes it
    /// Gone only in a folder proven its own (FolderIdentity::provesSame: an inode alone proves
    /// nothing, as a stick of another volume or a file system that numbers its files anew at a mount
    /// may show the same one). Anywhere else it may still be there.
    static Whereabouts whereabouts(const std::string& path, const FileIdentity& identity,
                                   const std::optional<FolderIdentity>& folder);

    /// Removes the file at `path` when it is the file whereabouts() finds There, in the folder one
    /// walk of the path reaches. Removed when removed now; Gone when whereabouts() finds it so; There
    /// when it stays (the delete refused), MayBeThere as whereabouts() gives it or when another
    /// file took its place meanwhile.
    static Whereabouts removeKnownFile(const std::string& path, const FileIdentity& identity,
                                       const std::optional<FolderIdentity>& folder);
    /// -1104's text for an input file that cannot be deleted, with the reason when one is known.
    static std::string undeletableText(const std::string& path);
    /// -1104's text for a registered bill's file whose own folder the input path may not lead to now.
    static Lang::Text elsewhereText(const std::string& path);

private:
    struct Entry {
        FileIdentity identity;
        std::string path;
        std::optional<FolderIdentity> folder;  // none in an entry written without it
        // Its file as last met (device, inode, size, time and digest): a file that cannot be deleted
        // is met at every tick, and read for its digest again only once it shows another of these.
        mutable std::optional<FileIdentity> metAs;
    };

    void save() const;
    // The file at `path` with its digest, when an entry names it by path, size and time.
    std::optional<FileIdentity> metAt(const std::string& path) const;
    bool keepWithinBound();

    std::string recordPath_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool unreadable_ = false;
};

}  // namespace tolmar::pn8100::bll
