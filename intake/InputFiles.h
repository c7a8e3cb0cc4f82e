#pragma once
// Input files under the lock convention: a writer holds an exclusive flock while it writes, a
// loader holds one while it has the bill, and a delete takes one first.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Files.h"

namespace tolmar::pn8100::dal {

/// The largest bill taken, from a file or over TCP.
constexpr std::size_t maxBillBytes = 16 * 1024 * 1024;

/// What the presence test finds at a path.
enum class BillFileState {
    Absent,      // missing, unreadable, or shorter than 2 bytes
    Present,     // a regular file of 2 bytes up to maxBillBytes that nobody holds locked
    NotRegular,  // a named pipe, device, folder or other entry that is no regular file
    Link,        // a symbolic link (never followed, whatever it points to)
    HardLinked,  // a regular file with another name besides this one (its sender may still hold it)
    TooLarge,    // a regular file of more than maxBillBytes
    Locked,      // a regular file another program holds under an exclusive lock (its writer)
};

/// The error log's text for an input file that could not be read for a minute.
std::string unreadForAMinuteText(const std::string& path, bool mayHaveChanged);

/// The input file's folder, reached through the program user's or root's links only
/// (platform::LinkRule::OwnOnly), and the file's name in it; nullopt with errno set when a folder of
/// the path cannot be reached.
std::optional<platform::PathEntry> reachInputFile(const std::string& path);

/// Opens the entry for reading as openInputFile does; -1 with errno set.
int openInputFileIn(const platform::PathEntry& entry);

/// Opens the input file for reading without blocking (a named pipe without a writer does not hold
/// the caller up). Its folder is reached through the program user's or root's links only
/// (platform::LinkRule::OwnOnly); a symbolic link at the file itself is never followed (ELOOP).
/// -1 with errno set when it cannot be opened.
int openInputFile(const std::string& path);

/// Opens the file as openInputFile does and tells what it found there.
BillFileState billFileState(const std::string& path);

inline bool isBillFilePresent(const std::string& path) { return billFileState(path) == BillFileState::Present; }

/// Deletes the regular file unless another descriptor holds a flock on it; false when it was not
/// deleted (a symbolic link and a file with more than one name stay). The file is opened, checked
/// and deleted in the one folder that a single walk of the path reached.
bool deleteUnlockedFile(const std::string& path);

/// Which file a descriptor was opened on.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

/// What deleting a known file found. Deleted, Missing (the folder no longer holds the name) and
/// Replaced (another entry under the name now) leave the known file out of the folder; Held is
/// every other case: another descriptor holds a lock on it, no right, or the folder or the file
/// cannot be reached.
enum class KnownFileDeletion { Deleted, Held, Missing, Replaced };

/// Deletes the entry's file only when it is the file `identity` names, in the entry's folder. With
/// `lockHeld` the caller holds its exclusive flock already; otherwise one is taken first (Held when
/// another descriptor has it), and with `onlyWithoutBill` a file of 2 bytes or more stays (Held).
/// The identity is checked under the lock right before the unlink.
KnownFileDeletion deleteKnownFile(const platform::PathEntry& entry, const FileIdentity& identity, bool lockHeld,
                                  bool onlyWithoutBill = false);

/// Why the program's user may not delete the input file, where the folder tells: its sticky bit
/// (as /tmp has) with neither the file nor the folder the user's. Empty when nothing tells why.
std::string deleteRefusalReason(const std::string& path);

}  // namespace tolmar::pn8100::dal
