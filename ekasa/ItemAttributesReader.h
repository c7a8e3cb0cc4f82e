#pragma once

#include <cstdint>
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

    /// The item read (not yet finished).
    const ReceiptItem& item() const { return item_; }

    void read();
    void readAttribute(char letter);
    void readSequence(const std::string& code);
    void finish();

private:
    std::stringstream stream_;
    ReceiptItem item_;
    /// Set by each item sequence: a price that is not yet negative is negated by finish.
    bool negate_ = false;
    /// How often each of "DJMQRSV" was given.
    uint8_t counts_[7] = {0, 0, 0, 0, 0, 0, 0};
};

}  // namespace EKasa
