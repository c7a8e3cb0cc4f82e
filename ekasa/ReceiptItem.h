#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/FormattedAmount.h"

namespace EKasa {

class ItemAttributesReader;

/// One item of an eKasa receipt. A default-made item is the empty item that stands beside a
/// free text line. Item types: 1 "K", 2 "VO", 3 "V", 4 "O", 5 "Z", 6 "OZ", 7 "VP", 8 and 9.
class ReceiptItem {
public:
    ReceiptItem();

    const std::string& getName() const { return name_; }
    const std::string& getReferenceReceiptId() const { return referenceReceiptId_; }
    /// The four-character item-sequence code.
    const std::string& getSequence() const { return sequence_; }
    const FormattedAmount& getUnitPrice() const { return unitPrice_; }
    /// 0 and 3 the basic rate, 1 and 4 the reduced rate, 2 tax-free.
    int32_t getVatRateIndex() const { return vatRateIndex_; }

    /// The price, or unit price times quantity (two-decimal text) when the price is 0.
    FormattedAmount getPrice() const;

    /// Rule "String1To255"; FmException -507 "Item name is not valid" otherwise.
    void setName(const std::string& name);
    /// 1 to 50 characters of "0-9a-zA-Z"; FmException -507 "Seller Id is not valid" otherwise.
    void setSellerId(const std::string& sellerId);
    /// 1 to 50 bytes (-507 "Voucher number is not valid") on an item of type 0 or 7 (-131).
    void setVoucherNumber(const std::string& voucherNumber);

    /// The finished item; FmException -117 for a returned or corrected item without reference
    /// receipt ID.
    ReceiptItem finish() const;

    // Read directly by the device adapter and the business model.
    int32_t type = 0;
    /// 0 none, 1 "OOD", 2 "PDP", 3 "CK", 4 "PT", 5 "UD", 6 "ZPS".
    int32_t specialRegulation = 0;
    /// 0 none, 1 "DIC", 2 "IC_DPH".
    int32_t sellerIdType = 0;
    FormattedAmount quantity;
    std::string unit;
    std::string sellerId;
    std::string voucherNumber;

private:
    friend class ItemAttributesReader;

    int32_t vatRateIndex_ = 0;
    FormattedAmount price_;
    std::string name_;
    std::string referenceReceiptId_;
    FormattedAmount unitPrice_;
    std::string sequence_;
    /// Set while the item is read: a price or a unit price has been given.
    bool priceSet_ = false;
};

/// 1 to 50 characters of "0-9a-zA-Z": the form of a customer ID and of a seller ID.
bool isIdentifierText(const std::string& text);

/// An item entry: an item, or (line text not empty) a free text line with the empty item.
using ItemEntry = std::pair<ReceiptItem, std::string>;
using ItemList = std::vector<ItemEntry>;

}  // namespace EKasa
