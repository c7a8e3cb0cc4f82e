// The status snapshot: refreshed from the fiscal module and the bill in hand, mirrored into
// "info.txt".

#include <charconv>
#include <cstdio>

#include "adapter/Wrapper.h"
#include "common/Log.h"
#include "ekasa/ReceiptTotals.h"
#include "model/DeviceOperation.h"
#include "model/TolmarModel.h"

namespace tolmar::pn8100::bll {

namespace {

// An input file that cannot be deleted.
constexpr int16_t kUndeletableInputCode = -1104;

// The number at the start of the rounding text, read as a float is; nullopt when the text does
// not begin with one or it lies beyond the float range.
std::optional<float> roundingValue(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    // std::from_chars takes a minus but no leading plus, so one plus is stepped over: "+0.02" is
    // read as 0.02. In "+-0.02" the plus is left standing, so the read fails and gives nullopt
    // instead of a negative number.
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
    float value = 0;
    auto result = std::from_chars(text.data() + i, text.data() + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc()) return std::nullopt;
    return value;
}

struct ReceiptKind {
    const char* name;
    // Where the amounts come from: summed from the receipt's items, taken from the amount the
    // receipt states, or left at the snapshot's defaults.
    enum { ItemTotals, StatedAmount, None } amounts;
};

ReceiptKind receiptKind(int type) {
    switch (type) {
    case 0: return {"PD", ReceiptKind::ItemTotals};
    case 1: return {"UF", ReceiptKind::StatedAmount};
    case 2: return {"OD", ReceiptKind::ItemTotals};
    case 3: return {"VY", ReceiptKind::None};
    case 4: return {"VK", ReceiptKind::None};
    case 5: return {"PPD", ReceiptKind::ItemTotals};
    case 6: return {"PUF", ReceiptKind::StatedAmount};
    default: return {"NONE", ReceiptKind::None};
    }
}

// The last-receipt part of a fresh snapshot from B41 (t) and the bill in hand (none: no amounts).
void takeLastReceipt(FullInfo& info, const std::array<std::string, 7>& t, const dal::Bill* bill) {
    // A location bill returns before anything of t is read. refresh relies on this when it goes on
    // with seven empty strings after a failed read.
    if (bill && bill->isLocation()) {
        info.receiptId = "GPS";
        info.receiptNumber = "00000000000";
        return;
    }
    info.receiptId = !isNullText(t[1]) ? t[1] : isNullText(t[4]) ? "NONE" : "OFFLINE";
    info.okp = t[2];
    info.receiptNumber = t[0];
    info.receiptExtra = t[5];
    info.roundingText = t[6];
    const std::optional<float> rounding = roundingValue(t[6]);
    if (!rounding) logLocator->log(-999, "Rounding of the last receipt is no number: '" + t[6] + "'");
    // Text that is no number is logged and counts as 0; the rest of the receipt is still taken.
    const double value = rounding.value_or(0.0f);
    // The amount goes to one side and 0 to the other, and the minus side keeps its sign: "-0.02"
    // gives roundingPlus 0 and roundingMinus about -0.02.
    const bool minus = t[6].find('-') != std::string::npos;
    info.roundingPlus = minus ? 0 : value;
    info.roundingMinus = minus ? value : 0;
    if (!bill || !bill->receipt) return;
    const EKasa::Receipt& receipt = *bill->receipt;
    const ReceiptKind kind = receiptKind(receipt.getType());
    info.receiptKind = kind.name;
    if (kind.amounts == ReceiptKind::ItemTotals) {
        const EKasa::ReceiptTotals totals(receipt.getItems());
        // With basic base 10 and VAT 2, reduced base 5 and VAT 0.5, and 1 tax free, the gross
        // amounts are 12, 5.5 and 1 and the total is 18.5. Returnable packaging is shown in
        // voAmount and not added to the total here.
        info.grossRate1 = totals.basicVat + totals.basicBase;
        info.grossRate2 = totals.reducedVat + totals.reducedBase;
        info.grossRate3 = totals.taxFree;
        info.voAmount = totals.returnablePackaging;
        info.vatAmount1 = totals.basicVat;
        info.vatAmount2 = totals.reducedVat;
        info.totalAmount = totals.basicVat + totals.basicBase + totals.reducedVat + totals.reducedBase + totals.taxFree;
    } else if (kind.amounts == ReceiptKind::StatedAmount) {
        info.statedAmount = receipt.getAmount();
        info.totalAmount = receipt.getAmount();
    }
}

}  // namespace

std::string TolmarModel::readLastReceiptNumber() {
    return deviceOperation([this] { return adapter_->readE21(); });
}

FullInfo TolmarModel::refreshInfo(bool force) { return refresh(force, false); }

// While a snapshot is held, the caller gets the held one with only the link state renewed; info_
// itself stays as it was. The mutex is taken only after refresh has returned, because refresh
// locks it too and a std::mutex cannot be locked twice by one thread.
FullInfo TolmarModel::refreshShownInfo(bool force) {
    const FullInfo fresh = refresh(force, false);
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    if (!snapshotHeld_) return fresh;
    FullInfo shown = info_;
    shown.connectionState = fresh.connectionState;
    return shown;
}

// The bill's state is sampled under the mutex, the module is read without it, and the result is
// stored under it again. The new values gather in a local snapshot, so an exception from a device
// read leaves info_ as it was.
FullInfo TolmarModel::refresh(bool force, bool lastReceiptAlone, std::optional<int64_t> registeredAfter,
                              std::optional<int64_t>* registeredRead) {
    bool read;
    bool haveBill;
    bool location;
    const bool receiptReadBack = lastReceiptAlone || registeredAfter.has_value();
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        read = force || !info_.hasData();
        const bool billTaken = bill_ && !billHeld_;
        haveBill = lastReceiptAlone || billTaken;
        location = !lastReceiptAlone && billTaken && bill_->isLocation();
    }
    if (read) {
        FullInfo fresh;
        fresh.stateCode = 1;
        const std::string number = registeredAfter
                                        ? deviceOperation([this] { return adapter_->lastReceiptNumberText(); })
                                        : readLastReceiptNumber();
        const int64_t registered = receiptNumberOf(number);
        if (registeredAfter) {
            // The number is checked before the receipt's data is read. The caller's registeredRead
            // is set only once the check has passed, and so keeps the number even if reading the
            // data then fails.
            if (!isNextReceipt(*registeredAfter, registered))
                throw Qorv::ReadAgainError("The fiscal module's last receipt is " + number + ", not the one after " +
                                     std::to_string(*registeredAfter));
            if (registeredRead) *registeredRead = registered;
        }
        fresh.connectionState = 1;
        // The month number is the last five characters: "00000001234" gives "01234". A text of two
        // to four characters serves whole as both numbers, and a shorter one leaves both at their
        // defaults.
        if (number.size() >= 5) {
            fresh.monthNumber = number.substr(number.size() - 5);
            fresh.receiptNumber = number;
        } else if (number.size() >= 2) {
            fresh.monthNumber = number;
            fresh.receiptNumber = number;
        }
        std::array<std::string, 7> lastReceipt;
        if (haveBill) {
            try {
                lastReceipt = registeredAfter ? adapter_->readReceiptData(registered) : adapter_->readB41();
            } catch (const Qorv::Error& error) {
                logDeviceError(-999, error.what());
                // nothing of it is taken for a location bill, which the module has taken already
                if (!location) throw;
            }
        }
        // The mutex was free during the device reads, so bill_ and billHeld_ are tested again
        // below and not taken from haveBill alone.
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        if (lastReceiptAlone)
            takeLastReceipt(fresh, lastReceipt, nullptr);
        else if (haveBill && bill_ && !billHeld_)
            takeLastReceipt(fresh, lastReceipt, bill_.get());
        // A held snapshot is not replaced by an ordinary refresh: the file is written from the
        // held one while the caller gets the fresh values. Reading a receipt back ends the hold
        // instead.
        if (snapshotHeld_ && !receiptReadBack) {
            writeInfoFile();
            return fresh;
        }
        snapshotHeld_ = false;
        info_ = std::move(fresh);
    }
    std::lock_guard<std::mutex> lock(snapshotMutex_);
    writeInfoFile();
    return info_;
}

void TolmarModel::showReceiptWithoutUid(int64_t number) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%011lld", static_cast<long long>(number));
    // Stands in for a B41 answer, in the order takeLastReceipt reads: number first, an empty id
    // second, rounding last. For 1234 the number is "00000001234"; the padding to eleven digits
    // also ensures the five characters taken for the month number.
    const std::array<std::string, 7> lastReceipt{digits, "", "", "0", "0", "", "0.00"};
    FullInfo fresh;
    fresh.connectionState = 1;
    const std::string text = digits;
    fresh.monthNumber = text.substr(text.size() - 5);
    FullInfo copy;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        takeLastReceipt(fresh, lastReceipt, bill_.get());
        snapshotHeld_ = false;
        info_ = std::move(fresh);
        copy = info_;
        // A failed write of the file is only logged, so that the callback below still gets the
        // receipt.
        try {
            writeInfoFile();
        } catch (const FmException& error) {
            logLocator->log(error.code(), error.what());
        }
    }
    if (infoCallback_) infoCallback_(copy);
}

void TolmarModel::setState(int16_t code) {
    FullInfo copy;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        snapshotHeld_ = false;
        // Read before the reset on the next line, which would lose it.
        const int32_t link = info_.connectionState;
        info_ = FullInfo();
        info_.stateCode = code;
        // An input file that stays says nothing of the link to the module.
        if (code == kUndeletableInputCode) info_.connectionState = link;
        writeInfoFile();
        copy = info_;
    }
    // Called with a copy after the mutex is released, so a callback that asks for the snapshot
    // again does not lock up.
    if (infoCallback_) infoCallback_(copy);
}

// Unlike setState, this keeps the receipt's id and numbers and leaves a hold in force; amounts,
// rounding and the other fields return to their defaults.
void TolmarModel::setStateKeepingReceipt(int16_t code) {
    FullInfo copy;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        FullInfo kept;
        kept.stateCode = code;
        kept.connectionState = info_.connectionState;  // the module registered the receipt: it answers
        kept.receiptId = info_.receiptId;
        kept.receiptNumber = info_.receiptNumber;
        kept.monthNumber = info_.monthNumber;
        info_ = std::move(kept);
        writeInfoFile();
        copy = info_;
    }
    if (infoCallback_) infoCallback_(copy);
}

void TolmarModel::holdSnapshot() {
    FullInfo copy;
    {
        std::lock_guard<std::mutex> lock(snapshotMutex_);
        // Both flags are set before the early return, so the hold applies even when the link state
        // is unchanged and no callback is made.
        snapshotHeld_ = true;
        billHeld_ = true;
        // A hold is decided from the module's answers: the link stands.
        if (info_.connectionState == 1) return;
        info_.connectionState = 1;
        copy = info_;
    }
    if (infoCallback_) infoCallback_(copy);
}

// The caller must hold snapshotMutex_, since info_ is read here without locking.
void TolmarModel::writeInfoFile() { files_.writeInfoFile(info_.toText()); }

}  // namespace tolmar::pn8100::bll
