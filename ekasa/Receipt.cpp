/*
 * Collects the items, text lines and payments of one receipt, enforces the size limits and hands
 * the result over as a new object. Entries before the total go into the item list, later ones into
 * the closing lines, and afterTotal_ is the switch between them. For the types that sum their
 * items the amount is recomputed through ReceiptTotals at each request, so asking for it can
 * throw. finish comes last, because it moves the contents out.
 */
#include "ekasa/Receipt.h"

#include <cmath>

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/ReceiptTotals.h"

namespace EKasa {

namespace {

bool sumsItems(int32_t type) {
    return type == ReceiptType::sale || type == ReceiptType::invalidDocument || type == ReceiptType::paragonSale;
}

}  // namespace

Receipt::Receipt() {
    reset();
}

Receipt::Receipt(Receipt&& other) noexcept
    : tenderSums(std::move(other.tenderSums)),
      invoiceReversal(other.invoiceReversal),
      closingLines(std::move(other.closingLines)),
      type_(other.type_),
      customerIdType_(other.customerIdType_),
      paragonDate_(std::move(other.paragonDate_)),
      creationTime_(std::move(other.creationTime_)),
      invoiceNumber_(std::move(other.invoiceNumber_)),
      customerId_(std::move(other.customerId_)),
      email_(std::move(other.email_)),
      paragonNumber_(other.paragonNumber_),
      amount_(other.amount_),
      items_(std::move(other.items_)) {
    // Moved-from containers have unspecified contents, and reset does not touch these two, so they
    // are emptied separately.
    other.tenderSums.clear();
    other.closingLines.clear();
    other.reset();
}

void Receipt::reset() {
    type_ = 0;
    customerIdType_ = 4;
    paragonDate_.clear();
    creationTime_.clear();
    invoiceNumber_.clear();
    customerId_.clear();
    email_.clear();
    paragonNumber_ = 0;
    amount_ = 0;
    invoiceReversal = false;
    items_.clear();
}

double Receipt::getAmount() const {
    if (sumsItems(type_))
        return ReceiptTotals(items_).total;
    return amount_;
}

double Receipt::getAmountDifference() const {
    if (sumsItems(type_))
        return std::fabs(amount_ - ReceiptTotals(items_).total);
    return 0;
}

void Receipt::addItem(const ReceiptItem& item) {
    addItem(ReceiptItem(item));
}

void Receipt::addItem(ReceiptItem&& item) {
    // The item is moved before the limits are checked, so after a refusal the caller's item has
    // already given up its contents.
    addItem(std::make_unique<ReceiptItem>(std::move(item)));
}

void Receipt::addItem(std::unique_ptr<ReceiptItem> item) {
    // Free text lines in the list count here too, although addLine adds them without this limit.
    // The list can therefore already be longer than 500.
    if (items_.size() >= 500)
        throw FmException(-507, "Maximálny počet položiek nesmie presahovať 500");
    checkRoom();
    items_.emplace_back(std::move(item));
}

void Receipt::checkRoom() const {
    if (items_.size() + closingLines.size() >= maxEntries)
        throw FmException(-507, "Maximálny počet položiek a riadkov nesmie presahovať " + decimalText(maxEntries));
}

void Receipt::setCustomerId(const std::string& id) {
    if (!isIdentifierText(id))
        throw FmException(-507, "CustomerId is not valid");
    customerId_ = id;
}

void Receipt::addLine(std::string text, uint8_t tag) {
    // In the item list an entry with an empty line stands for an item, so an empty text must not
    // be stored there. After the total it is kept as a blank line.
    if (!afterTotal_ && text.empty())
        return;
    checkRoom();
    if (afterTotal_)
        closingLines.emplace_back(std::move(text), tag);
    else
        items_.emplace_back(std::move(text));
}

void Receipt::addPayment(uint8_t tender, double amount) {
    checkRoom();  // before the flag is raised, so that a refusal leaves it as it was
    const bool afterTotal = afterTotal_;
    // Raised for the moment so that addLine files the payment under the closing lines even when it
    // comes before the total. Payments of 5.00 and 3.00 with tender 1 give two lines ("1", 1) and
    // a sum of 8.00.
    afterTotal_ = true;
    addLine(std::to_string(tender), 1);
    afterTotal_ = afterTotal;
    tenderSums[tender] += amount;
}

std::unique_ptr<Receipt> Receipt::finish() {
    // The rule checks run before the first change, so a receipt refused by them is left as it was.
    if (items_.empty() && sumsItems(type_))
        throw FmException(-116, "Bloček musí obsahovať aspoň jednu položku");
    if ((type_ == ReceiptType::invoicePayment || type_ == ReceiptType::paragonInvoicePayment) && !invoiceKind_)
        throw FmException(-505, "Faktúra neobsahuje sekvenciu ktorá špecifikuje typ faktúry");
    if (paragonDate_.empty())
        paragonDate_ = creationTime_;
    if (tenderSums.empty())
        tenderSums[1] = getAmount();  // tender 1 is cash for the device adapter
    return std::make_unique<Receipt>(std::move(*this));
}

}  // namespace EKasa
