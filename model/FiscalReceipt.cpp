// A fiscal receipt: stored as a pending sale, registered through the adapter's receipt sequence,
// its input file finished as soon as the module has answered the closing, then mailed, refreshed
// (read until the module answers), journalled and copied.

#include <thread>

#include "adapter/EmailPictures.h"
#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "db/SaleRecords.h"
#include "ekasa/Receipt.h"
#include "intake/Email.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"

namespace tolmar::pn8100::bll {

namespace {

// Detail code of the PPEKK that means no invalid document is pending.
constexpr int32_t kNothingToCorrect = 46;

// "info.txt" could not be replaced.
constexpr int16_t kInfoFileFailed = -1105;

// Pause between two reads of a registered receipt, and how often a close is looked at meanwhile.
constexpr std::chrono::milliseconds kRegisteredReadPause{1000};
constexpr std::chrono::milliseconds kCloseLook{50};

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
    if (removed) return;
    if (!receiptShown_) {
        // A receipt left to the next start is shown by it: no error stands beside another receipt.
        stopIntakeForUndeletable(inputPath);
        return;
    }
    throw FmException(-1104, undeletableInputText(inputPath));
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
    const bool read = readRegisteredReceipt([&] {
        try {
            fresh = refreshInfo(true);
        } catch (const FmException& error) {
            if (error.code() != kInfoFileFailed) throw;
            infoFileFailure = std::current_exception();
            std::lock_guard<std::mutex> lock(snapshotMutex_);
            fresh = info_;
        }
    });
    if (!read) {
        leaveReceiptToTheStart();
        return;
    }
    receiptShown_ = true;
    std::string entry;
    if (config_->saveToJournal && !readRegisteredReceipt([&] { entry = getLastParagon(); })) {
        leaveReceiptToTheStart();
        return;
    }
    // The entry goes before the sale is made final: a stop in between leaves the sale pending, and
    // the settling of its record writes the entry again (a second copy, never none).
    if (config_->saveToJournal) writeJournalEntry(entry, newId);
    if (!updateStoredSale(newId, fresh)) keepRecordOfUnstoredSale(fresh);
    if (infoFileFailure) std::rethrow_exception(infoFileFailure);
    if (config_->billCopy) repeatParagon();
    if (infoCallback_) infoCallback_(fresh);
}

bool TolmarModel::readRegisteredReceipt(const std::function<void()>& read) {
    for (bool first = true;; first = false) {
        try {
            const struct QuietRepeat {
                bool before = quietDeviceErrors;
                explicit QuietRepeat(bool quiet) { quietDeviceErrors = before || quiet; }
                ~QuietRepeat() { quietDeviceErrors = before; }
            } quiet(!first);
            read();
            return true;
        } catch (const Qorv::Error&) {
            // logged by the read the first time
        }
        adapter_->renewLink();
        const auto until = std::chrono::steady_clock::now() + kRegisteredReadPause;
        while (!closeRequested() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kCloseLook);
        if (closeRequested()) return false;
    }
}

void TolmarModel::leaveReceiptToTheStart() {
    recordLeft_ = true;
    logLocator->log(-999, "The registered receipt is finished by the next start: its record '" +
                              ReceiptRecord::defaultPath() + "' stays");
}

void TolmarModel::writeJournalEntry(const std::string& entry, int32_t saleId) {
    dal::OutputFile out = files_.openOutputFile();
    if (out.isOpen()) out << entry;
    // Marked once the entry is written whole (one the disk refused was cut off again).
    if (out.isOpen() && out.close()) receiptRecord_.markJournalled(saleId);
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
