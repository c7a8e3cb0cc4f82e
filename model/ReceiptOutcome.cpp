// The one reader of a fiscal receipt's outcome: what the module holds after the receipt, read on a
// link in step, decides whether it is registered, not registered or not known; and the hold for a
// receipt whose outcome is not known.

#include <cstdio>
#include <optional>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Money.h"
#include "common/UserInterface.h"
#include "ekasa/Receipt.h"
#include "intake/BillLoader.h"
#include "model/TolmarModel.h"
#include "reports/text/TextFields.h"

namespace tolmar::pn8100::bll {

TolmarModel::OutcomeReading TolmarModel::readReceiptOutcome(ReceiptInProgress& receipt, bool confirm,
                                                            bool waitWhileOpen) {
    const int64_t recorded = receipt.lastNumber;
    bool cancelled = false;
    const auto readOnce = [&](bool mayCancel) -> OutcomeReading {
        // A fresh link: no answer to a request sent before can be read for these.
        adapter_->renewLink();
        if (!adapter_->isOpen()) adapter_->openFM();
        const bool open = adapter_->readReceiptState() >= 2;
        const int64_t last = adapter_->lastReceiptNumber();
        switch (Qorv::judgeReceipt(recorded, last, open, receipt.closingMayHaveBeenSent(), receipt.closingAnswered)) {
            case Qorv::ReceiptVerdict::registered:
                if (receipt.closingAnswered || isThisReceiptsData(receipt, last))
                    return {ReceiptOutcome::registered, last};
                return {ReceiptOutcome::unknown, last};
            case Qorv::ReceiptVerdict::registeredUnread:
                return {ReceiptOutcome::registeredUnread, last};
            case Qorv::ReceiptVerdict::notRegistered:
                return {ReceiptOutcome::notRegistered, last};
            case Qorv::ReceiptVerdict::unknown:
                return {ReceiptOutcome::unknown, last};
            case Qorv::ReceiptVerdict::oursMayBeOpen:
                if (receipt.closingAnswered && waitWhileOpen) return {ReceiptOutcome::oursOpen, last};
                break;
        }
        if (!mayCancel || closeRequested())
            throw Qorv::ReadAgainError("A receipt is open in the fiscal module at the recorded number " +
                                       std::to_string(recorded) + ": its outcome is read again");
        // No cancel without its mark: after one, the next number proves nothing by itself.
        if (!receipt.cancelSent) {
            if (!receiptRecord_.markCancelSent(receipt.saleId)) return {ReceiptOutcome::unknown, last};
            receipt.cancelSent = true;
        }
        // Refused (nothing open) or unanswered: the adapter's error, and the outcome is read again.
        adapter_->cancelParagon();
        cancelled = true;
        logLocator->log(-999, "The receipt open in the fiscal module at its last receipt " + std::to_string(last) +
                                  " was cancelled: it is not registered");
        return {ReceiptOutcome::notRegistered, last};
    };
    const OutcomeReading first = readOnce(true);
    if (first.outcome != ReceiptOutcome::notRegistered || !confirm || !receipt.closingMayHaveBeenSent()) return first;
    if (cancelled) {
        // After the cancel's acknowledgement the number is read again: our late closing may have
        // completed before it, and the cancel then hit another till's receipt.
        adapter_->renewLink();
        if (!adapter_->isOpen()) adapter_->openFM();
        if (adapter_->readReceiptState() >= 2)
            throw Qorv::ReadAgainError("A receipt is open in the fiscal module after the cancel: its outcome is read again");
        const int64_t last = adapter_->lastReceiptNumber();
        if (last == recorded) return {ReceiptOutcome::notRegistered, last};
        // The next number: the recorded receipt's uid repeated is a cancel's number (a module that
        // numbers them), another uid is this receipt.
        if (!Qorv::isNextReceipt(recorded, last) || receipt.lastUid.empty()) return {ReceiptOutcome::unknown, last};
        return {isAnotherReceipt(receipt, last).value_or(false) ? ReceiptOutcome::registered
                                                                : ReceiptOutcome::notRegistered,
                last};
    }
    const OutcomeReading second = readOnce(false);
    if (second.outcome == ReceiptOutcome::notRegistered) return first;
    throw Qorv::ReadAgainError("The fiscal module's last receipt, read twice, was " + std::to_string(first.moduleLast) +
                               ", then " + std::to_string(second.moduleLast) + ": the receipt's outcome is read again");
}

void TolmarModel::keepRecordHeld(bool registered) {
    std::optional<ReceiptInProgress> record = receiptRecord_.current();
    if (!record) return;
    recordLeft_ = true;
    recordHeld_ = true;
    // Kept until the user's switch-on, also across a restart; unmarked, a start reads the outcome again.
    if (registered || !record->closingAnswered) {
        receiptRecord_.markHeld(record->saleId);
        return;
    }
    // An answer to the closing alone never shows the bill as registered: written anew in one step.
    record->closingAnswered = false;
    record->held = true;
    if (!receiptRecord_.write(*record))
        logLocator->log(-999, "The record of the receipt under way keeps its closing answered, unheld: the next start "
                              "reads its outcome again");
}

bool TolmarModel::isThisReceiptsData(const ReceiptInProgress& receipt, int64_t number) {
    // A module that numbers cancelled receipts repeats the receipt before it in their data: whoever
    // cancelled, only a uid (an OKP offline) other than the recorded receipt's tells a new receipt.
    if (const std::optional<bool> another = isAnotherReceipt(receipt, number)) return *another;
    // That uid not known: the module's form alone decides while no cancel of ours was sent.
    return !receipt.cancelSent;
}

std::optional<bool> TolmarModel::isAnotherReceipt(const ReceiptInProgress& receipt, int64_t number) {
    // Of the module's form for that number (else Qorv::AnswerFormError, read again).
    const std::array<std::string, 7> data = adapter_->readReceiptData(number);
    if (receipt.lastUid.empty()) return std::nullopt;
    const std::string& id = isNullText(data[1]) ? data[2] : data[1];
    return id != receipt.lastUid;
}

void TolmarModel::unmarkAnotherSalesReceipt(const FullInfo& info) {
    // The hold that follows writes the record anew without its closing's answer.
    logLocator->log(-999, "The receipt read back (" + info.receiptNumber + ", uid " + info.receiptId +
                              ") is another sale's: its uid is stored with that sale");
}

void TolmarModel::holdForUnknownOutcome(int64_t recordedNumber, int64_t moduleLast, const std::string& inputPath,
                                        const std::string& unreadAnswers) {
    // Never run again: kept aside as an input file that could not be removed is, under the identity
    // it was read with while its bill is in hand (its folder may be away for a moment). A file
    // finished already is not the bill's any more: whatever is at its path now is another bill.
    if (fileLoader_ && !fileFinished_ && fileLoader_->path() == inputPath)
        undeletable_.remember(inputPath, fileLoader_->identity(), fileLoader_->folder());
    const std::string recorded = std::to_string(recordedNumber);
    const std::string after = unreadAnswers.empty() ? std::to_string(moduleLast) : unreadAnswers;
    std::vector<Lang::Text> held;
    if (!inputPath.empty()) {
        held.push_back(unreadAnswers.empty()
                           ? Lang::Text{"holdUnknownOutcome",
                                        "Whether the receipt of the bill '%1' is registered is not known: the fiscal "
                                        "module's last receipt was %2 before it and is %3 now. Its sale stays as "
                                        "stored and its input file is never run again. Compare the module's receipts "
                                        "with the bill and send the bill again only if the module holds no receipt for "
                                        "it, then switch intake on with the menu item \"Connect Printer\".",
                                        {inputPath, recorded, after}}
                           : Lang::Text{"holdUnreadOutcome",
                                        "Whether the receipt of the bill '%1' is registered is not known: the fiscal "
                                        "module's last receipt was %2 before it, and its answers after it are in no "
                                        "form it gives (%3). Its sale stays as stored and its input file is never run "
                                        "again. Compare the module's receipts with the bill and send the bill again "
                                        "only if the module holds no receipt for it, then switch intake on with the "
                                        "menu item \"Connect Printer\".",
                                        {inputPath, recorded, after}});
    } else {
        // A bill without a file goes by how it came and its amount.
        std::optional<int64_t> cents;
        const char* key;
        const char* origin;
        if (settling_.load()) {
            if (const auto record = receiptRecord_.current()) cents = record->amountCents;
            key = "billBeforeStart";
            origin = "This bill was under way before the start; its amount is %1.";
        } else {
            std::lock_guard<std::mutex> lock(snapshotMutex_);
            if (bill_ && bill_->receipt) cents = toCents(saleAmount(*bill_->receipt));
            key = windowBill_ ? "billFromWindow" : "billOverTcp";
            origin = windowBill_ ? "This bill was made in a window of the program; its amount is %1."
                                 : "This bill came over TCP; its amount is %1.";
        }
        held.push_back({key, origin, {cents ? centsText(*cents) : std::string("?")}, {1}});
        held.push_back(unreadAnswers.empty()
                           ? Lang::Text{"holdUnknownOutcomeNoFile",
                                        "Whether the receipt of this bill is registered is not known: the fiscal "
                                        "module's last receipt was %1 before it and is %2 now. Its sale stays as "
                                        "stored. Compare the module's receipts with the bill and send the bill again "
                                        "only if the module holds no receipt for it, then switch intake on with the "
                                        "menu item \"Connect Printer\".",
                                        {recorded, after}}
                           : Lang::Text{"holdUnreadOutcomeNoFile",
                                        "Whether the receipt of this bill is registered is not known: the fiscal "
                                        "module's last receipt was %1 before it, and its answers after it are in no "
                                        "form it gives (%2). Its sale stays as stored. Compare the module's receipts "
                                        "with the bill and send the bill again only if the module holds no receipt for "
                                        "it, then switch intake on with the menu item \"Connect Printer\".",
                                        {recorded, after}});
    }
    const std::string text = Lang::builtIn(held);
    keepRecordHeld(false);
    // Held as a damaged record is, and told here: the user's switch-on ends the hold.
    damagedRecordShown_ = true;
    recordDamaged_ = true;
    logLocator->log(-999, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    // Never shown as registered: the status tells the failure, with no receipt of its own.
    try {
        setState(-999);
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
    }
    holdSnapshot();
    uiLocator->error(std::make_exception_ptr(FmException(-999, std::move(held))));
}

}  // namespace tolmar::pn8100::bll
