// A fiscal receipt: stored as a pending sale, registered through the adapter's receipt sequence,
// its input file finished as soon as the module has answered the closing, then mailed, refreshed,
// journalled and copied.

#include "adapter/EmailPictures.h"
#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "db/SaleRecords.h"
#include "ekasa/Receipt.h"
#include "intake/Email.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"

namespace tolmar::pn8100::bll {

namespace {

// Detail code of the PPEKK that means no invalid document is pending.
constexpr int32_t kNothingToCorrect = 46;

// "info.txt" could not be replaced.
constexpr int16_t kInfoFileFailed = -1105;

}  // namespace

void TolmarModel::processFiscalReceipt() {
    if (!bill_->receipt) return;
    try {
        registerFiscalReceipt();
    } catch (const Qorv::PPEKSpecificError& error) {
        logLocator->log(static_cast<int16_t>(error.code()), error.what());
        throw FmException(static_cast<int16_t>(error.ppekCode()), error.what());
    } catch (const Qorv::InvalidResponseError& error) {
        logLocator->log(static_cast<int16_t>(error.code()), error.what());
        throw FmException(static_cast<int16_t>(error.code()), error.what());
    } catch (const Qorv::Error& error) {
        logLocator->log(-999, error.what());
        throw FmException(-999, error.what());
    }
}

void TolmarModel::registerFiscalReceipt() {
    EKasa::Receipt& receipt = *bill_->receipt;
    if (config_->getTestMode()) {
        const int32_t type = receipt.getType();
        if (type != EKasa::ReceiptType::sale && type != EKasa::ReceiptType::invalidDocument)
            throw FmException(-504, "Tento typ bločku nie je možné tlačiť v TEST móde");
        receipt.setType(EKasa::ReceiptType::invalidDocument);
    }

    // A database that could not be opened is tried again for each receipt: its sale is stored
    // again as soon as the database opens.
    openMissingSalesDatabase();
    // A sale stored by an earlier bill that ended before its record was written never reached
    // the module.
    deleteUnsentSales();
    // A pending sale is made final only with the receipt registered for it, from its record
    // (settleReceiptRecord); one without a record stays pending for the synchronisation. It counts
    // as the previous receipt's when the module's last receipt is the one its failed correction
    // stored in it.
    int32_t previousId = lastSaleId();
    if (previousId > 0) {
        const FullInfo last = refreshInfo(true);
        if (readSaleOkp(previousId) != last.okp) previousId = 0;
    }

    const int32_t newId = storeSale();

    std::exception_ptr failure;
    bool recorded = false;
    try {
        Qorv::InputProcessor processor(adapter_, config_->outWidth);
        processor.beforeFirstFrame = [&](int64_t lastNumber) {
            writeReceiptRecord(newId, lastNumber);
            recorded = true;
        };
        processor.process(receipt, config_->header, config_->footer);
    } catch (...) {
        failure = std::current_exception();
    }
    // The record goes when this bill is finished, whichever way it ends, unless it is kept for a
    // registered receipt whose sale could not be made final.
    const struct RecordRemoval {
        ReceiptRecord& record;
        bool written;
        const std::atomic<bool>& kept;
        ~RecordRemoval() {
            if (written && !kept.load()) record.remove();
        }
    } recordRemoval{receiptRecord_, recorded, recordLeft_};
    // The module has answered the closing: the bill must not run again, whatever follows.
    const std::string inputPath = fileLoader_ ? fileLoader_->path() : std::string();
    const bool removed = !fileLoader_ || fileFinished_ || removeInputFile(config_->deleteControl);
    try {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Qorv::ReceiptCancelledError&) {
                // The adapter cancelled the receipt: nothing is registered and nothing waits for
                // a correction.
                deleteSale(newId);
                throw;
            } catch (const Qorv::InvalidResponseError& error) {
                FullInfo info;
                correctFailedReceipt(error, newId, previousId, info);
            } catch (const Qorv::Error&) {
                deleteSale(newId);
                throw;
            } catch (const FmException&) {
                if (!recorded) deleteSale(newId);  // the record could not be written: nothing was sent
                throw;
            }
        }
        finishRegisteredReceipt(receipt, newId);
    } catch (...) {
        if (!removed) stopIntakeForUndeletable(inputPath);
        throw;
    }
    if (!removed) throw FmException(-1104, undeletableInputText(inputPath));
}

void TolmarModel::finishRegisteredReceipt(const EKasa::Receipt& receipt, int32_t newId) {
    if (!receipt.getEmail().empty()) {
        const EmailPicture picture = listEmailImages();
        if (email_ && email_->isConfigured() && !picture.recipient.empty())
            emailDocument(picture);
        else if (!picture.path.empty())
            moveEmailImageToFail(picture);
    }

    // An "info.txt" that cannot be written fails the bill only once its sale and journal hold the
    // receipt: the snapshot was replaced before the write failed.
    FullInfo fresh;
    std::exception_ptr infoFileFailure;
    try {
        fresh = refreshInfo(true);
    } catch (const FmException& error) {
        if (error.code() != kInfoFileFailed) throw;
        infoFileFailure = std::current_exception();
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        fresh = info_;
    }
    receiptShown_ = true;
    const bool stored = updateStoredSale(newId, fresh);
    // A sale left pending keeps the record; its journal entry is written when the record is settled.
    if (stored && config_->saveToJournal) writeJournalEntry();
    if (!stored) keepRecordOfUnstoredSale(fresh);
    if (infoFileFailure) std::rethrow_exception(infoFileFailure);
    if (config_->billCopy) repeatParagon();
    if (infoCallback_) infoCallback_(fresh);
}

void TolmarModel::writeJournalEntry() {
    dal::OutputFile out = files_.openOutputFile();
    if (out.isOpen()) out << getLastParagon();
}

void TolmarModel::correctFailedReceipt(const Qorv::InvalidResponseError& error, int32_t newId, int32_t previousId,
                                       FullInfo& info) {
    try {
        opravaDokladu("");
        if (previousId > 0) opravaDokladu("");
    } catch (const Qorv::InvalidResponseError&) {
        if (ppekDetailCode() == kNothingToCorrect || previousId != 0) {
            deleteSale(newId);
        } else {
            info = refreshInfo(true);
            info.stateCode = static_cast<int16_t>(error.code());
            if (error.code() != 1) info.receiptId.clear();
            updateStoredSale(newId, info);
        }
        throw Qorv::InvalidResponseError(error);
    }
}

void TolmarModel::emailDocument(const EmailPicture& picture) {
    dal::EmailMessage message;
    message.recipients = picture.recipient;
    message.subject = "Fiskalny doklad: " + picture.documentNumber;
    message.attachments.push_back(picture.path);
    try {
        email_->send(message);
        moveEmailImageToOk(picture);
    } catch (const std::exception& error) {
        moveEmailImageToFail(picture);
        logLocator->log(-1005, error.what());
        uiLocator->asyncNotify("email sa nepodarilo odoslat");
    }
}

}  // namespace tolmar::pn8100::bll
