/*
 * Checks and completes single receipt items and implements the list entry that holds either an
 * item or a line of text. Setters test the new value before storing it, so a refused value leaves
 * the old one in place. finish applies the last rule that needs several fields together.
 */
#include "ekasa/ReceiptItem.h"

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/XmlValidator.h"

namespace EKasa {

bool isIdentifierText(const std::string& text) {
    return !text.empty() && text.size() <= 50 && isInCharRanges(text, "0-9a-zA-Z");
}

ReceiptItem::ReceiptItem() {
    // Amounts of a new item have no text yet.
    quantity.text.clear();
    price_.text.clear();
    unitPrice_.text.clear();
}

FormattedAmount ReceiptItem::getPrice() const {
    // A price of 0 counts as not given: unit price 1.50 and quantity 2 then give 3.00. A price
    // other than 0 is returned with the text it was read with.
    if (price_.value != 0)
        return price_;
    // + 0.0: a negative unit price times no quantity is a price of 0, not "-0.00".
    return FormattedAmount(unitPrice_.value * quantity.value + 0.0);
}

void ReceiptItem::setName(std::string name) {
    if (!XmlValidator::validate("String1To255", name))
        throw FmException(-507, "Item name is not valid");
    name_ = std::move(name);
}

void ReceiptItem::setSellerId(const std::string& id) {
    if (!isIdentifierText(id))
        throw FmException(-507, "Seller Id is not valid");
    sellerId = id;
}

void ReceiptItem::setVoucherNumber(const std::string& number) {
    if (number.empty() || number.size() > 50)
        throw FmException(-507, "Voucher number is not valid");
    if (type != ItemType::none && type != ItemType::voucher)
        throw FmException(-131, "Invalid voucher item type");
    voucherNumber = number;
}

void ReceiptItem::finishHere() {
    if ((type == ItemType::returnedGoods || type == ItemType::corrected) && referenceReceiptId_.empty())
        throw FmException(-117, "Opravná a Vrátená položka musí obsahovať ReferenceReceiptId");
    // This flag matters only while an item is being read, so a finished item does not carry it.
    priceSet_ = false;
}

ReceiptItem ReceiptItem::finish() const& {
    return ReceiptItem(*this).finish();
}

ReceiptItem ReceiptItem::finish() && {
    // The check runs before the move, so an item that is refused keeps its fields.
    finishHere();
    return std::move(*this);
}

ItemEntry::ItemEntry(const ItemEntry& other)
    : item_(other.item_ ? std::make_unique<ReceiptItem>(*other.item_) : nullptr), line_(other.line_) {}

ItemEntry& ItemEntry::operator=(const ItemEntry& other) {
    if (this != &other)
        *this = ItemEntry(other);
    return *this;
}

const ReceiptItem& ItemEntry::emptyItem() {
    // The empty item has type 0, which needs no reference receipt ID, so finish cannot refuse it.
    static const ReceiptItem empty = ReceiptItem().finish();
    return empty;
}

}  // namespace EKasa
