#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "ekasa/ReceiptItem.h"

namespace EKasa {

/// Reads the text of one item (item attributes, then ESC, a four-character sequence code, an
/// optional free text and the amount) into a ReceiptItem, completely, in its constructor.
/// Every failure is an FmException.
class ItemAttributesReader {
public:
    explicit ItemAttributesReader(const std::string& itemText);
    ItemAttributesReader(const ItemAttributesReader&) = delete;
    ItemAttributesReader& operator=(const ItemAttributesReader&) = delete;

    /// The item read (not yet finished).
    const ReceiptItem& item() const { return item_; }

    void read();
    void readAttribute(char letter);
    void readSequence(const std::string& code);
    void finish();

private:
    // Gives the stream back to this thread's spares: setting up a new stream costs more than
    // reading a whole item, and a bill has up to 500 of them.
    struct StreamReturn {
        void operator()(std::stringstream* stream) const;
    };

    /// Checks a price or unit price (range, not negative on a positive item), stores it in
    /// `field` of the item and raises the price flag.
    void storePrice(FormattedAmount& field, FormattedAmount amount);

    std::unique_ptr<std::stringstream, StreamReturn> streamOwner_;
    std::stringstream& stream_;
    ReceiptItem item_;
    /// Set by each item sequence: a price that is not yet negative is negated by finish.
    bool negate_ = false;
    /// How often each of "DJMQRSV" was given.
    uint8_t counts_[7] = {0, 0, 0, 0, 0, 0, 0};
};

}  // namespace EKasa
