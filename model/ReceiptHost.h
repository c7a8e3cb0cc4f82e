#pragma once
// What a fiscal receipt's run needs of the program around it once its frames went: the sale
// database, the snapshot and the status files, the bill's input file and the hold of intake. The run
// decides; its host carries the decisions out. The model is the one host.
//
// Threads: the bill's worker, or the thread that settles a record at a start.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "common/Lang.h"
#include "model/be/FullInfo.h"

namespace tolmar::pn8100::bll {

using be::FullInfo;

class ReceiptHost {
public:
    virtual bool closeRequested() const = 0;
    /// Ends the bill here: its record (when `recorded`) and its input file stay for the next start.
    [[noreturn]] virtual void leaveBillToTheStart(bool recorded) = 0;
    /// A close ended the reads of a receipt whose closing was answered: its record stays for the next
    /// start. `numberMoved`: the module's number was read past the recorded one (it is registered).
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

    // The sale database
    virtual bool deleteSale(int32_t id) = 0;
    virtual bool updateStoredSale(int32_t id, const FullInfo& info) = 0;
    virtual bool saleUidHeldByAnother(int32_t id, const FullInfo& info) = 0;
    /// The sale `saleId` is not registered, its row deleted or not (`rowDeleted`): its record stays
    /// until the bill's status is written at the bill's end, and a start tells a bill whose status
    /// could not be written.
    virtual void awaitTelling(int32_t saleId, bool rowDeleted) = 0;

    // The snapshot and the status files
    virtual FullInfo refreshInfo(bool force) = 0;
    /// The registered receipt after `recorded` read back into the snapshot; `registeredRead` is set
    /// once its number was read as the next one. `infoFileFailure` holds an "info.txt" that could not
    /// be written (the snapshot was replaced before).
    virtual FullInfo readBackReceipt(int64_t recorded, std::optional<int64_t>* registeredRead,
                                     std::exception_ptr& infoFileFailure) = 0;
    virtual void showReceiptWithoutUid(int64_t number) = 0;
    virtual void holdSnapshot() = 0;
    /// The status files tell `code` with no receipt of their own.
    virtual void tellState(int16_t code) = 0;
    /// The module's journal entry of its last receipt, and its last receipt's number.
    virtual std::string getLastParagon() = 0;
    virtual int64_t moduleLastNumber() = 0;
    /// The PPEKK's detail code of the last refusal (B51).
    virtual int32_t ppekDetailCode() = 0;

    // Intake
    /// The record stays after the bill; intake waits for its settling (`held`: for the user's
    /// switch-on, which removes it).
    virtual void keepRecord(bool held) = 0;
    /// The bill is held: intake waits for the user's switch-on, which removes the record.
    virtual void holdIntake() = 0;

protected:
    ~ReceiptHost() = default;
};

}  // namespace tolmar::pn8100::bll
