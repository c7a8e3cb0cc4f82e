#pragma once
// Input files whose bill ran but which could not be removed afterwards. Such a file would be handed
// out again and its bill run twice; the model remembers it (by device, inode, size and modification
// time, so a new file under the same name is not mistaken for it) and only ever retries its removal.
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
    /// Reads the record file; entries of files that are gone or changed are dropped, those whose
    /// folder or name cannot be reached now are kept. A record file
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
    /// Remembers the file now at `path`; nothing when there is none.
    void remember(const std::string& path);
    /// Remembers the file `identity` names (as it was read) under `path`, also while its folder
    /// cannot be reached.
    void remember(const std::string& path, const FileIdentity& identity);
    /// Forgets the entry of `path`.
    void forget(const std::string& path);
    std::size_t size() const;
    /// True when the record file was there but could not be read: its entries are not known.
    bool unreadable() const { return unreadable_; }

    /// "undeleted_inputs.txt" in the program folder.
    static std::string defaultPath();

    /// Where a file read as `identity` stands now: there (the same file at its path), gone (its own
    /// folder reached, the file not there or another one under its name), or it may be there (its
    /// folder or name cannot be reached now).
    enum class Whereabouts { There, Gone, MayBeThere };
    static Whereabouts whereabouts(const std::string& path, const FileIdentity& identity);

    /// Removes the file at `path` when it is the file `identity` names (without the device number),
    /// in the folder one walk of the path reaches (as an input file's). True when that folder no
    /// longer holds it: removed now, gone, or another entry under its name; false when it stays or
    /// its folder or name cannot be reached.
    static bool removeKnownFile(const std::string& path, const FileIdentity& identity);

private:
    struct Entry {
        FileIdentity identity;
        std::string path;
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
