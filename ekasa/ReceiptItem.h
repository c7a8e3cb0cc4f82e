#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/FormattedAmount.h"

namespace EKasa {

class ItemAttributesReader;

/// Item types (ReceiptItem::type); the eKasa codes are in itemTypeCodes.
namespace ItemType {
constexpr int32_t none = 0;                 ///< the empty item of a free text line
constexpr int32_t positive = 1;             ///< "K"
constexpr int32_t returnablePackaging = 2;  ///< "VO"
constexpr int32_t returnedGoods = 3;        ///< "V"
constexpr int32_t corrected = 4;            ///< "O"
constexpr int32_t discount = 5;             ///< "Z"
constexpr int32_t advanceDeduction = 6;     ///< "OZ"
constexpr int32_t voucher = 7;              ///< "VP", an exchange voucher
constexpr int32_t uncoded8 = 8;             ///< no eKasa code ("3NNC", "6ANC")
constexpr int32_t uncoded9 = 9;             ///< no eKasa code ("8AON")
}  // namespace ItemType

/// One item of an eKasa receipt. A default-made item is the empty item.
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
    void setName(std::string name);
    /// 1 to 50 characters of "0-9a-zA-Z"; FmException -507 "Seller Id is not valid" otherwise.
    void setSellerId(const std::string& sellerId);
    /// 1 to 50 bytes (-507 "Voucher number is not valid") on an item of type 0 or 7 (-131).
    void setVoucherNumber(const std::string& voucherNumber);

    /// The finished item; FmException -117 for a returned or corrected item without reference
    /// receipt ID. An item that is not kept gives its fields to the finished one.
    ReceiptItem finish() const&;
    ReceiptItem finish() &&;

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

    /// finish's rules on this item itself.
    void finishHere();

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

/// An entry of a receipt's item list: an item, or (line text not empty) a free text line that
/// stands at that place among the items. A line keeps its text alone: its item is the one shared
/// empty item, so a bill of many short lines takes memory in proportion to its text.
class ItemEntry {
public:
    explicit ItemEntry(std::unique_ptr<ReceiptItem> item) : item_(std::move(item)) {}
    explicit ItemEntry(ReceiptItem&& item) : item_(std::make_unique<ReceiptItem>(std::move(item))) {}
    explicit ItemEntry(const ReceiptItem& item) : item_(std::make_unique<ReceiptItem>(item)) {}
    explicit ItemEntry(std::string line) : line_(std::move(line)) {}
    ItemEntry(const ItemEntry& other);
    ItemEntry& operator=(const ItemEntry& other);
    ItemEntry(ItemEntry&&) noexcept = default;
    ItemEntry& operator=(ItemEntry&&) noexcept = default;

    /// The item; the finished empty item for a free text line.
    const ReceiptItem& item() const { return item_ ? *item_ : emptyItem(); }
    /// The text of a free text line; empty for an item.
    const std::string& line() const { return line_; }

    /// Item and line, for `const auto& [item, line] = entry`.
    template <std::size_t index>
    const auto& get() const {
        if constexpr (index == 0)
            return item();
        else
            return line();
    }

private:
    static const ReceiptItem& emptyItem();

    std::unique_ptr<ReceiptItem> item_;  // none for a free text line
    std::string line_;
};

using ItemList = std::vector<ItemEntry>;

}  // namespace EKasa

template <>
struct std::tuple_size<EKasa::ItemEntry> : std::integral_constant<std::size_t, 2> {};
template <>
struct std::tuple_element<0, EKasa::ItemEntry> {
    using type = const EKasa::ReceiptItem;
};
template <>
struct std::tuple_element<1, EKasa::ItemEntry> {
    using type = const std::string;
};
