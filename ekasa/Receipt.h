#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ekasa/ReceiptItem.h"

namespace EKasa {

class EscAttributesLoader;

/// Receipt types (Receipt::getType); the eKasa codes are in receiptTypeCodes.
namespace ReceiptType {
constexpr int32_t sale = 0;                   ///< "PD", a cash receipt
constexpr int32_t invoicePayment = 1;         ///< "UF"
constexpr int32_t invalidDocument = 2;        ///< "ND"
constexpr int32_t withdrawal = 3;             ///< "VY", from the cash drawer
constexpr int32_t deposit = 4;                ///< "VK", into the cash drawer
constexpr int32_t paragonSale = 5;            ///< a sale written by hand while the register was down
constexpr int32_t paragonInvoicePayment = 6;  ///< an invoice payment registered as a paragon
}  // namespace ReceiptType

/// One fiscal receipt as eKasa needs it, made by the receipt attribute reader from a bill text.
/// Used by one thread at a time; no lock.
class Receipt {
public:
    using ClosingLine = std::pair<std::string, uint8_t>;

    /// Items and lines together (item list and closing lines) that a receipt may hold: no printer
    /// prints more usefully, and each one costs memory.
    static constexpr std::size_t maxEntries = 10000;

    Receipt();
    /// Takes over every field but the build flags; `other` is left emptied.
    Receipt(Receipt&& other) noexcept;
    Receipt(const Receipt&) = delete;
    Receipt& operator=(const Receipt&) = delete;
    Receipt& operator=(Receipt&&) = delete;

    /// Type 0, customer-ID type 4, empty texts and item list, paragon number and amount 0.
    void reset();

    int32_t getType() const { return type_; }
    void setType(int32_t type) { type_ = type; }
    bool isParagon() const { return type_ == ReceiptType::paragonSale || type_ == ReceiptType::paragonInvoicePayment; }

    int32_t getParagonNumber() const { return paragonNumber_; }
    /// 0 "ICO", 1 "DIC", 2 "IC_DPH", 3 "INE", 4 none.
    int32_t getCustomerIdType() const { return customerIdType_; }
    std::string getParagonDate() const { return paragonDate_; }
    std::string getCreationTime() const { return creationTime_; }
    std::string getInvoiceNumber() const { return invoiceNumber_; }
    std::string getCustomerId() const { return customerId_; }
    std::string getEmail() const { return email_; }
    const ItemList& getItems() const { return items_; }

    /// Replaces the stated amount (the amount of the bill's total command).
    void setAmount(double amount) { amount_ = amount; }
    /// The item total for types 0, 2 and 5, the stated amount otherwise. FmException -512 when
    /// an exchange voucher leaves the total below 0.
    double getAmount() const;
    /// |stated amount - item total| for types 0, 2 and 5, otherwise 0.
    double getAmountDifference() const;

    /// Appends a copy of the item; FmException -507 when 500 entries are there already, or when
    /// the receipt holds maxEntries items and lines.
    void addItem(const ReceiptItem& item);
    void addItem(ReceiptItem&& item);
    /// 1 to 50 characters of "0-9a-zA-Z"; FmException -507 "CustomerId is not valid" otherwise.
    void setCustomerId(const std::string& id);
    /// A finished line of the bill: a closing line after the total (tag 0 text, 1 payment),
    /// before it a free text entry of the item list (an empty text adds nothing). FmException
    /// -507 when the receipt holds maxEntries items and lines.
    void addLine(std::string text, uint8_t tag);
    /// A payment line: a closing line with the tender number, and the amount added to its sum.
    void addPayment(uint8_t tender, double amount);

    /// Applies the receipt rules (-116, -505, -512) and moves the fields into a new receipt.
    std::unique_ptr<Receipt> finish();

    // Read directly by the device adapter and the business model.
    /// Sum of the payment lines per tender (0 to 9), visited in ascending tender number.
    std::map<uint8_t, double> tenderSums;
    /// Invoice payment: true for the reversal of an invoice, false for its payment.
    bool invoiceReversal = false;
    /// The lines after the total in their order: (text, 0) or (tender number, 1).
    std::vector<ClosingLine> closingLines;

private:
    friend class EscAttributesLoader;

    /// FmException -507 when no entry fits any more.
    void checkRoom() const;
    /// addItem of an item that the reader made in place.
    void addItem(std::unique_ptr<ReceiptItem> item);

    int32_t type_ = 0;
    int32_t customerIdType_ = 4;
    std::string paragonDate_;
    std::string creationTime_;
    std::string invoiceNumber_;
    std::string customerId_;
    std::string email_;
    int32_t paragonNumber_ = 0;
    double amount_ = 0;
    ItemList items_;

    // Build flags: only while the text is read.
    bool paragonFlag_ = false;
    bool afterTotal_ = false;
    bool invoiceKind_ = false;
};

}  // namespace EKasa
