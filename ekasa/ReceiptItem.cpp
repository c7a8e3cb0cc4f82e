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
    if (price_.value != 0)
        return price_;
    // + 0.0: a negative unit price times no quantity is a price of 0, not "-0.00".
    return FormattedAmount(unitPrice_.value * quantity.value + 0.0);
}

void ReceiptItem::setName(const std::string& name) {
    if (!XmlValidator::validate("String1To255", name))
        throw FmException(-507, "Item name is not valid");
    name_ = name;
}

void ReceiptItem::setSellerId(const std::string& id) {
    if (!isIdentifierText(id))
        throw FmException(-507, "Seller Id is not valid");
    sellerId = id;
}

void ReceiptItem::setVoucherNumber(const std::string& number) {
    if (number.empty() || number.size() > 50)
        throw FmException(-507, "Voucher number is not valid");
    if (type != 0 && type != 7)
        throw FmException(-131, "Invalid voucher item type");
    voucherNumber = number;
}

ReceiptItem ReceiptItem::finish() const {
    if ((type == 3 || type == 4) && referenceReceiptId_.empty())
        throw FmException(-117, "Opravná a Vrátená položka musí obsahovať ReferenceReceiptId");
    ReceiptItem done(*this);
    done.priceSet_ = false;
    return done;
}

}  // namespace EKasa
