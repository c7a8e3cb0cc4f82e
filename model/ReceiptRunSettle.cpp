// The receipt run's settling of a record that stays after its bill or was found at a start: the
// receipt either counts as registered (its bill is finished without running again) or it never was
// (its bill runs normally), or it is held for the user.

#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/FmException.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "model/ReceiptRun.h"
#include "reports/text/TextFields.h"
#include "platform/MainLoop.h"
#include "platform/SystemError.h"

namespace tolmar::pn8100::bll {

namespace {

using SaleRow = ReceiptHost::SaleRow;

std::string amountOf(const ReceiptInProgress& record) {
    return record.amountCents ? centsText(*record.amountCents) : std::string("?");
}

}  // namespace

ReceiptRun::Settled ReceiptRun::settle() {
    const struct Settling {
        bool& settling;
        explicit Settling(bool& flag) : settling(flag) { settling = true; }
        ~Settling() { settling = false; }
    } settling(settling_);
    // Nothing but the settling acts on the receipt meanwhile.
    const struct Owning {
        std::optional<ReceiptRunGate::Owner>& owner;
        Owning(std::optional<ReceiptRunGate::Owner>& held, ReceiptRunGate& gate) : owner(held) { owner.emplace(gate); }
        ~Owning() { owner.reset(); }
    } owning(owner_, gate_);
    keptHoldMet_ = false;
    const std::optional<ReceiptInProgress> record = record_->current();
    if (!record) {
        recordKept_ = false;
        if (phase_.load() != ReceiptPhase::stored) phase_ = ReceiptPhase::told;
        return Settled::intake;
    }
    const RecordHold before = hold();
    try {
        if (before == RecordHold::user) {
            // The user switched intake on after the hold: its bill stays set aside, never run again.
            logLocator->log(-999, "Intake switched on after the hold of the receipt under way: its record goes, its "
                                  "sale stays as stored and its input file set aside");
            return endHeldRecord() ? Settled::intake : Settled::waits;
        }
        resume(*record);
        switch (phase_.load()) {
            case ReceiptPhase::told:
                if (record->toldNotRegistered) {
                    // Told not registered when its sale row could not be deleted: the row goes, nothing is told.
                    if (record->saleId > 0 && host_->saleRow(record->saleId) == SaleRow::pending &&
                        !host_->deleteSale(record->saleId))
                        return Settled::waits;
                    toldSale_ = 0;
                    logLocator->log(-999, "The bill under way before the start was told not registered already: its "
                                          "sale goes and its record too");
                } else {
                    // Its bill ended and was told, but the record could not be removed: nothing is told twice.
                    logLocator->log(-999, "The receipt under way before the start was told already: its record goes");
                }
                return endRecord(true) ? Settled::intake : Settled::waits;
            case ReceiptPhase::kept:
                // Found not registered when its bill ended, whose status could not be written: told now.
                return settleUnregistered(*record) && endRecord(true) ? Settled::intake : Settled::waits;
            case ReceiptPhase::held:
            case ReceiptPhase::heldUnread:
                // Held before the start: the user decides, nothing goes to the module.
                holdKept(*record);
                return Settled::waits;
            default:
                return settleRead(*record);
        }
    } catch (const HeldAtSettling&) {
        return Settled::waits;
    }
}

ReceiptRun::Settled ReceiptRun::settleRead(const ReceiptInProgress& record) {
    try {
        // A sale made final with its receipt: the bill is finished, whatever the module holds now.
        if (record.saleId > 0 && host_->saleRow(record.saleId) == SaleRow::final) {
            logLocator->log(-999, "The receipt under way before the start is registered: its sale " +
                                      std::to_string(record.saleId) + " is final already");
            return endRecord(true) ? Settled::intake : Settled::waits;
        }
        const Reading reading = [&] {
            // A close ends the reads before their next request: the record stays for the next start.
            const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
            if (!adapter_->isOpen()) adapter_->openFM();
            ReceiptInProgress receipt = record;
            return readOutcome(receipt, true);
        }();
        // The module answered in its forms: whatever follows, the reads are over.
        waitsForModule_ = false;
        settlingForm_.reset();
        switch (reading.outcome) {
            case Outcome::registered: {
                enter(ReceiptPhase::registered);
                bool saleStored = true;
                bool fileStayed = false;
                const bool intake = finishRecorded(record, reading.moduleLast, saleStored, fileStayed);
                if (!saleStored) return Settled::waits;  // the record stays for the next switch-on
                endRecord(intake);
                return intake ? Settled::intake : fileStayed ? Settled::fileStayed : Settled::waits;
            }
            case Outcome::notRegistered:
                return settleUnregistered(record) && endRecord(true) ? Settled::intake : Settled::waits;
            case Outcome::registeredUnread:
                // Registered: its file never runs again, removed or kept aside.
                removeRecordedFile(record);
                holdUnread(record.lastNumber + 1, std::to_string(reading.moduleLast));
                return Settled::waits;
            default:
                holdRecorded(record, reading.moduleLast);
                return Settled::waits;
        }
    } catch (const HeldAtSettling&) {
        throw;
    } catch (const Qorv::Error& error) {
        awaitModule(record, error);
        return Settled::waits;
    } catch (const std::exception& error) {
        logLocator->log(-999, "The receipt under way before the start is not settled: " + std::string(error.what()));
        return Settled::waits;
    }
}

void ReceiptRun::awaitModule(const Qorv::Error& error) {
    // The box's road of a settling whose reads fail, before any read.
    const std::optional<ReceiptInProgress> record = record_->current();
    if (!record || record->held || record->told || hold() != RecordHold::settles || waitsForModule_.load()) return;
    awaitModule(*record, error);
}

void ReceiptRun::awaitModule(const ReceiptInProgress& record, const Qorv::Error& error) {
    if (host_->closeRequested()) {
        waitsForModule_ = false;
        logLocator->log(-999, "A close ended the reads of the receipt under way before the start: its record '" +
                                  ReceiptRecord::defaultPath() + "' stays for the next start");
        return;
    }
    // The same answer of no known form on two fresh links is not read again and again: held, as on
    // the live road.
    const auto* form = dynamic_cast<const Qorv::AnswerFormError*>(&error);
    if (form && settlingForm_ == std::make_pair(form->variable(), form->answer())) {
        waitsForModule_ = false;
        settlingForm_.reset();
        holdRecorded(record, record.lastNumber, form->variable() + " '" + form->answer() + "' twice");
        return;
    }
    if (form)
        settlingForm_.emplace(form->variable(), form->answer());
    else
        settlingForm_.reset();
    // The next read goes over a new link, no answer to a request before it read for it.
    adapter_->renewLink();
    if (waitsForModule_.exchange(true)) return;
    logLocator->log(-999, "The receipt under way before the start waits for the fiscal module: " +
                              std::string(error.what()) +
                              "; its outcome is read again over a new link each second until the module answers");
    const std::string text =
        Lang::translate(Lang::Text{"startBillWaitsForModule",
                                   "The bill under way before the start waits for the fiscal module: whether its "
                                   "receipt is registered is read again each second until the module answers. Bills "
                                   "wait meanwhile, and intake comes back by itself once it is settled.",
                                   {}});
    // Shown after this read: the reads go on while the box waits for the user.
    if (platform::MainLoop* loop = platform::MainLoop::currentOrNull())
        loop->post([text] { uiLocator->notify(text); });
    else
        uiLocator->notify(text);
}

bool ReceiptRun::endHeldRecord() {
    recordKept_ = false;
    phase_ = ReceiptPhase::told;
    if (record_->remove()) return true;
    // A record that stays holds again at the next start: the user is told why.
    const std::string why = platform::systemErrorText(errno);
    uiLocator->error(std::make_exception_ptr(
        FmException(-999, {Lang::Text{"receiptRecordNotRemoved",
                                      "The record of the receipt under way '%1' cannot be removed (%2): the next "
                                      "start holds its bill again. Give the program's user back the right to write "
                                      "the program folder and the record, then switch intake on again.",
                                      {ReceiptRecord::defaultPath(), why}}})));
    return false;
}

bool ReceiptRun::endRecord(bool intake) {
    record_->remove(true);
    recordKept_ = false;
    phase_ = ReceiptPhase::told;
    return intake;
}

bool ReceiptRun::settleUnregistered(const ReceiptInProgress& record) {
    // No receipt came for the stored sale: it goes, or the record stays until it does. A row gone
    // already went when its bill was told not registered (its record could not be removed).
    const std::optional<SaleRow> row = record.saleId > 0 ? host_->saleRow(record.saleId) : std::nullopt;
    if (row == SaleRow::pending && !host_->deleteSale(record.saleId)) return false;
    // A row gone went as its bill's status was written, unless the record says that status was not.
    if (row == SaleRow::missing && !record.tellingOwed) {
        toldSale_ = 0;
        logLocator->log(-999, "The receipt under way before the start is not registered, and its sale " +
                                  std::to_string(record.saleId) + " went when its bill was told so: nothing is told "
                                  "again");
        return true;
    }
    // Told when its own bill ended.
    int32_t toldSale = record.saleId;
    if (toldSale > 0 && toldSale_.compare_exchange_strong(toldSale, 0)) return true;
    const std::string amount = amountOf(record);
    // A file the program removed, or one proven gone from its own folder, never runs: told as
    // file-less. Without that proof its bill waits for its file and runs once it shows up.
    const auto where = record.path.empty() || record.fileRemoved
                           ? InputFileRecord::Whereabouts::Gone
                           : InputFileRecord::whereabouts(record.path, record.identity, record.folder);
    // A live hold that could not mark its record set the file aside: forgotten first, so it runs once.
    if (where != InputFileRecord::Whereabouts::Gone) host_->rememberInputFile(record, false);
    if (where == InputFileRecord::Whereabouts::There) {
        logLocator->log(-999, "The receipt under way before the start is not registered: its sale (amount " + amount +
                                  ") goes and its bill runs again from '" + record.path + "'");
        return true;
    }
    if (where == InputFileRecord::Whereabouts::MayBeThere) {
        const auto waits = Lang::Text{"startBillWaitsForItsFile",
                                      "The bill under way before the start (amount %1) was not registered by the "
                                      "fiscal module. Its input file '%2' is not in the folder its path leads to now: "
                                      "the bill runs once its file shows up there.",
                                      {amount, record.path},
                                      {1}};
        logLocator->log(-999, Lang::builtIn(waits));
        uiLocator->error(std::make_exception_ptr(FmException(-999, {waits})));
        return true;
    }
    // Told to be sent again: its file, should it show up later, is set aside and never runs.
    if (!record.path.empty()) host_->rememberInputFile(record, true);
    // Nothing runs again: told as a receipt cancelled under way is.
    const auto told = Lang::Text{"startBillNotRegistered",
                                 "The bill under way before the start (amount %1) was not registered by the fiscal "
                                 "module, and it has no input file to run again: send the bill again.",
                                 {amount},
                                 {1}};
    const int16_t code = static_cast<int16_t>(Qorv::ReceiptCancelledError::kCode);
    logLocator->log(code, Lang::builtIn(told));
    const bool written = host_->tellState(code);
    uiLocator->error(std::make_exception_ptr(FmException(code, {told})));
    if (written) return true;
    // Its status not written, it is not told yet: the record stays for the next settling.
    oweTelling(record.saleId);
    return false;
}

void ReceiptRun::holdRecorded(const ReceiptInProgress& record, int64_t moduleLast, const std::string& unreadAnswers) {
    // Only the bill's own file is set aside (by its name, size, time and bytes), also while its
    // folder cannot be reached: a new bill written under its name runs. One proven gone from its
    // own folder is named no more.
    const bool ownFile = !record.path.empty() &&
                         InputFileRecord::whereabouts(record.path, record.identity, record.folder) !=
                             InputFileRecord::Whereabouts::Gone;
    if (!record.path.empty()) host_->rememberInputFile(record, true);
    tellUnknown(moduleLast, ownFile ? record.path : std::string(), unreadAnswers);
}

void ReceiptRun::holdKept(const ReceiptInProgress& record) {
    logLocator->log(-999, "The receipt under way before the start was held: its hold stays until intake is switched "
                          "on, and nothing is sent to the fiscal module for it");
    keptHoldMet_ = true;
    const bool registered = phase_.load() == ReceiptPhase::heldUnread;
    if (registered) {
        // Registered: shown as it was, its uid not read.
        host_->showReceiptWithoutUid(record.lastNumber + 1);
    } else {
        // Its file, wherever it shows up, is set aside: it never runs.
        if (!record.path.empty()) host_->rememberInputFile(record, true);
        host_->tellState(-999);
    }
    host_->holdSnapshot();
    const auto held =
        registered
            ? Lang::Text{"holdKeptRegistered",
                         std::string("The bill under way before the start is still held: its receipt %1 is "
                                     "registered, but its data could not be read back (amount %2). Its sale stays "
                                     "as stored. Compare the module's receipts with the sale, then ") +
                             kSwitchOn + ".",
                         {std::to_string(record.lastNumber + 1), amountOf(record)},
                         {2}}
            : Lang::Text{"holdKeptUnknownOutcome",
                         std::string("The bill under way before the start is still held: whether its receipt is "
                                     "registered is not known (amount %2; the fiscal module's last receipt was %1 "
                                     "before it). Its sale stays as stored and its input file, if it has one, is "
                                     "never run again. Compare the module's receipts with the bill and send the bill "
                                     "again only if the module holds no receipt for it, then ") +
                             kSwitchOn + ".",
                         {std::to_string(record.lastNumber), amountOf(record)},
                         {2}};
    holdShown_ = true;
    tellUser(-999, {held});
}

InputFileRecord::Whereabouts ReceiptRun::removeRecordedFile(const ReceiptInProgress& record) {
    using Whereabouts = InputFileRecord::Whereabouts;
    // One the program removed (the record marks it) is gone, wherever the path leads now.
    if (record.path.empty() || record.fileRemoved) return Whereabouts::Gone;
    const Whereabouts where = InputFileRecord::removeKnownFile(record.path, record.identity, record.folder);
    if (where == Whereabouts::Removed) return Whereabouts::Gone;
    // Not removed now, it stays listed, so that it never runs should it show up at its path: also
    // when missing from a folder proven its own (a copy of the stick put in its place, the file
    // moved out for a while). A folder that cannot be reached now, or is not proven the file's own,
    // keeps the file pending, as one that refuses the delete.
    host_->rememberInputFile(record, true);
    if (where == Whereabouts::Gone)
        logLocator->log(-999, "Input file: '" + record.path + "' of the registered receipt is not in its folder: it "
                                  "is listed in '" + InputFileRecord::defaultPath() +
                                  "' and removed without running should it show up there");
    return where;
}

bool ReceiptRun::finishRecorded(const ReceiptInProgress& record, int64_t number, bool& saleStored, bool& fileStayed) {
    using Whereabouts = InputFileRecord::Whereabouts;
    const Whereabouts where = removeRecordedFile(record);
    // The receipt the decision read, read back: another number or form fails the read (the record stays).
    const FullInfo info = host_->readBackRecordedReceipt(record.lastNumber);
    if (receiptNumberOf(info.receiptNumber) != number)
        throw Qorv::ReadAgainError("The fiscal module's last receipt is " + info.receiptNumber + ", not " +
                                   std::to_string(number));
    logLocator->log(-999, "The receipt under way before the start is registered: receipt " + info.receiptNumber +
                              ", uid " + info.receiptId);
    // Only a sale still pending is finished, and journalled: a record met twice writes nothing twice.
    // The entry goes first, as after a bill; one the record marks as written is not written again,
    // and a final sale had its entry before it was made final. A sale whose state cannot be read may
    // be pending still: nothing is written, and the record stays as for a refused update. A sale
    // row missing from the database is told, never made anew: its bill is gone.
    const std::optional<SaleRow> row = record.saleId > 0 ? host_->saleRow(record.saleId) : SaleRow::missing;
    if (row == SaleRow::pending && host_->saleUidHeldByAnother(record.saleId, info)) {
        logLocator->log(-999, "The receipt read back (" + info.receiptNumber + ", uid " + info.receiptId +
                                  ") is another sale's: its uid is stored with that sale");
        holdRecorded(record, number);
        saleStored = false;  // the record stays, held
        return false;
    }
    if (row.has_value() && *row != SaleRow::final && host_->keepsJournal() && !record.journalled)
        if (host_->writeJournalEntry(host_->getLastParagon())) markJournalled();
    saleStored = row.has_value() && (*row != SaleRow::pending || host_->updateStoredSale(record.saleId, info));
    if (record.saleId == ReceiptHost::kUnstoredSale) host_->reportUnstoredSale(info);
    if (row == SaleRow::missing && record.saleId > 0)
        tellUser(-999, {Lang::Text{"missingSaleRow",
                                   "The registered receipt %1 (uid %2, amount %3) is not stored in the sales database "
                                   "'Sales/sales.db': its sale row is missing from the database that opened (the "
                                   "file was removed or an older copy put back), and no row is made anew: the sale "
                                   "is missing from the database and its summaries. Do not send its bill again: the "
                                   "receipt is registered, and the fiscal module's reports count it. Have whoever "
                                   "looks after this computer find out why the database was replaced.",
                                   {info.receiptNumber, info.receiptId, amountOf(record)},
                                   {3}}});
    host_->publishInfo(info);
    if (!saleStored) keepUnstoredSale(info);
    if (where == Whereabouts::Gone) return true;
    const Lang::Text text = where == Whereabouts::There
                                ? Lang::Text{std::string(), InputFileRecord::undeletableText(record.path), {}}
                                : InputFileRecord::elsewhereText(record.path);
    logLocator->log(-1104, Lang::builtIn(text));
    // Registered: the sender must not send it again. Not written, the record stays for the next settling.
    if (!host_->tellState(-1104, true)) throw std::runtime_error("its status cannot be written");
    fileStayed = true;
    uiLocator->error(std::make_exception_ptr(FmException(-1104, {text})));
    return false;
}

std::optional<Lang::Text> ReceiptRun::damagedText() const {
    if (phase_.load() != ReceiptPhase::damaged || holdShown_.load()) return std::nullopt;
    return Lang::Text{"holdDamagedRecord",
                      std::string("Record of the receipt under way: '%1' was damaged and is kept as '%2'. Whether "
                                  "its bill was registered is not known: compare the fiscal module's last receipt "
                                  "with the bill, then ") +
                          kSwitchOn + ".",
                      {ReceiptRecord::defaultPath(), record_->damagedCopy()}};
}

void ReceiptRun::endDamaged() {
    if (phase_.load() == ReceiptPhase::damaged) enter(ReceiptPhase::told);
}

}  // namespace tolmar::pn8100::bll
