#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ekasa/ReceiptItem.h"
#include "ekasa/StreamChars.h"

namespace EKasa {

/// Reads the text of one item (item attributes, then ESC, a four-character sequence code, an
/// optional free text and the amount) into a ReceiptItem, completely, in its constructor.
/// Every failure is an FmException.
class ItemAttributesReader {
public:
    /// Reads `itemText`, which must outlive the reader.
    explicit ItemAttributesReader(std::string_view itemText);
    ItemAttributesReader(const ItemAttributesReader&) = delete;
    ItemAttributesReader& operator=(const ItemAttributesReader&) = delete;

    /// The item read (not yet finished).
    const ReceiptItem& item() const { return *item_; }
    /// The item finished (ReceiptItem::finish), handed over as it stands; the reader is done.
    std::unique_ptr<ReceiptItem> takeFinishedItem();

    void read();
    void readAttribute(char letter);
    void readSequence(const std::string& code);
    void finish();

private:
    /// Checks a price or unit price (range, not negative on a positive item), stores it in
    /// `field` of the item and raises the price flag.
    void storePrice(FormattedAmount& field, FormattedAmount amount);

    TextChars chars_;
    /// Made where the receipt keeps it, so that handing it over moves nothing.
    std::unique_ptr<ReceiptItem> item_;
    /// Set by each item sequence: a price that is not yet negative is negated by finish.
    bool negate_ = false;
    /// How often each of "DJMQRSV" was given.
    uint8_t counts_[7] = {0, 0, 0, 0, 0, 0, 0};
};

}  // namespace EKasa
