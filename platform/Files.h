#pragma once
// File operations on narrow (Windows-1250) path texts; each path is converted to the system's
// UTF-8 name inside. No function throws; failures come back as false / -1 / nullopt with errno set
// by the failed call where the comment says so.

#include "platform/Descriptor.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Which symbolic links a path goes through.
enum class LinkRule {
    Follow,   // every link, to its final target
    OwnOnly,  // only links owned by the effective user or root, at every hop of the path: at each
              // folder of it, in a link's target, and at the final entry. A link of another user
              // fails the call with errno EACCES and is told once (tellOnce). The rule of every
              // file in the program's folders and the folders of its path settings: what it opens
              // there must also be a regular file (a folder, pipe, socket or device fails with errno
              // ENXIO, and a pipe never blocks the open), and an append goes into no file that has
              // a second name (errno EMLINK, told once)
};

/// A path's final entry: the folder that holds it, reached one folder at a time (an O_PATH
/// descriptor, for the *at calls), and its system (UTF-8) name in that folder ("." for a path that
/// ends in a folder separator).
struct PathEntry {
    Descriptor folder;
    std::string name;
};

/// Walks `path` from "/" (or the current folder for a relative path) one folder at a time, each
/// opened with O_NOFOLLOW; a link met on the way is read and, when `links` allows its owner,
/// followed: a relative target from the folder that holds the link, an absolute one from "/". The
/// final entry is followed too when it is a link and `followFinal` is set; it need not exist. At
/// most 40 links are followed (errno ELOOP). Nullopt with errno set when a folder of the path cannot
/// be reached (ENOTDIR for something else than a folder, EACCES for a refused link).
std::optional<PathEntry> reachEntry(const std::string& path, LinkRule links, bool followFinal);

/// A link of another user that LinkRule::OwnOnly refused to follow.
struct ForeignLink {
    std::string link;   // the link's path, as the walk reached it (Windows-1250)
    uid_t owner = 0;
    std::string ownerName;  // empty when the system knows no name for the owner

    /// The owner as texts name it: "'name' (uid)", or "(uid)" without a name.
    std::string ownerText() const;
};

/// The last link refused by a call on this thread, taken: it is gone until the next refusal. Each
/// refusal is noted here, not only the first one told.
std::optional<ForeignLink> takeForeignLinkRefusal();

/// Puts `text` on standard error and hands it to the refusal log, once per text in the process.
void tellOnce(const std::string& text);

/// Where tellOnce's texts go besides standard error (the error log); none at first.
void setRefusalLog(void (*log)(const std::string& text));

/// True when the path names an existing entry that is not a folder (a link counts by its target).
bool fileExists(const std::string& path);

/// True when the path names a regular file this process may execute.
bool isExecutableFile(const std::string& path);

/// True when the path names an existing folder (a link counts by its target).
bool isDirectory(const std::string& path);

/// The real path (every link resolved, as Windows-1250 text) of `path` when it is a folder that
/// belongs to the effective user and that no other account can write, reached only through links
/// of that user or root (LinkRule::OwnOnly); nullopt otherwise, with errno EACCES for a link, folder or
/// mode that fails the rule.
std::optional<std::string> ownFolder(const std::string& path);

/// Creates one folder level (mode 0755 less the umask); true when it exists already as a folder.
bool makeDirectory(const std::string& path);

/// Creates the folder and every missing parent; true when the whole path exists as a folder.
bool makeDirectories(const std::string& path);

/// Reads the whole file in binary into `bytes` through the links `links` allows; false (bytes
/// cleared, errno set; ENOENT when there is no such file) when it cannot be read.
bool readFile(const std::string& path, std::string& bytes, LinkRule links = LinkRule::Follow);

/// Replaces the file's content as one step: writes a temporary file in the same folder, checks
/// every write, syncs it and renames it over the target. It keeps the owner and group of the file it
/// replaces (only where the system lets this process give a file away, else it is ours). With a
/// `mode` the file is created with it (less the umask), so 0600 is owner-only from the start;
/// without one it keeps the permissions of the file it replaces, and a new file gets 0644 less the
/// umask. A symbolic link is
/// written through as `links` allows: its final target is what gets replaced (the temporary file
/// goes beside it) and the link stays. False on any failure (errno ELOOP for a loop of links,
/// EACCES for a link `links` refuses); the target is then untouched and the temporary file removed.
/// With `written`, it receives the descriptor of the file renamed into place, open for appending
/// (O_APPEND), instead of its close; on a failure it holds none.
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt,
                     LinkRule links = LinkRule::Follow, Descriptor* written = nullptr);

/// True for the name (without folder) of a temporary file of writeFileAtomic: a hidden name
/// ".~zr" followed by 8 hex digits and ".tmp". Folder listeners leave such files alone.
bool isTemporaryFileName(std::string_view name);

/// Removes what writeFileAtomic left in `folder` when it was stopped halfway: every entry whose
/// name isTemporaryFileName is unlinked (a link itself, never its target). The folder is reached
/// under LinkRule::OwnOnly. Failures are ignored.
void removeTemporaryFiles(const std::string& folder);

/// Appends `bytes` with one write() on a descriptor opened with O_APPEND|O_CREAT (mode 0644 less
/// the umask) through the links `links` allows, so lines of two threads or processes never
/// interleave. False on failure (under LinkRule::OwnOnly errno EMLINK for a file with a second
/// name); a part written before the failure (a full disk) is cut off again.
bool appendFile(const std::string& path, std::string_view bytes, LinkRule links = LinkRule::Follow);

/// Writes every byte to the descriptor (a short write goes on); false with errno on a failure.
bool writeAll(int fd, std::string_view bytes);

/// Reads from the descriptor's offset to its end into `bytes`; false (bytes cleared, errno set) on
/// a read error.
bool readAll(int fd, std::string& bytes);

/// Removes a file (not a folder); a link at the final entry is removed itself. The folders of the
/// path are reached as `links` allows.
bool removeFile(const std::string& path, LinkRule links = LinkRule::Follow);

/// Renames, replacing an existing target as rename(2) does; the folders of both paths are reached
/// as `links` allows.
bool renameFile(const std::string& from, const std::string& to, LinkRule links = LinkRule::Follow);

/// Renames only when `to` does not exist yet (renameat2 with RENAME_NOREPLACE): 0 or the errno.
int renameNoReplace(const std::string& from, const std::string& to, LinkRule links = LinkRule::Follow);

/// open(2) with O_CLOEXEC added: a descriptor, or -1 with errno set. The caller owns it. Under
/// LinkRule::OwnOnly the path is walked by reachEntry (the final entry followed unless `flags` has
/// O_NOFOLLOW), the entry is opened in its folder with O_NOFOLLOW, O_NOCTTY and O_NONBLOCK,
/// anything but a regular file (a folder with O_DIRECTORY) is refused (ENXIO), an O_APPEND open of
/// a file with a second name too (EMLINK, told once), and O_NONBLOCK is cleared again unless
/// `flags` asked for it.
int openFile(const std::string& path, int flags, unsigned mode = 0644, LinkRule links = LinkRule::Follow);

/// What lockFile found.
enum class FileLock { Taken, Held, Unusable };

/// Takes an exclusive, non-blocking flock on the file at `path` (LinkRule::OwnOnly, the final entry
/// not followed), made with mode 0644 when missing and opened for reading only: every account that
/// may read it meets the same lock. Taken: `lock` holds it until closed. Held: another open of the
/// file holds it (another process, or another lockFile of this one). Unusable, with errno set: the
/// file can be neither opened nor made (a read-only folder, a file the account may not read).
FileLock lockFile(const std::string& path, Descriptor& lock);

/// True when a file open for appending under LinkRule::OwnOnly (its fstat `st`, `path` for the
/// telling) may still take an append there: it has one name. False with errno ENOENT when it has
/// none left (removed, or replaced by a rename), EMLINK (told once) when it has a second one.
bool appendsToItsOneName(const struct stat& st, const std::string& path);

/// The names in a folder (reached as `links` allows), "." and ".." and sub-folders included, as
/// Windows-1250 text, sorted by bytes compared as unsigned. A name that does not convert both ways
/// is left out; an unreadable folder gives an empty list.
std::vector<std::string> listFolder(const std::string& folder, LinkRule links = LinkRule::Follow);

/// System (UTF-8) names as Windows-1250 text, sorted as listFolder sorts them; a name that does not
/// convert both ways is left out.
std::vector<std::string> narrowNames(const std::vector<std::string>& systemNames);

/// Last modification time, or nullopt when the path cannot be examined.
std::optional<std::time_t> modificationTime(const std::string& path);

}  // namespace platform
