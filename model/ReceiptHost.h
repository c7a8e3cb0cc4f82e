#pragma once
// What a fiscal receipt's run needs of the program around it: the sale database, the snapshot and the
// status files, the bill's input file and the list of input files never to run again. The run
// decides; its host carries the decisions out. The model is the one host.
//
// Threads: the bill's worker, or the thread that settles a record.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/Lang.h"
#include "model/be/FullInfo.h"

namespace tolmar::pn8100::bll {

using be::FullInfo;
struct ReceiptInProgress;

class ReceiptHost {
public:
    /// Sale id of a fiscal bill whose sale the database did not take (missing, or refused it).
    static constexpr int32_t kUnstoredSale = -1;
    /// What the database that opens holds of a stored sale.
    enum class SaleRow { missing, pending, final };

    virtual bool closeRequested() const = 0;
    /// Ends the bill here: its record (when `recorded`) and its input file stay for the next start.
    [[noreturn]] virtual void leaveBillToTheStart(bool recorded) = 0;
    /// A close ended the reads of a registered receipt (`numberMoved`: the module's number was read
    /// moved past the recorded one): its record stays for the next start.
    virtual void leaveReceiptToTheStart(bool numberMoved) = 0;
    /// Thrown (by holdTold) when a bill ends in a hold that told the user already.
    [[noreturn]] virtual void endHeldBill() = 0;

    // The bill in hand
    /// Its input file as its loader read it (also once finished); empty for a bill without one.
    virtual std::string billFile() const = 0;
    /// Its input file, still in hand as read, is remembered aside and never run again; finished.
    virtual void setBillFileAside(const std::string& path) = 0;
    /// The bill in hand has no input file: how it came and its amount in cents, for a hold's box.
    virtual Lang::Text billOrigin() = 0;
    /// The input file of a recorded bill is remembered as never to run (`remember`), or forgotten so
    /// that it runs once it shows up.
    virtual void rememberInputFile(const ReceiptInProgress& record, bool remember) = 0;

    // The sale database
    virtual bool deleteSale(int32_t id) = 0;
    virtual bool updateStoredSale(int32_t id, const FullInfo& info) = 0;
    virtual bool saleUidHeldByAnother(int32_t id, const FullInfo& info) = 0;
    /// What the database holds of sale `id` (above 0); none when that cannot be read.
    virtual std::optional<SaleRow> saleRow(int32_t id) = 0;
    /// A registered receipt has no sale in the database (kUnstoredSale): named, a box once.
    virtual void reportUnstoredSale(const FullInfo& info) = 0;
    /// Appends a receipt's journal entry; true once it is written whole. Whether receipts are
    /// journalled at all.
    virtual bool writeJournalEntry(const std::string& entry) = 0;
    virtual bool keepsJournal() const = 0;

    // The snapshot and the status files
    virtual FullInfo refreshInfo(bool force) = 0;
    /// The registered receipt after `recorded` read back into the snapshot; `registeredRead` is set
    /// once its number was read as the next one. `infoFileFailure` holds an "info.txt" that could not
    /// be written (the snapshot was replaced before).
    virtual FullInfo readBackReceipt(int64_t recorded, std::optional<int64_t>* registeredRead,
                                     std::exception_ptr& infoFileFailure) = 0;
    /// The same for a record settled with no bill in hand: the module's last receipt alone.
    virtual FullInfo readBackRecordedReceipt(int64_t recorded) = 0;
    /// The windows are told of the snapshot `info`.
    virtual void publishInfo(const FullInfo& info) = 0;
    virtual void showReceiptWithoutUid(int64_t number) = 0;
    virtual void holdSnapshot() = 0;
    /// The status files tell `code` with no receipt of their own (or, `keepingReceipt`, beside the
    /// receipt the snapshot shows); false (logged) when they could not be written.
    virtual bool tellState(int16_t code, bool keepingReceipt = false) = 0;
    /// The module's journal entry of its last receipt, and its last receipt's number.
    virtual std::string getLastParagon() = 0;
    virtual int64_t moduleLastNumber() = 0;
    /// The PPEKK's detail code of the last refusal (B51).
    virtual int32_t ppekDetailCode() = 0;

protected:
    ~ReceiptHost() = default;
};

}  // namespace tolmar::pn8100::bll
