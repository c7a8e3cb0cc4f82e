// The receipt run's roads after its frames: the refused closing's judgement, the closing unanswered,
// the document correction, and the holds and the telling they end in.

#include <stdexcept>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "model/DeviceOperation.h"
#include "model/ReceiptRun.h"
#include "reports/text/TextFields.h"
#include "skarn/skarn.h"

namespace tolmar::pn8100::bll {

namespace {

// Detail code of the PPEKK that means no invalid document is pending.
constexpr int32_t kNothingToCorrect = 46;

}  // namespace

Lang::Text ReceiptRun::unregisteredSaleText() {
    return Lang::Text{"receiptRecordNotWrittenSale",
                      "This sale is not registered (nothing of it went to the fiscal module). Free disk space or give "
                      "the program's user back the right to write the program folder, then send the bill again.",
                      {}};
}

std::exception_ptr ReceiptRun::judgeRefusedClosing(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Qorv::ClosingRefusedError& error) {
        // Marked as it was read (the adapter throws this only then).
        enter(ReceiptPhase::refused);
        logLocator->log(static_cast<int16_t>(error.code()),
                        std::string("The fiscal module refused the receipt's closing: judged as not sent, by what "
                                    "the module holds. ") +
                            error.what());
        // Not sent: a receipt of ours still open is cancelled, never another's; a number moved past the
        // recorded one by another uid than the recorded receipt's holds.
        decideOutcome(underWayRecord(), true);
        return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
    } catch (...) {
        return failure;
    }
}

std::exception_ptr ReceiptRun::readClosingOutcome(const Qorv::ClosingUnconfirmedError& error,
                                                  std::optional<int64_t>& number) {
    closingReadFailed = true;  // the error logged names the first failed read
    if (phase_ != ReceiptPhase::unanswered) enter(ReceiptPhase::unanswered);
    const Reading reading = decideOutcome(underWayRecord(), true);
    if (reading.outcome == Outcome::registered) {
        number = reading.moduleLast;
        // Read as registered: a start after a kill never takes it as not registered.
        record_->markClosingAnswered(saleId);
        return nullptr;
    }
    logLocator->log(-999, "The receipt is not registered: the module's last receipt is " +
                              std::to_string(reading.moduleLast) + ", the recorded one before the receipt " +
                              std::to_string(underWay.recorded));
    return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
}

std::exception_ptr ReceiptRun::unansweredAsCancelled(std::exception_ptr failure) const {
    try {
        std::rethrow_exception(failure);
    } catch (const Qorv::ReceiptCancelledError&) {
    } catch (const Qorv::InvalidResponseError& error) {
        if (adapter_->unanswered(error.code()))
            return std::make_exception_ptr(Qorv::ReceiptCancelledError(error.request(), error.code()));
    } catch (const Qorv::BatError& error) {
        // the PPEKK could not be reached again after the link was lost
        return std::make_exception_ptr(Qorv::ReceiptCancelledError(std::string("openFM: ") + error.what(),
                                                                    SKARN_OPEN_FAILED));
    } catch (...) {
    }
    return failure;
}

void ReceiptRun::endUnmarkedClosing() {
    // Not sent: the receipt left open is cancelled as the reads cancel, its cancel marked first.
    decideOutcome(underWayRecord(), false);
    throw FmException(-999, {Lang::Text{"receiptRecordNotMarked",
                                        "The record of the receipt under way '%1' cannot be marked before the closing.",
                                        {ReceiptRecord::defaultPath()}},
                             unregisteredSaleText()});
}

void ReceiptRun::correct(const Qorv::InvalidResponseError& error, int32_t previousId, bool closingSent,
                         std::optional<int64_t>& number) {
    const bool recorded = phase_.load() != ReceiptPhase::stored;
    // What the module holds decides; registered keeps the number read.
    const auto registered = [&] {
        const Reading reading = decideOutcome(underWayRecord(), true);
        if (reading.outcome != Outcome::registered) return false;
        number = reading.moduleLast;
        record_->markClosingAnswered(saleId);
        return true;
    };
    if (adapter_->unanswered(error.code())) {
        // No refusal: an answer not read whole. No correction; what the module holds decides.
        logLocator->log(static_cast<int16_t>(error.code()),
                        std::string("The fiscal module's answer was not read whole; what it holds decides: ") +
                            error.what());
        // Its closing not sent: nothing of it is registered (an open receipt is cancelled at the next
        // bill's readiness check or a start).
        if (!recorded || !closingSent) throw Qorv::InvalidResponseError(error);
        if (registered()) return;
        tellNotRegistered(saleId);
        throw Qorv::ReceiptCancelledError(error.request(), error.code());
    }
    // Told before the correction runs: a close during it ends the bill without its error. The refusal
    // may be of the cancel that followed a refused item, not of the receipt.
    const bool cancelRefused = error.request().starts_with("destroyParagon(");
    logLocator->log(static_cast<int16_t>(error.code()),
                    std::string(cancelRefused ? "The fiscal module refused the receipt's cancel"
                                              : "The fiscal module refused the receipt") +
                        "; its document correction follows: " + error.what());
    // Inside the record nothing is cancelled unmarked: the correction is sent once, and a receipt
    // still open is the reads' to cancel.
    const auto correction = [&] {
        if (!adapter_->isOpen()) adapter_->openFM();
        try {
            adapter_->correctReceiptUnderWay();
        } catch (const Qorv::InvalidResponseError& refusal) {
            logDeviceError(static_cast<int16_t>(refusal.code()), refusal.what());
            throw;
        }
    };
    try {
        correction();
        if (host_->closeRequested()) leaveToTheStart();
        if (previousId > 0) correction();
    } catch (const Qorv::InvalidResponseError& refusal) {
        if (host_->closeRequested()) leaveToTheStart();
        const bool answered = !adapter_->unanswered(refusal.code());
        // Once the closing may have gone, the module's reads decide on every branch: a receipt whose
        // closing went out is deleted only when the module holds none for it.
        const bool readsDecide = closingSent && recorded;
        if (refusal.code() == SKARN_INVALID_STATE) {
            // Refused for the receipt's state: what the module holds decides.
            if (recorded && registered()) return;
            tellNotRegistered(saleId);
        } else if (answered && (host_->ppekDetailCode() == kNothingToCorrect || previousId != 0)) {
            if (readsDecide && registered()) return;
            tellNotRegistered(saleId);
        } else if (readsDecide) {
            // Refused with another byte (the module may have registered the receipt and failed to print
            // it), or not read whole.
            if (registered()) return;
            tellNotRegistered(saleId);
        } else if (answered) {
            FullInfo info = host_->refreshInfo(true);
            info.stateCode = static_cast<int16_t>(error.code());
            if (error.code() != 1) info.receiptId.clear();
            host_->updateStoredSale(saleId, info);
        }
        throw Qorv::InvalidResponseError(error);
    }
    // Corrected: registered only when the module holds the receipt; one still open is cancelled.
    if (!recorded || !registered()) {
        tellNotRegistered(saleId);
        throw Qorv::InvalidResponseError(error);
    }
}

void ReceiptRun::leaveToTheStart() {
    const bool recorded = phase_.load() != ReceiptPhase::stored;
    if (recorded) enter(ReceiptPhase::left);
    host_->leaveBillToTheStart(recorded);
    throw std::logic_error("A bill left to the start went on");  // leaveBillToTheStart throws
}

void ReceiptRun::tellNotRegistered(int32_t sale) {
    // The row goes now; the record goes, or takes its mark, only once the bill's status is written
    // at the bill's end (told).
    const bool deleted = host_->deleteSale(sale);
    const std::optional<ReceiptInProgress> record = record_->current();
    if (!record || record->saleId != sale) return;
    awaitedTelling_ = sale;
    awaitedRowDeleted_ = deleted;
    if (deleted) return;
    logLocator->log(-999, "The sale of the receipt not registered cannot be deleted: the record '" +
                              ReceiptRecord::defaultPath() + "' stays until it is (free disk space, then " + kSwitchOn +
                              ")");
}

void ReceiptRun::oweTelling(int32_t sale) {
    phase_ = ReceiptPhase::kept;
    recordKept_ = true;
    record_->markTellingOwed(sale);
    logLocator->log(-999, std::string("The bill not registered is not told: its status cannot be written. Its record '") +
                              ReceiptRecord::defaultPath() +
                              "' stays and bills wait; once the status can be written (free disk space), " + kSwitchOn +
                              ", or start the program again: the bill is told then");
}

void ReceiptRun::keepHeld(bool registered) {
    // A forbidden move's hold is held already.
    const ReceiptPhase held = registered ? ReceiptPhase::heldUnread : ReceiptPhase::held;
    if (phase_.load() != ReceiptPhase::held) enter(held);
    phase_ = held;
    recordKept_ = true;
    std::optional<ReceiptInProgress> record = record_->current();
    if (!record) return;
    // Kept until the user's switch-on, also across a restart; unmarked, a start reads the outcome again.
    if (registered || !record->closingAnswered) {
        record_->markHeld(record->saleId);
        return;
    }
    // An answer to the closing alone never shows the bill as registered: written anew in one step.
    record->closingAnswered = false;
    record->held = true;
    if (!record_->write(*record))
        logLocator->log(-999, "The record of the receipt under way keeps its closing answered, unheld: the next start "
                              "reads its outcome again");
}

void ReceiptRun::holdUnknown(int64_t moduleLast, const std::string& inputPath, const std::string& unreadAnswers) {
    tellUnknown(moduleLast, inputPath, unreadAnswers);
    host_->endHeldBill();
    throw std::logic_error("A held bill went on");  // endHeldBill throws
}

namespace {

// The hold of a receipt whose outcome is not known, by whether its bill has an input file and whether
// the module's number was read or its answers came in no form it gives.
struct HoldText {
    const char* key;
    const char* text;
};
constexpr HoldText kHoldTexts[2][2] = {
    {{"holdUnknownOutcome",
      "Whether the receipt of the bill '%1' is registered is not known: the fiscal module's last receipt was %2 "
      "before it and is %3 now. Its sale stays as stored and its input file is never run again. Compare the "
      "module's receipts with the bill and send the bill again only if the module holds no receipt for it, then "
      "switch intake on with the menu item \"Connect Printer\"."},
     {"holdUnreadOutcome",
      "Whether the receipt of the bill '%1' is registered is not known: the fiscal module's last receipt was %2 "
      "before it, and its answers after it are in no form it gives (%3). Its sale stays as stored and its input "
      "file is never run again. Compare the module's receipts with the bill and send the bill again only if the "
      "module holds no receipt for it, then switch intake on with the menu item \"Connect Printer\"."}},
    {{"holdUnknownOutcomeNoFile",
      "Whether the receipt of this bill is registered is not known: the fiscal module's last receipt was %1 before "
      "it and is %2 now. Its sale stays as stored. Compare the module's receipts with the bill and send the bill "
      "again only if the module holds no receipt for it, then switch intake on with the menu item \"Connect "
      "Printer\"."},
     {"holdUnreadOutcomeNoFile",
      "Whether the receipt of this bill is registered is not known: the fiscal module's last receipt was %1 before "
      "it, and its answers after it are in no form it gives (%2). Its sale stays as stored. Compare the module's "
      "receipts with the bill and send the bill again only if the module holds no receipt for it, then switch "
      "intake on with the menu item \"Connect Printer\"."}},
};

}  // namespace

void ReceiptRun::tellUnknown(int64_t moduleLast, const std::string& inputPath, const std::string& unreadAnswers) {
    // Never run again: kept aside as an input file that could not be removed is, under the identity
    // it was read with while its bill is in hand (its folder may be away for a moment). A file
    // finished already is not the bill's any more: whatever is at its path now is another bill.
    if (!inputPath.empty()) host_->setBillFileAside(inputPath);
    const std::string recorded = std::to_string(underWay.recorded);
    const std::string after = unreadAnswers.empty() ? std::to_string(moduleLast) : unreadAnswers;
    const HoldText& hold = kHoldTexts[inputPath.empty() ? 1 : 0][unreadAnswers.empty() ? 0 : 1];
    std::vector<Lang::Text> held;
    if (inputPath.empty()) {
        // A bill without a file goes by how it came and its amount.
        held.push_back(billOrigin());
        held.push_back(Lang::Text{hold.key, hold.text, {recorded, after}});
    } else {
        held.push_back(Lang::Text{hold.key, hold.text, {inputPath, recorded, after}});
    }
    keepHeld(false);
    // Held as a damaged record is, and told here: the user's switch-on ends the hold. Never shown as
    // registered: the status tells the failure, with no receipt of its own.
    holdShown_ = true;
    host_->tellState(-999);
    host_->holdSnapshot();
    tellUser(-999, held);
}

Lang::Text ReceiptRun::billOrigin() {
    if (!settling_) return host_->billOrigin();
    const std::optional<ReceiptInProgress> record = record_->current();
    const std::string amount = record && record->amountCents ? centsText(*record->amountCents) : std::string("?");
    return {"billBeforeStart", "This bill was under way before the start; its amount is %1.", {amount}, {1}};
}

void ReceiptRun::holdUnread(int64_t number, const std::string& last, bool unreadAnswers) {
    host_->showReceiptWithoutUid(number);
    host_->holdSnapshot();
    const auto held =
        unreadAnswers
            ? Lang::Text{"holdUnreadAnswers",
                         "The receipt %1 is registered, but its data cannot be read back: the module's answers are in "
                         "no form it gives (%2). Its sale stays as stored. Compare the module's receipts with the "
                         "sale, then switch intake on with the menu item \"Connect Printer\".",
                         {std::to_string(number), last}}
            : Lang::Text{"holdUnreadReceipt",
                         "The receipt %1 is registered, but its data cannot be read back: the module's last receipt "
                         "is now %2. Its sale stays as stored. Compare the module's receipts with the sale, then "
                         "switch intake on with the menu item \"Connect Printer\".",
                         {std::to_string(number), last}};
    keepHeld(true);
    // Held as a damaged record is, and told here: the user's switch-on ends the hold.
    holdShown_ = true;
    tellUser(-999, {held});
}

void ReceiptRun::keepUnstoredSale(const FullInfo& info) {
    enter(ReceiptPhase::unstored);
    // The log may be on the disk that refused the sale.
    tellUser(-999, {Lang::Text{"holdUnstoredSale",
                               std::string("The registered receipt %1 is not written into the sales database: "
                                           "its record '%2' stays and bills wait. Once the database takes sales "
                                           "again, ") +
                                   kSwitchOn + ": the receipt is written then.",
                               {info.receiptNumber, ReceiptRecord::defaultPath()}}});
}

}  // namespace tolmar::pn8100::bll
