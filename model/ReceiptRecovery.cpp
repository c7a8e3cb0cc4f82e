// The record of the fiscal receipt under way, and what a start does with a record an earlier run
// left: the receipt either counts as registered (its bill is finished without running again) or
// it never was (its bill runs normally).

#include <cerrno>
#include <mutex>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Money.h"
#include "common/UserInterface.h"
#include "ekasa/Receipt.h"
#include "intake/InputFiles.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/SystemError.h"
#include "reports/text/TextFields.h"

namespace tolmar::pn8100::bll {

void TolmarModel::writeReceiptRecord(int32_t saleId, int64_t lastNumber) {
    // Written anew with the number after a cancel at the opening: its sale is marked sent already.
    const std::optional<ReceiptInProgress> before = receiptRecord_.current();
    const bool anew = before && before->saleId == saleId;
    ReceiptInProgress receipt;
    receipt.saleId = saleId;
    receipt.lastNumber = lastNumber;
    if (bill_ && bill_->receipt) receipt.amountCents = toCents(saleAmount(*bill_->receipt));
    // Nothing is sent yet: the closing is marked before it goes.
    receipt.marksClosing = true;
    // The recorded receipt's uid (its OKP offline), when the snapshot shows that receipt.
    bool shown = false;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        if (receiptNumberOf(info_.receiptNumber) == lastNumber) {
            shown = true;
            const bool uid = info_.receiptId.starts_with("O-") || info_.receiptId.starts_with("V-");
            const bool offline = info_.receiptId == "OFFLINE" && !isNullText(info_.okp);
            receipt.lastUid = uid ? info_.receiptId : offline ? info_.okp : std::string();
        }
    }
    // Else the module's data of that number; none (the module's first receipt, another form) leaves
    // it not known, and the record without it.
    if (!shown) {
        try {
            const std::array<std::string, 7> data = adapter_->readReceiptData(lastNumber);
            receipt.lastUid = isNullText(data[1]) ? data[2] : data[1];
        } catch (const Qorv::Error&) {
        }
    }
    // The file as the loader read it: its folder may be away for a moment now.
    if (fileLoader_ && !fileFinished_) {
        receipt.path = fileLoader_->path();
        receipt.identity = fileLoader_->identity();
        receipt.folder = fileLoader_->folder();
    }
    if (!receiptRecord_.write(receipt))
        throw FmException(-999, {Lang::Text{"receiptRecordNotWritten",
                                            "The record of the receipt under way '%1' cannot be written.",
                                            {ReceiptRecord::defaultPath()}},
                                 ReceiptRun::unregisteredSaleText()});
    // From here on a frame of the receipt may go out: its sale must not count as unsent any more.
    if (!anew && !markSaleSent(saleId)) {
        receiptRecord_.remove();
        throw FmException(-999, "Zapis predaja do db zlyhal");
    }
}

bool TolmarModel::settleReceiptRecord() {
    // Never beside a bill (its own record may be kept), nor again from inside its own error box; the
    // probes of the wait for the module run on the worker's thread with no bill.
    const bool probing = probeThread_.load() == std::this_thread::get_id();
    if ((!probing && !workerDone()) || settling_.exchange(true)) return false;
    const struct SettlingEnd {
        std::atomic<bool>& settling;
        ~SettlingEnd() { settling = false; }
    } settlingEnd{settling_};
    ReceiptRun run(receiptRunGate_, *this, *adapter_, receiptRecord_);
    keptHoldMet_ = false;
    if (recordDamaged_.load() && !endDamagedRecordHold()) return false;
    std::lock_guard<std::mutex> lock(recordMutex_);
    const std::optional<ReceiptInProgress> record = receiptRecord_.current();
    if (!record) {
        recordLeft_ = false;
        return true;
    }
    run.resume(*record);
    if (recordHeld_.exchange(false)) {
        // The user switched intake on after the hold: its bill stays set aside, never run again.
        logLocator->log(-999, "Intake switched on after the hold of the receipt under way: its record goes, its sale "
                              "stays as stored and its input file set aside");
        return endHeldRecord();
    }
    if (record->toldNotRegistered) {
        // Told not registered when its sale row could not be deleted: the row goes, nothing is told.
        if (record->saleId > 0 && saleRow(record->saleId) == SaleRow::pending && !deleteSale(record->saleId))
            return false;
        unregisteredSaleTold_ = 0;
        logLocator->log(-999, "The bill under way before the start was told not registered already: its sale goes and "
                              "its record too");
        return endRecord(true);
    }
    if (record->told) {
        // Its bill ended and was told, but the record could not be removed: nothing is told twice.
        logLocator->log(-999, "The receipt under way before the start was told already: its record goes");
        return endRecord(true);
    }
    // Found not registered when its bill ended, whose status could not be written: told now.
    if (record->tellingOwed) return settleUnregisteredReceipt(*record) && endRecord(true);
    if (record->held) {
        // Held before the start: the user decides, nothing goes to the module.
        holdKeptRecord(*record);
        return false;
    }
    try {
        // A sale made final with its receipt: the bill is finished, whatever the module holds now.
        if (record->saleId > 0 && saleRow(record->saleId) == SaleRow::final) {
            logLocator->log(-999, "The receipt under way before the start is registered: its sale " +
                                      std::to_string(record->saleId) + " is final already");
            return endRecord(true);
        }
        const ReceiptRun::Reading reading = [&] {
            // A close ends the reads before their next request: the record stays for the next start.
            const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
            if (!adapter_->isOpen()) adapter_->openFM();
            ReceiptInProgress receipt = *record;
            return run.readOutcome(receipt, true);
        }();
        // The module answered in its forms: whatever follows, the reads are over.
        settlingWaits_ = false;
        settlingForm_.reset();
        if (reading.outcome == ReceiptRun::Outcome::registered) {
            run.enter(ReceiptPhase::registered);
            bool saleStored = true;
            const bool intake = finishRecordedReceipt(run, *record, reading.moduleLast, saleStored);
            if (!saleStored) return false;  // the record stays for the next switch-on
            return endRecord(intake);
        }
        if (reading.outcome == ReceiptRun::Outcome::notRegistered)
            return settleUnregisteredReceipt(*record) && endRecord(true);
        if (reading.outcome == ReceiptRun::Outcome::registeredUnread) {
            holdUnreadRecordedReceipt(run, *record, reading.moduleLast);
            return false;
        }
        holdRecordedReceipt(run, *record, reading.moduleLast);
        return false;
    } catch (const Qorv::Error& error) {
        awaitModuleForRecord(run, *record, error);
        return false;
    } catch (const std::exception& error) {
        logLocator->log(-999, "The receipt under way before the start is not settled: " + std::string(error.what()));
        return false;
    }
}

void TolmarModel::awaitModuleForRecord(ReceiptRun& run, const ReceiptInProgress& record, const Qorv::Error& error) {
    if (closeRequested()) {
        settlingWaits_ = false;
        logLocator->log(-999, "A close ended the reads of the receipt under way before the start: its record '" +
                                  ReceiptRecord::defaultPath() + "' stays for the next start");
        return;
    }
    // The same answer of no known form on two fresh links is not read again and again: held, as on
    // the live road.
    const auto* form = dynamic_cast<const Qorv::AnswerFormError*>(&error);
    if (form && settlingForm_ == std::make_pair(form->variable(), form->answer())) {
        settlingWaits_ = false;
        settlingForm_.reset();
        holdRecordedReceipt(run, record, record.lastNumber, form->variable() + " '" + form->answer() + "' twice");
        return;
    }
    if (form)
        settlingForm_.emplace(form->variable(), form->answer());
    else
        settlingForm_.reset();
    // The next read goes over a new link, no answer to a request before it read for it.
    adapter_->renewLink();
    if (settlingWaits_.exchange(true)) return;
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

bool TolmarModel::endHeldRecord() {
    if (receiptRecord_.remove()) {
        recordLeft_ = false;
        return true;
    }
    // A record that stays holds again at the next start: the user is told why.
    const std::string why = platform::systemErrorText(errno);
    recordLeft_ = false;
    uiLocator->error(std::make_exception_ptr(
        FmException(-999, {Lang::Text{"receiptRecordNotRemoved",
                                      "The record of the receipt under way '%1' cannot be removed (%2): the next "
                                      "start holds its bill again. Give the program's user back the right to write "
                                      "the program folder and the record, then switch intake on again.",
                                      {ReceiptRecord::defaultPath(), why}}})));
    return false;
}

bool TolmarModel::endRecord(bool intake) {
    receiptRecord_.remove(true);
    recordLeft_ = false;
    return intake;
}

bool TolmarModel::settleUnregisteredReceipt(const ReceiptInProgress& record) {
    // No receipt came for the stored sale: it goes, or the record stays until it does. A row gone
    // already went when its bill was told not registered (its record could not be removed).
    const std::optional<SaleRow> row = record.saleId > 0 ? saleRow(record.saleId) : std::nullopt;
    if (row == SaleRow::pending && !deleteSale(record.saleId)) return false;
    // A row gone went as its bill's status was written, unless the record says that status was not.
    if (row == SaleRow::missing && !record.tellingOwed) {
        unregisteredSaleTold_ = 0;
        logLocator->log(-999, "The receipt under way before the start is not registered, and its sale " +
                                  std::to_string(record.saleId) + " went when its bill was told so: nothing is told "
                                  "again");
        return true;
    }
    // Told when its own bill ended.
    int32_t toldSale = record.saleId;
    if (toldSale > 0 && unregisteredSaleTold_.compare_exchange_strong(toldSale, 0)) return true;
    const std::string amount = record.amountCents ? centsText(*record.amountCents) : std::string("?");
    // A file the program removed, or one proven gone from its own folder, never runs: told as
    // file-less. Without that proof its bill waits for its file and runs once it shows up.
    const auto where = record.path.empty() || record.fileRemoved
                           ? InputFileRecord::Whereabouts::Gone
                           : InputFileRecord::whereabouts(record.path, record.identity, record.folder);
    // A live hold that could not mark its record set the file aside: forgotten first, so it runs once.
    if (where != InputFileRecord::Whereabouts::Gone) undeletable_.forget(record.path, record.identity);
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
    if (!record.path.empty()) undeletable_.remember(record.path, record.identity, record.folder);
    // Nothing runs again: told as a receipt cancelled under way is.
    const auto told = Lang::Text{"startBillNotRegistered",
                                 "The bill under way before the start (amount %1) was not registered by the fiscal "
                                 "module, and it has no input file to run again: send the bill again.",
                                 {amount},
                                 {1}};
    const int16_t code = static_cast<int16_t>(Qorv::ReceiptCancelledError::kCode);
    logLocator->log(code, Lang::builtIn(told));
    bool written = true;
    try {
        setState(code);
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        written = false;
    }
    uiLocator->error(std::make_exception_ptr(FmException(code, {told})));
    if (written) return true;
    // Its status not written, it is not told yet: the record stays for the next settling.
    oweTelling(record.saleId);
    return false;
}

void TolmarModel::holdUnreadRecordedReceipt(ReceiptRun& run, const ReceiptInProgress& record, int64_t moduleLast) {
    // Registered: its file never runs again, removed or kept aside.
    removeRecordedFile(record);
    run.holdUnread(record.lastNumber + 1, std::to_string(moduleLast));
}

void TolmarModel::holdRecordedReceipt(ReceiptRun& run, const ReceiptInProgress& record, int64_t moduleLast,
                                      const std::string& unreadAnswers) {
    // Only the bill's own file is set aside (by its name, size, time and bytes), also while its
    // folder cannot be reached: a new bill written under its name runs. One proven gone from its
    // own folder is named no more.
    const bool ownFile = !record.path.empty() &&
                         InputFileRecord::whereabouts(record.path, record.identity, record.folder) !=
                             InputFileRecord::Whereabouts::Gone;
    if (!record.path.empty()) undeletable_.remember(record.path, record.identity, record.folder);
    run.holdUnknownAtStart(moduleLast, ownFile ? record.path : std::string(), unreadAnswers);
}

void TolmarModel::holdKeptRecord(const ReceiptInProgress& record) {
    logLocator->log(-999, "The receipt under way before the start was held: its hold stays until intake is switched "
                          "on, and nothing is sent to the fiscal module for it");
    recordHeld_ = true;
    keptHoldMet_ = true;
    const std::string amount = record.amountCents ? centsText(*record.amountCents) : std::string("?");
    if (record.closingAnswered) {
        // Registered: shown as it was, its uid not read.
        showReceiptWithoutUid(record.lastNumber + 1);
        holdSnapshot();
    } else {
        // Its file, wherever it shows up, is set aside: it never runs.
        if (!record.path.empty()) undeletable_.remember(record.path, record.identity, record.folder);
        try {
            setState(-999);
        } catch (const FmException& error) {
            logLocator->log(error.code(), error.what());
        }
        holdSnapshot();
    }
    const auto held =
        record.closingAnswered
            ? Lang::Text{"holdKeptRegistered",
                         std::string("The bill under way before the start is still held: its receipt %1 is "
                                     "registered, but its data could not be read back (amount %2). Its sale stays "
                                     "as stored. Compare the module's receipts with the sale, then ") +
                             ReceiptRun::kSwitchOn + ".",
                         {std::to_string(record.lastNumber + 1), amount},
                         {2}}
            : Lang::Text{"holdKeptUnknownOutcome",
                         std::string("The bill under way before the start is still held: whether its receipt is "
                                     "registered is not known (amount %2; the fiscal module's last receipt was %1 "
                                     "before it). Its sale stays as stored and its input file, if it has one, is "
                                     "never run again. Compare the module's receipts with the bill and send the bill "
                                     "again only if the module holds no receipt for it, then ") +
                             ReceiptRun::kSwitchOn + ".",
                         {std::to_string(record.lastNumber), amount},
                         {2}};
    const std::string text = Lang::builtIn(held);
    damagedRecordShown_ = true;
    recordDamaged_ = true;
    logLocator->log(-999, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    uiLocator->error(std::make_exception_ptr(FmException(-999, {held})));
}

InputFileRecord::Whereabouts TolmarModel::removeRecordedFile(const ReceiptInProgress& record) {
    using Whereabouts = InputFileRecord::Whereabouts;
    // One the program removed (the record marks it) is gone, wherever the path leads now.
    if (record.path.empty() || record.fileRemoved) return Whereabouts::Gone;
    const Whereabouts where = InputFileRecord::removeKnownFile(record.path, record.identity, record.folder);
    if (where == Whereabouts::Removed) return Whereabouts::Gone;
    // Not removed now, it stays listed, so that it never runs should it show up at its path: also
    // when missing from a folder proven its own (a copy of the stick put in its place, the file
    // moved out for a while). A folder that cannot be reached now, or is not proven the file's own,
    // keeps the file pending, as one that refuses the delete.
    undeletable_.remember(record.path, record.identity, record.folder);
    if (where == Whereabouts::Gone)
        logLocator->log(-999, "Input file: '" + record.path + "' of the registered receipt is not in its folder: it "
                                  "is listed in '" + InputFileRecord::defaultPath() +
                                  "' and removed without running should it show up there");
    return where;
}

bool TolmarModel::finishRecordedReceipt(ReceiptRun& run, const ReceiptInProgress& record, int64_t number,
                                        bool& saleStored) {
    using Whereabouts = InputFileRecord::Whereabouts;
    const Whereabouts where = removeRecordedFile(record);
    // The receipt the decision read, read back: another number or form fails the read (the record stays).
    const FullInfo info = refresh(true, true, record.lastNumber);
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
    const std::optional<SaleRow> row = record.saleId > 0 ? saleRow(record.saleId) : SaleRow::missing;
    if (row == SaleRow::pending && saleUidHeldByAnother(record.saleId, info)) {
        logLocator->log(-999, "The receipt read back (" + info.receiptNumber + ", uid " + info.receiptId +
                                  ") is another sale's: its uid is stored with that sale");
        holdRecordedReceipt(run, record, number);
        saleStored = false;  // the record stays, held
        return false;
    }
    if (row.has_value() && *row != SaleRow::final && config_->saveToJournal && !record.journalled)
        writeJournalEntry(getLastParagon(), record.saleId);
    saleStored = row.has_value() && (*row != SaleRow::pending || updateStoredSale(record.saleId, info));
    if (record.saleId == kUnstoredSale) reportUnstoredSale(info);
    if (row == SaleRow::missing && record.saleId > 0) reportMissingSale(info, record);
    if (infoCallback_) infoCallback_(info);
    if (!saleStored) keepRecordOfUnstoredSale(info);
    if (where == Whereabouts::Gone) return true;
    const Lang::Text text = where == Whereabouts::There
                                ? Lang::Text{std::string(), undeletableInputText(record.path), {}}
                                : elsewhereInputText(record.path);
    logLocator->log(-1104, Lang::builtIn(text));
    setStateKeepingReceipt(-1104);  // registered: the sender must not send it again
    recordFileStayed_ = true;
    uiLocator->error(std::make_exception_ptr(FmException(-1104, {text})));
    return false;
}

Lang::Text TolmarModel::elsewhereInputText(const std::string& path) {
    return Lang::Text{"inputElsewhere",
                      "Input file: '%1' is not in the folder its path leads to now, and that folder is not the one "
                      "the file was read from (a share or stick not mounted yet, another folder mounted over it or "
                      "put in its place, or no folder): its bill is registered and must not be sent again. The "
                      "file is removed once its own folder is back.",
                      {path}};
}

void TolmarModel::reportMissingSale(const FullInfo& info, const ReceiptInProgress& record) {
    const std::string amount = record.amountCents ? centsText(*record.amountCents) : std::string("?");
    const auto missing = Lang::Text{"missingSaleRow",
                                    "The registered receipt %1 (uid %2, amount %3) is not stored in the sales database "
                                    "'Sales/sales.db': its sale row is missing from the database that opened (the file "
                                    "was removed or an older copy put back), and no row is made anew: the sale is "
                                    "missing from the database and its summaries. Do not send its bill again: the "
                                    "receipt is registered, and the fiscal module's reports count it. Have whoever "
                                    "looks after this computer find out why the database was replaced.",
                                    {info.receiptNumber, info.receiptId, amount},
                                    {3}};
    const std::string text = Lang::builtIn(missing);
    logLocator->log(-999, text);
    std::fprintf(stderr, "%s\n", text.c_str());
    uiLocator->error(std::make_exception_ptr(FmException(-999, {missing})));
}

void TolmarModel::keepRecordOfUnstoredSale(const FullInfo& info) {
    recordLeft_ = true;
    const auto held = Lang::Text{"holdUnstoredSale",
                                 std::string("The registered receipt %1 is not written into the sales database: "
                                             "its record '%2' stays and bills wait. Once the database takes sales "
                                             "again, ") +
                                     ReceiptRun::kSwitchOn + ": the receipt is written then.",
                                 {info.receiptNumber, ReceiptRecord::defaultPath()}};
    const std::string text = Lang::builtIn(held);
    logLocator->log(-999, text);
    // The log may be on the disk that refused the sale.
    std::fprintf(stderr, "%s\n", text.c_str());
    uiLocator->error(std::make_exception_ptr(FmException(-999, {held})));
}

bool TolmarModel::endDamagedRecordHold() {
    if (damagedRecordShown_.exchange(true)) {
        recordDamaged_ = false;  // the user switched intake on after the error
        return true;
    }
    std::vector<Lang::Text> texts;
    if (receiptRecord_.wasDamaged())
        texts.push_back(Lang::Text{"holdDamagedRecord",
                                   std::string("Record of the receipt under way: '%1' was damaged and is kept as "
                                               "'%2'. Whether its bill was registered is not known: compare the fiscal "
                                               "module's last receipt with the bill, then ") +
                                       ReceiptRun::kSwitchOn + ".",
                                   {ReceiptRecord::defaultPath(), receiptRecord_.damagedCopy()}});
    if (undeletable_.unreadable())
        texts.push_back(Lang::Text{"holdUnreadableInputList",
                                   std::string("Record of undeleted input files: '%1' cannot be read: input files "
                                               "whose bills ran already would run again. Remove them from the input "
                                               "folder (the record names them to whoever can read it, the system "
                                               "administrator for one), then delete the record or make it the program "
                                               "user's readable file again: until then every start holds intake. "
                                               "Then ") +
                                       ReceiptRun::kSwitchOn + ".",
                                   {InputFileRecord::defaultPath()}});
    uiLocator->error(std::make_exception_ptr(FmException(-999, std::move(texts))));
    return false;
}

}  // namespace tolmar::pn8100::bll
