// A fiscal receipt: stored as a pending sale, registered through the adapter's receipt sequence,
// its input file finished as soon as the module has answered the closing (or, the closing
// unanswered, once the module's state tells its outcome), then mailed, refreshed (read until the
// module answers), journalled and copied. A close inside the receipt leaves it to the next start.

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "adapter/EmailPictures.h"
#include "adapter/InputProcessor.h"
#include "adapter/Wrapper.h"
#include "common/Lang.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "common/Money.h"
#include "db/SaleRecords.h"
#include "ekasa/Receipt.h"
#include "intake/Email.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"
#include "platform/Files.h"
#include "reports/text/TextFields.h"
#include "skarn/skarn.h"

namespace tolmar::pn8100::bll {

namespace {

// "info.txt" could not be replaced.
constexpr int16_t kInfoFileFailed = -1105;

}  // namespace

void TolmarModel::processFiscalReceipt() {
    if (!bill_->receipt) return;
    ReceiptRun& run = *receiptRun_;
    const ReceiptRun::Live live(run);
    // Whichever way the bill ends, its errors told with or beside the receipt the run showed.
    const struct Shown {
        bool& shown;
        ReceiptRun& run;
        ~Shown() { shown = run.receiptShown(); }
    } shown{receiptShown_, run};
    // The bill's failure is logged once, with the code of the status, where the bill ends.
    try {
        registerFiscalReceipt(run);
    } catch (const Qorv::PPEKSpecificError& error) {
        throw FmException(static_cast<int16_t>(error.ppekCode()), error.what());
    } catch (const Qorv::ReceiptCancelledError& error) {
        // Its box in the window's language; the log keeps the same text built in.
        throw FmException(static_cast<int16_t>(error.code()), {error.text()});
    } catch (const Qorv::InvalidResponseError& error) {
        throw FmException(static_cast<int16_t>(error.code()), error.what());
    } catch (const Qorv::Error& error) {
        throw FmException(-999, error.what());
    }
}

void TolmarModel::registerFiscalReceipt(ReceiptRun& run) {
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
    int32_t newId = 0;
    try {
        // A close ends the reads before the receipt; the bill stays for the next start.
        const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
        if (previousId > 0) {
            const FullInfo last = refreshInfo(true);
            if (readSaleOkp(previousId) != last.okp) previousId = 0;
        }
        // A read that failed quietly for the close (the snapshot's) decides nothing either.
        if (closeRequested()) leaveBillToTheStart(false);
        newId = storeSale();
    } catch (const Qorv::CloseAskedError&) {
        leaveBillToTheStart(false);
    }

    std::exception_ptr failure;
    bool recorded = false;
    run.saleId = newId;
    try {
        // The reads the frames need, too: a close ends them (the failure below leaves the bill).
        const Qorv::Wrapper::CloseEndsRequests closeEnds(*adapter_);
        Qorv::InputProcessor processor(adapter_, config_->outWidth);
        std::vector<Qorv::ReceiptFrame> frames = processor.frames(receipt, config_->header, config_->footer);
        ReceiptRun::Steps steps;
        steps.record = [&](int64_t lastNumber) {
            writeReceiptRecord(newId, lastNumber);
            recorded = true;
        };
        steps.beforeClosing = [&] {
            if (!run.markClosingSent()) throw ReceiptRun::ClosingNotMarked();
        };
        steps.markCancel = [&] { return run.markCancelSent(); };
        steps.closing = [this] { return closeRequested(); };
        steps.markRefused = [&] { return run.markClosingRefused(); };
        steps.openAtProbe = probedState_.load() >= 2 && !run.record();
        run.send(*adapter_, frames, steps);
    } catch (...) {
        failure = std::current_exception();
    }
    // The module answered the closing as done: a start after a kill never takes it as not registered.
    if (!failure) run.markClosingAnswered();
    // The record goes when this bill is finished, whichever way it ends (ReceiptRun::ended), unless
    // it is kept for a registered receipt whose sale could not be made final, or for the next start.
    // A close asked during the receipt ends its bill as a kill at that moment would: nothing more
    // goes to the module and nothing changes here; the record and the input file settle it at the
    // next start.
    if (failure && closeRequested()) run.leaveToTheStart();
    const std::string inputPath = fileLoader_ ? fileLoader_->path() : std::string();
    if (failure && recorded) failure = run.judgeRefusedClosing(failure);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ReceiptRun::ClosingNotMarked&) {
            try {
                run.endUnmarkedClosing();
            } catch (...) {
                failure = std::current_exception();
            }
        } catch (...) {
        }
    }
    const bool closingSent = recorded && run.underWayRecord().closingMayHaveBeenSent();
    // Without its closing the module holds no receipt for it, whatever it answers now: a lost
    // link ends it as cancelled (an open receipt is cancelled at the next bill's readiness check).
    if (failure && recorded && !closingSent) failure = run.unansweredAsCancelled(failure);
    std::optional<int64_t> number;  // the module's number of the receipt, once the decision read it
    if (failure && closingSent) {
        try {
            std::rethrow_exception(failure);
        } catch (const Qorv::ClosingUnconfirmedError& error) {
            logLocator->log(static_cast<int16_t>(error.code()), error.what());
            failure = run.readClosingOutcome(error, number);
        } catch (...) {
            // an answered failure: its road below
        }
    }
    // The outcome is known: the bill must not run again, whatever follows.
    const bool fileInHand = fileLoader_ && !fileFinished_;
    const bool removed = !fileInHand || removeInputFile(config_->deleteControl);
    // A start after a kill never looks for a file removed here, registered or not: a folder it
    // cannot prove the file's own then is no reason to keep the file listed or told.
    if (recorded && fileInHand && removed) run.markFileRemoved();
    try {
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const Qorv::ReceiptCancelledError&) {
                // The receipt was cancelled, or found not registered: nothing waits for a correction.
                run.tellNotRegistered(newId);
                throw;
            } catch (const Qorv::InvalidResponseError& error) {
                try {
                    run.correct(error, previousId, closingSent, number);
                } catch (const BillLeftToTheStart&) {
                    throw;  // its sale and record stay for the next start
                } catch (const BillHeld&) {
                    throw;  // the outcome is not known: the sale stays
                } catch (...) {
                    if (!closingSent) run.tellNotRegistered(newId);
                    throw;
                }
            } catch (const BillHeld&) {
                throw;  // the outcome is not known: the sale stays
            } catch (...) {
                // A sale whose closing went out may be registered: it is never deleted here.
                if (!closingSent) run.tellNotRegistered(newId);
                throw;
            }
        }
        finishRegisteredReceipt(run, receipt, newId, number);
    } catch (...) {
        if (!removed) stopIntakeForUndeletable(inputPath);
        throw;
    }
    if (removed) return;
    if (!run.receiptShown()) {
        // A receipt left to the next start is shown by it: no error stands beside another receipt.
        stopIntakeForUndeletable(inputPath);
        return;
    }
    throw FmException(-1104, InputFileRecord::undeletableText(inputPath));
}

void TolmarModel::leaveBillToTheStart(bool recorded) {
    // A bill with nothing that the next start could run it from (sent over TCP, made in a window, or
    // its file removed when read) is told now: not registered, to be sent again.
    if (!recorded && !(fileLoader_ && !fileFinished_))
        throw FmException(-1008, {Lang::Text{"billNotRunAtClose",
                                             "The bill was not run: the program was closing before its first frame "
                                             "reached the fiscal module. It is not registered: send it again once the "
                                             "module answers.",
                                             {}}});
    if (recorded) billLeftAtClose_ = true;
    logLocator->log(-999, recorded ? "A close was asked during the receipt: its record '" + ReceiptRecord::defaultPath() +
                                         (fileLoader_ && !fileFinished_ ? "' and its input file stay" : "' stays") +
                                         " for the next start"
                                   : std::string("A close was asked before the receipt's first frame: the bill "
                                                 "stays for the next start"));
    throw BillLeftToTheStart();
}

void TolmarModel::finishRegisteredReceipt(ReceiptRun& run, const EKasa::Receipt& receipt, int32_t newId,
                                          std::optional<int64_t> number) {
    if (!receipt.getEmail().empty()) {
        const EmailPicture picture = listEmailImages();
        if (email_ && email_->isConfigured() && !picture.recipient.empty())
            emailDocument(picture);
        else if (!picture.path.empty())
            moveEmailImageToFail(picture);
    }
    // Read back by the run, which decides whether it is this receipt: none when it held the bill as
    // registered and not read back, or a close left it to the next start.
    const std::optional<ReceiptRun::ReadBack> back = run.readBack(number, config_->saveToJournal);
    if (!back) return;
    // The entry goes before the sale is made final: a stop in between leaves the sale pending, and
    // the settling of its record writes the entry again (a second copy, never none).
    if (config_->saveToJournal && writeJournalEntry(back->entry)) run.markJournalled();
    if (!updateStoredSale(newId, back->info)) run.keepUnstoredSale(back->info);
    // An "info.txt" that cannot be written fails the bill only once its sale and journal hold the
    // receipt: the snapshot was replaced before the write failed.
    if (back->infoFileFailure) std::rethrow_exception(back->infoFileFailure);
    // A close asked meanwhile prints no copy: the receipt is registered and told all the same.
    if (config_->billCopy && !closeRequested()) repeatParagon();
    if (infoCallback_) infoCallback_(back->info);
}

void TolmarModel::leaveReceiptToTheStart(bool numberMoved) {
    billLeftAtClose_ = true;
    const std::string record = "its record '" + ReceiptRecord::defaultPath() + "' stays";
    // Until the module's number moves, only the next start's reads tell whether it registered it.
    logLocator->log(-999, numberMoved ? "The registered receipt is finished by the next start: " + record
                                      : "A close was asked after the receipt's closing was answered, before the "
                                        "module's number moved: " + record + " and the next start reads its outcome");
}

bool TolmarModel::writeJournalEntry(const std::string& entry) {
    dal::OutputFile out = files_.openOutputFile();
    if (out.isOpen()) out << entry;
    // Whole (one the disk refused was cut off again).
    return out.isOpen() && out.close();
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

// ----- what a receipt's run asks of the model (ReceiptHost) -----

void TolmarModel::endHeldBill() {
    if (fileLoader_) fileFinished_ = true;  // kept aside: never removed nor run again here
    throw BillHeld();
}

std::string TolmarModel::billFile() const { return fileLoader_ ? fileLoader_->path() : std::string(); }

void TolmarModel::setBillFileAside(const std::string& path) {
    // Only the bill's own file as its loader read it (its folder may be away for a moment).
    if (fileLoader_ && !fileFinished_ && fileLoader_->path() == path)
        undeletable_.remember(path, fileLoader_->identity(), fileLoader_->folder());
}

Lang::Text TolmarModel::billOrigin() {
    std::optional<int64_t> cents;
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    if (bill_ && bill_->receipt) cents = toCents(saleAmount(*bill_->receipt));
    return {windowBill_ ? "billFromWindow" : "billOverTcp",
            windowBill_ ? "This bill was made in a window of the program; its amount is %1."
                        : "This bill came over TCP; its amount is %1.",
            {cents ? centsText(*cents) : std::string("?")},
            {1}};
}

FullInfo TolmarModel::readBackReceipt(int64_t recorded, std::optional<int64_t>* registeredRead,
                                      std::exception_ptr& infoFileFailure) {
    try {
        return refresh(true, false, recorded, registeredRead);
    } catch (const FmException& error) {
        if (error.code() != kInfoFileFailed) throw;
        infoFileFailure = std::current_exception();
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        return info_;
    }
}

bool TolmarModel::tellState(int16_t code, bool keepingReceipt) {
    try {
        if (keepingReceipt)
            setStateKeepingReceipt(code);
        else
            setState(code);
        return true;
    } catch (const FmException& error) {
        logLocator->log(error.code(), error.what());
        return false;
    }
}

int64_t TolmarModel::moduleLastNumber() {
    return deviceOperation([this] { return adapter_->lastReceiptNumber(); });
}

}  // namespace tolmar::pn8100::bll
