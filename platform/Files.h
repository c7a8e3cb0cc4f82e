#pragma once
// File operations on narrow (Windows-1250) path texts; each path is converted to the system's
// UTF-8 name inside. No function throws; failures come back as false / -1 / nullopt with errno set
// by the failed call where the comment says so.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Which symbolic links an open or a write goes through.
enum class LinkRule {
    Follow,   // every link, to its final target
    OwnOnly,  // only links owned by the effective user, every hop of them: a link of another user
              // fails the call with errno EACCES (as the kernel's protected-symlinks rule). The rule
              // of every file in the program's folders: what it opens there must also be a regular
              // file (a folder, pipe, socket or device fails with errno ENXIO, and a pipe never
              // blocks the open)
};

/// True when the path names an existing entry that is not a folder (a link counts by its target).
bool fileExists(const std::string& path);

/// True when the path names a regular file this process may execute.
bool isExecutableFile(const std::string& path);

/// True when the path names an existing folder (a link counts by its target).
bool isDirectory(const std::string& path);

/// The real path (every link resolved, as Windows-1250 text) of `path` when it is a folder that
/// belongs to the effective user and that no other account can write, reached only through links
/// of that user (LinkRule::OwnOnly); nullopt otherwise, with errno EACCES for a link, folder or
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
bool writeFileAtomic(const std::string& path, std::string_view bytes, std::optional<unsigned> mode = std::nullopt,
                     LinkRule links = LinkRule::Follow);

/// True for the name (without folder) of a temporary file of writeFileAtomic: a hidden name
/// ".~zr" followed by 8 hex digits and ".tmp". Folder listeners leave such files alone.
bool isTemporaryFileName(std::string_view name);

/// Removes what writeFileAtomic left in `folder` when it was stopped halfway: every entry whose
/// name isTemporaryFileName is unlinked (a link itself, never its target). Failures are ignored.
void removeTemporaryFiles(const std::string& folder);

/// Appends `bytes` with one write() on a descriptor opened with O_APPEND|O_CREAT (mode 0644 less
/// the umask) through the links `links` allows, so lines of two threads or processes never
/// interleave. False on failure; a part written before the failure (a full disk) is cut off again.
bool appendFile(const std::string& path, std::string_view bytes, LinkRule links = LinkRule::Follow);

/// Writes every byte to the descriptor (a short write goes on); false with errno on a failure.
bool writeAll(int fd, std::string_view bytes);

/// Removes a file (not a folder).
bool removeFile(const std::string& path);

/// Renames, replacing an existing target as rename(2) does.
bool renameFile(const std::string& from, const std::string& to);

/// Renames only when `to` does not exist yet (renameat2 with RENAME_NOREPLACE): 0 or the errno.
int renameNoReplace(const std::string& from, const std::string& to);

/// open(2) with O_CLOEXEC added: a descriptor, or -1 with errno set. The caller owns it. Under
/// LinkRule::OwnOnly the links are followed hop by hop as writeFileAtomic does, the final entry is
/// opened with O_NOFOLLOW, O_NOCTTY and O_NONBLOCK, anything but a regular file (a folder with
/// O_DIRECTORY) is refused (ENXIO)
/// and O_NONBLOCK is cleared again unless `flags` asked for it.
int openFile(const std::string& path, int flags, unsigned mode = 0644, LinkRule links = LinkRule::Follow);

/// The names in a folder (opendir/readdir), "." and ".." and sub-folders included, as Windows-1250
/// text, sorted by bytes compared as unsigned. A name that does not convert both ways is left out;
/// an unreadable folder gives an empty list.
std::vector<std::string> listFolder(const std::string& folder);

/// Last modification time, or nullopt when the path cannot be examined.
std::optional<std::time_t> modificationTime(const std::string& path);

}  // namespace platform
