// The record of the fiscal receipt under way: its write before the receipt's first frame, and the
// settling of a record that stays, which the receipt's run carries out (ReceiptRun::settle).

#include <mutex>
#include <thread>
#include <vector>

#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/Money.h"
#include "common/UserInterface.h"
#include "ekasa/Receipt.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

void TolmarModel::writeReceiptRecord(int32_t saleId, int64_t lastNumber) {
    // Written anew with the number after a cancel at the opening: its sale is marked sent already.
    const std::optional<ReceiptInProgress> before = receiptRun_->record();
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
    if (!receiptRun_->writeRecord(receipt))
        throw FmException(-999, {Lang::Text{"receiptRecordNotWritten",
                                            "The record of the receipt under way '%1' cannot be written.",
                                            {ReceiptRecord::defaultPath()}},
                                 ReceiptRun::unregisteredSaleText()});
    // From here on a frame of the receipt may go out: its sale must not count as unsent any more.
    if (!anew && !markSaleSent(saleId)) {
        receiptRun_->dropRecord();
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
    if (!endDamagedHold()) return false;
    std::lock_guard<std::mutex> lock(recordMutex_);
    switch (receiptRun_->settle()) {
        case ReceiptRun::Settled::intake:
            return true;
        case ReceiptRun::Settled::fileStayed:
            recordFileStayed_ = true;
            return false;
        case ReceiptRun::Settled::waits:
            break;
    }
    return false;
}

bool TolmarModel::endDamagedHold() {
    const std::optional<Lang::Text> record = receiptRun_->damagedText();
    const bool list = inputListHeld_.load() && !inputListShown_.exchange(true);
    if (!record && !list) {
        // The user switched intake on after the error.
        receiptRun_->endDamaged();
        inputListHeld_ = false;
        return true;
    }
    std::vector<Lang::Text> texts;
    if (record) {
        texts.push_back(*record);
        receiptRun_->damagedShown();
    }
    if (list)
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

// ----- what a receipt's run asks of the model for a record (ReceiptHost) -----

void TolmarModel::rememberInputFile(const ReceiptInProgress& record, bool remember) {
    if (remember)
        undeletable_.remember(record.path, record.identity, record.folder);
    else
        undeletable_.forget(record.path, record.identity);
}

FullInfo TolmarModel::readBackRecordedReceipt(int64_t recorded) { return refresh(true, true, recorded); }

void TolmarModel::publishInfo(const FullInfo& info) {
    if (infoCallback_) infoCallback_(info);
}

bool TolmarModel::keepsJournal() const { return config_->saveToJournal; }

}  // namespace tolmar::pn8100::bll
