#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "ekasa/Receipt.h"
#include "ekasa/StreamChars.h"

namespace EKasa {

/// A reader of one receipt text.
class AttributesLoader {
public:
    virtual ~AttributesLoader() = default;
    /// Reads the text into a finished receipt.
    virtual std::unique_ptr<Receipt> load() = 0;
    /// Clears the stream's error state and moves it back to the start of the text.
    virtual std::stringbuf* rewind() = 0;
};

/// Reads the receipt text of one fiscal bill (lines, escape commands, '^' attributes ending in
/// "^k") in one pass into a finished Receipt. One reader per bill, used by one thread.
class EscAttributesLoader : public AttributesLoader {
public:
    explicit EscAttributesLoader(const std::string& text);

    /// The finished receipt. Every failure is an FmException (InvalidDateException -506 when the
    /// clock lies before eKasa). After a call that read the text the stream stands failed at its
    /// end, so a further call fails with -1100 unless rewind came first.
    std::unique_ptr<Receipt> load() override;
    std::stringbuf* rewind() override;

private:
    void dispatchAttribute(char letter);
    void readPayment();
    void readTotal();
    void readParagon();
    void readInvoice();
    void readCustomer(char typeCharacter);
    void readEmail();
    void readItem();
    void skipPast(char end);

    std::unique_ptr<Receipt> receipt_;
    std::stringstream stream_;
    /// Reads the stream's text while load runs.
    TextChars chars_;
    /// The text of the item being read; its room serves every item.
    std::string itemText_;
    bool paragonSeen_ = false;
    bool totalSeen_ = false;
    bool customerSeen_ = false;
};

}  // namespace EKasa
