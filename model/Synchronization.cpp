// The model's side of the sales database: a fiscal bill stored as a pending sale, the fiscal
// module's data written into it, and the pending sales made final with the receipt ids the
// module holds.

#include <cmath>
#include <stdexcept>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "common/UserInterface.h"
#include "common/Money.h"
#include "db/SQLite3Error.h"
#include "db/SummaryService.h"
#include "ekasa/Receipt.h"
#include "model/DeviceOperation.h"
#include "model/SalesDatabase.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

namespace {

const char* const kWriteFailed = "Zapis predaja do db zlyhal\n";

// Detail code of the PPEKK that means no invalid document is pending.
constexpr int32_t kNothingToCorrect = 46;

// Receipt state answered while the module cannot take the request: says nothing of the sale.
constexpr int32_t kInvalidState = 52;

// Result codes of a stored sale: stored with no frame of its receipt sent yet (the receipt's record
// is not written), and stored, its receipt possibly sent.
constexpr int kUnsentSale = -998;
constexpr int kPendingSale = -999;

}  // namespace

int32_t TolmarModel::ppekDetailCode() {
    return adapter_->getVarWrapper().get<int>("B51", 1);
}

double TolmarModel::saleAmount(const EKasa::Receipt& receipt) {
    const double amount = receipt.getAmount();
    return receipt.invoiceReversal || receipt.getType() == EKasa::ReceiptType::withdrawal ? -std::fabs(amount)
                                                                                          : amount;
}

SaleRecord TolmarModel::makeSaleRecord() {
    const EKasa::Receipt& receipt = *bill_->receipt;
    SaleRecord record;
    const std::string& code = bill_->command().codeText();
    record.type = code.empty() ? '\0' : code.back();
    record.amount = saleAmount(receipt);
    record.isParagon = receipt.getParagonNumber() != 0;
    const std::array<uint16_t, 5> rates = config_->getDphRates();
    record.items.reserve(receipt.getItems().size());
    for (const EKasa::ItemEntry& entry : receipt.getItems()) {
        if (!entry.line().empty()) continue;  // a text line, nothing sold
        const EKasa::ReceiptItem& item = entry.item();
        SaleItem sale;
        sale.setEscSeq(item.getSequence());
        sale.amount = item.getPrice().value;
        // the reader gives indexes 0 to 4 only
        sale.vat = adapter_->isVatPayer() ? static_cast<int16_t>(rates.at(static_cast<std::size_t>(item.getVatRateIndex()))) : 0;
        sale.name = item.getName();
        sale.mj = item.unit;
        sale.quantity = item.quantity.value;
        record.items.push_back(std::move(sale));
    }
    for (const auto& [tender, amount] : receipt.tenderSums) record.tenders.push_back({tender, amount});
    return record;
}

int32_t TolmarModel::storeSale() {
    if (config_->getTestMode()) return 0;
    const SaleRecord record = makeSaleRecord();
    const std::string chduId = getFmInfo().serialNumber;
    const bool noChduId = isNullText(chduId);
    if (noChduId) logLocator->log(-1006, "Nepodarilo sa vyčítať fm info pri zápise do db");
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) {
        logLocator->log(-999, "Nepodarilo sa inicializovať databázu");
        return kUnstoredSale;
    }
    try {
        const int32_t id = database->insertSale(noChduId ? nullptr : chduId.c_str(), record, kUnsentSale);
        unstoredSaleShown_ = false;
        return id;
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error, kWriteFailed);
        return kUnstoredSale;
    }
}

void TolmarModel::reportUnstoredSale(const FullInfo& info) {
    const auto unstored = Lang::Text{"unstoredSale",
                                     "The registered receipt %1 (uid %2) is not stored in the sales database "
                                     "'Sales/sales.db': it cannot be opened or refused the sale (the error log says "
                                     "why).",
                                     {info.receiptNumber, info.receiptId}};
    // Named each time; a box per receipt would stop the till at every sale.
    tellUser(-999, {unstored}, false);
    if (unstoredSaleShown_.exchange(true)) return;
    const auto goesOn = Lang::Text{"unstoredSaleGoesOn",
                                   "Receipts go on being registered, and each one not stored is named in the error "
                                   "log. The database is opened again before each fiscal receipt: once it opens and "
                                   "takes sales, the next receipt is stored. This box comes again only after the "
                                   "database has worked again.",
                                   {}};
    uiLocator->error(std::make_exception_ptr(FmException(-999, {unstored, salesDatabaseFix(), goesOn})));
}

void TolmarModel::salesDatabaseFailed(const std::shared_ptr<SummaryService>& database, const std::exception& error,
                                      const char* before) {
    logLocator->log(-999, before + std::string(error.what()));
    const auto* failure = dynamic_cast<const SQLite3Error*>(&error);
    if (!failure || !failure->isFileFault()) return;
    {
        std::lock_guard<std::mutex> lock(salesMutex_);
        if (salesDatabase_ != database) return;  // closed already, or another one opened since
        salesDatabase_.reset();
    }
    logLocator->log(-999, "The sales database is closed; it is opened again before the next fiscal receipt");
}

bool TolmarModel::markSaleSent(int32_t id) {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (id < 1 || !database) return true;
    try {
        return database->changeErrCode(id, kUnsentSale, kPendingSale);
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error, kWriteFailed);
        return false;
    }
}

void TolmarModel::deleteUnsentSales() {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return;
    try {
        database->deleteSalesWithErrCode(kUnsentSale);
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
    }
}

bool TolmarModel::updateStoredSale(int32_t id, const FullInfo& info) {
    if (id == kUnstoredSale && info.stateCode == 1) reportUnstoredSale(info);
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (id < 1 || !database) return true;
    SaleUpdate update;
    update.id = id;
    update.uid = info.receiptId;
    update.uniqueNumber = info.receiptNumber;
    update.okp = info.okp;
    update.transactionId = info.receiptExtra;
    update.errCode = info.stateCode;
    try {
        const std::optional<StoredSale> stored = database->readSale(id);
        if (!stored) return true;
        // The stored amount stays, sign included (withdrawals, deposits and invoice reversals
        // carry none in the snapshot); the rounding of a registered receipt goes on top, as the
        // synchronisation adds it to a sale it makes final.
        update.rnd = info.stateCode == 1 ? info.roundingPlus + info.roundingMinus : 0.0;
        update.amount = roundMoney(stored->amount + update.rnd);
        database->updateSale(update);
    } catch (const UniqueUidError& error) {
        // Another sale's receipt: this sale stays as stored.
        logLocator->log(-999, "UID already exists: " + std::string(error.what()));
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error, kWriteFailed);
        return false;
    }
    return true;
}

bool TolmarModel::saleUidHeldByAnother(int32_t id, const FullInfo& info) {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (id < 1 || !database) return false;
    try {
        // An offline receipt has no uid: its OKP tells it from another sale's.
        if (info.receiptId == "OFFLINE") return !isNullText(info.okp) && database->okpHeldByAnother(id, info.okp);
        return database->uidHeldByAnother(id, info.receiptId);
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
        return false;
    }
}

bool TolmarModel::deleteSale(int32_t id) {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return true;
    try {
        database->deleteSale(id);
        return true;
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
        return false;
    }
}

std::optional<TolmarModel::SaleRow> TolmarModel::saleRow(int32_t id) {
    openMissingSalesDatabase();
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return std::nullopt;
    try {
        const std::optional<StoredSale> stored = database->readSale(id);
        if (!stored) return SaleRow::missing;
        return stored->errCode == 1 ? SaleRow::final : SaleRow::pending;
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
        return std::nullopt;
    }
}

int32_t TolmarModel::lastSaleId() {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return 0;
    try {
        return database->lastUnconfirmedSaleId();
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
        return 0;
    }
}

std::string TolmarModel::readSaleOkp(int32_t id) {
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return std::string();
    try {
        return database->readOkp(id);
    } catch (const std::exception& error) {
        salesDatabaseFailed(database, error);
        return std::string();
    }
}

bool TolmarModel::tryCorrectReceipt() {
    try {
        opravaDokladu("");
        return false;
    } catch (const Qorv::InvalidResponseError&) {
        return ppekDetailCode() != kNothingToCorrect;
    }
}

bool TolmarModel::correctAtStart() {
    // A record from before the start is the settling's: nothing is sent for it before.
    if (receiptHeld()) return false;
    // Said in words: the refusal that means nothing was pending is no failure.
    const struct QuietRefusal {
        bool before = quietDeviceErrors;
        QuietRefusal() { quietDeviceErrors = true; }
        ~QuietRefusal() {
            quietDeviceErrors = before;
            loggedDeviceError = nullptr;
        }
    } quiet;
    try {
        opravaDokladu("");
    } catch (const Qorv::InvalidResponseError& error) {
        const auto* detail = dynamic_cast<const Qorv::PPEKSpecificError*>(&error);
        if ((detail ? detail->ppekCode() : ppekDetailCode()) == kNothingToCorrect) {
            logLocator->log(-999, "The start's document correction found nothing to correct: the fiscal module "
                                  "holds no invalid document");
            return false;
        }
        logLocator->log(static_cast<int16_t>(error.code()),
                        std::string("The start's document correction was refused: ") + error.what());
        return true;
    }
    logLocator->log(-999, "The start's document correction corrected an invalid document the fiscal module held");
    return false;
}

void TolmarModel::synchronizeDatabase() {
    if (tryCorrectReceipt())
        throw std::runtime_error("Cant synchronize DB while there are invalid receipts pending in qorv system");
    const std::shared_ptr<SummaryService> database = salesDatabase();
    if (!database) return;
    for (const StoredSale& row : database->salesSinceLastSummary()) {
        try {
            if (!adapter_->isOpen()) adapter_->openFM();
            std::string number = row.uniqueNumber;
            const std::string uid = adapter_->getParagonIDs(number);
            if (!adapter_->isOpen()) adapter_->openFM();
            const double rounding = adapter_->readVar212();
            if (uid.empty() || uid == "OFFLINE") continue;
            SaleUpdate update;
            update.id = row.id;
            update.uid = uid;
            update.uniqueNumber = row.uniqueNumber;
            update.transactionId = row.transactionId;
            update.errCode = 1;
            update.rnd = rounding;
            update.amount = row.amount + rounding;
            database->updateSale(update);
        } catch (const UniqueUidError& error) {
            deleteSale(row.id);
            logLocator->log(-999, "uid already exists: " + std::string(error.what()));
        } catch (const Qorv::TcpError&) {
            throw;  // a lost link says nothing of this receipt
        } catch (const Qorv::InvalidResponseError& error) {
            // A state of the module says nothing of this receipt either: the sale stays pending.
            if (error.code() != kInvalidState) deleteSale(row.id);
            logLocator->log(static_cast<int16_t>(error.code()),
                            "Error occured on database synchroniaztion: " + std::string(error.what()));
        }
    }
}

}  // namespace tolmar::pn8100::bll
