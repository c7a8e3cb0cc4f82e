#pragma once
// The record of the fiscal receipt under way: which bill, which sale, the module's number before
// it, and the marks each step adds, so that a start after a crash can settle the receipt.
//
// Threads: any; one mutex guards the entry.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "model/InputFileRecord.h"
#include "platform/Descriptor.h"

namespace tolmar::pn8100::bll {

/// The fiscal receipt under way, as its record holds it.
struct ReceiptInProgress {
    /// The bill's input file and its identity (no digest in a record written without it); an empty path when the bill has no file (TCP, or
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
    /// The folder the input file was read from; none in a record written without it, its inode
    /// only in one written before it held the folder's file system and birth.
    std::optional<FolderIdentity> folder = std::nullopt;
    /// Written by a version that marks the closing before it goes: without `closingSent` the closing
    /// was certainly not sent. A record without it may have had its closing sent.
    bool marksClosing = false;
    /// The closing may have been sent (marked before its frame).
    bool closingSent = false;
    /// The closing's only frame was refused for the state over TCP (marked after the refusal): it
    /// did not close the receipt.
    bool closingRefused = false;
    /// A cancel of the open receipt was sent (marked before it).
    bool cancelSent = false;
    /// The program removed the bill's input file (marked after the removal).
    bool fileRemoved = false;
    /// The module's uid of the recorded receipt (its OKP when it had none), when known at the start.
    std::string lastUid = std::string();
    /// Its bill is held for the user (outcome not known, or registered and not read back): the
    /// record stays until the user's switch-on, and a start shows the hold again.
    bool held = false;
    /// Its bill's outcome was told: a start tells it no more.
    bool told = false;
    /// Its bill was told not registered while its sale row could not be deleted: a start deletes that
    /// row if it is still pending, and tells nothing.
    bool toldNotRegistered = false;
    /// Its bill was found not registered, but its status ("info.txt") could not be written: a start
    /// deletes its sale row if it is still pending, and tells the bill.
    bool tellingOwed = false;

    /// The closing may have gone out: the record says so, or was written without the marks.
    bool closingMayHaveBeenSent() const { return !closingRefused && (!marksClosing || closingSent || closingAnswered); }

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
    /// could not be written. Its marks are written with it. The file written stays open for the
    /// marks until the record is removed or written again.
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
    /// The closing was refused and did not close the receipt: judged as not sent once marked.
    bool markClosingRefused(int32_t saleId);
    /// A cancel of the open receipt is about to be sent: it must not be sent when this fails.
    bool markCancelSent(int32_t saleId);
    /// The bill's input file was removed by the program.
    bool markFileRemoved(int32_t saleId);
    /// Held for the user: the record stays until the switch-on.
    bool markHeld(int32_t saleId);
    /// Its bill is told not registered, its sale row not deleted: a start deletes it and tells nothing.
    bool markToldNotRegistered(int32_t saleId);
    /// Its bill is not registered and its status could not be written: a start tells it.
    bool markTellingOwed(int32_t saleId);
    /// Removes the record; false (logged, errno the removal's) when its file stays. With `told`
    /// (its bill's outcome was told) a record that stays is marked so.
    bool remove(bool told = false);

    /// "receipt_in_progress.txt" in the program folder.
    static std::string defaultPath();

private:
    void setDamagedRecordAside();
    bool mark(int32_t saleId, bool ReceiptInProgress::*flag, const char* failure);
    // mark's append, under mutex_.
    bool append(bool ReceiptInProgress::*flag, const char* failure);

    std::string recordPath_;
    std::string damagedCopy_;
    mutable std::mutex mutex_;
    std::optional<ReceiptInProgress> entry_;
    // The record's file, open for appending its marks: the one written, or the one read at the
    // start once its first mark opened it. None after a failed write or mark, and after a removal.
    platform::Descriptor file_;
};

}  // namespace tolmar::pn8100::bll
