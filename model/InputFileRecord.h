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

/// The fiscal receipt under way, as its record holds it.
struct ReceiptInProgress {
    /// The bill's input file and its identity; an empty path when the bill has no file (TCP, or
    /// its file was finished before the receipt).
    std::string path;
    FileIdentity identity;
    /// The pending sale row; 0 when none was stored.
    int32_t saleId = 0;
    /// The module's last receipt number, read at the receipt's start.
    int64_t lastNumber = 0;
    /// The sale's amount in cents, as stored; none in a record written without it.
    std::optional<int64_t> amountCents = std::nullopt;
    /// The module answered the receipt's closing as done (marked after the answer): the receipt
    /// is registered, whatever number the module shows later.
    bool closingAnswered = false;
    /// The receipt's journal entry is written (marked after the entry).
    bool journalled = false;
    /// The inode of the folder the input file was read from; none in a record written without it.
    std::optional<uint64_t> folderInode = std::nullopt;
    /// Written by a version that marks the closing before it goes: without `closingSent` the closing
    /// was certainly not sent. A record without it may have had its closing sent.
    bool marksClosing = false;
    /// The closing may have been sent (marked before its frame).
    bool closingSent = false;
    /// A cancel of the open receipt was sent (marked before it).
    bool cancelSent = false;
    /// The program removed the bill's input file (marked after the removal).
    bool fileRemoved = false;
    /// The module's uid of the recorded receipt (its OKP when it had none), when known at the start.
    std::string lastUid = std::string();

    /// The closing may have gone out: the record says so, or was written without the marks.
    bool closingMayHaveBeenSent() const { return !marksClosing || closingSent || closingAnswered; }

    bool operator==(const ReceiptInProgress&) const = default;
};

/// The receipt under way, in a small file beside the program: written durably before the
/// receipt's first frame and removed when its bill is finished, so that a start after a crash or a
/// power cut can tell whether the module registered it. Shares its line form with InputFileRecord.
///
/// Threads: any; one mutex guards the entry.
class ReceiptRecord {
public:
    /// Reads the record file. One that holds no record (empty, cut, garbage) or is there but cannot
    /// be read (another user's link, a pipe, a read error) is renamed (the entry itself, never a
    /// link's target) to "<record path>.damaged-<yyyymmdd-hhmmss>[-n]", never read again, and
    /// logged (-999).
    explicit ReceiptRecord(std::string recordPath);
    ReceiptRecord(std::string recordPath, DeferLoad) : recordPath_(std::move(recordPath)) {}
    /// Reads the record file, as the first constructor does; once, before any other use.
    void load();

    /// True when the record file found at construction was damaged.
    bool wasDamaged() const;
    /// Where that damaged record is kept (the record path when it could not be renamed).
    const std::string& damagedCopy() const { return damagedCopy_; }

    /// The record, nullopt when there is none.
    std::optional<ReceiptInProgress> current() const;
    /// Replaces the record and makes it durable (fsync of the file and its folder); false when it
    /// could not be written. Its marks are written with it.
    bool write(const ReceiptInProgress& receipt);
    // Each mark below is one byte appended to the record and made durable (fdatasync); nothing
    // when the record is another sale's or none, or holds the mark already. False (logged) when it
    // could not be made durable.
    /// Journalled: the entry may be written once more when this fails.
    bool markJournalled(int32_t saleId);
    /// Answered at its closing.
    bool markClosingAnswered(int32_t saleId);
    /// The closing is about to be sent: it must not be sent when this fails.
    bool markClosingSent(int32_t saleId);
    /// A cancel of the open receipt is about to be sent: it must not be sent when this fails.
    bool markCancelSent(int32_t saleId);
    /// The bill's input file was removed by the program.
    bool markFileRemoved(int32_t saleId);
    /// Removes the record; false (logged) when its file stays.
    bool remove();

    /// "receipt_in_progress.txt" in the program folder.
    static std::string defaultPath();

private:
    void setDamagedRecordAside();
    bool mark(int32_t saleId, bool ReceiptInProgress::*flag, const char* failure);

    std::string recordPath_;
    std::string damagedCopy_;
    mutable std::mutex mutex_;
    std::optional<ReceiptInProgress> entry_;
};

}  // namespace tolmar::pn8100::bll
