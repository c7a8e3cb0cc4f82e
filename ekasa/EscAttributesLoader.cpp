/*
 * Turns a receipt text with '^' attributes and ESC commands into a Receipt. load() walks the text
 * once: ordinary characters collect in a line buffer, '^' with a known letter goes to
 * dispatchAttribute(), ESC with a known letter sets the type, a payment, the total or the invoice
 * kind, and CR LF closes a line. The readers share the cursor chars_ and the object receipt_, so
 * each has to leave the cursor where the next one should begin.
 */
#include "ekasa/EscAttributesLoader.h"

#include <cmath>
#include <string_view>

#include "common/FmException.h"
#include "common/Utilities.h"
#include "ekasa/ItemAttributesReader.h"
#include "ekasa/Scanners.h"
#include "ekasa/StreamChars.h"
#include "ekasa/TimeText.h"

namespace EKasa {

namespace {

constexpr int eof = StreamChars::eof;

// ESC 'n' marks a text that is not read; the rest are the escape letters acted on.
constexpr std::string_view escapeCommands = "\033nFkP09bBNVvl";
constexpr std::string_view notReadMark = escapeCommands.substr(0, 2);
constexpr std::string_view escapeLetters = escapeCommands.substr(2);
constexpr std::string_view attributeLetters = "DIJMPQcet";

bool isOneOf(int c, std::string_view set) {
    // The end mark is tested first, because narrowing it to char could turn it into an ordinary
    // character value.
    return c != eof && set.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

EscAttributesLoader::EscAttributesLoader(const std::string& text)
    : stream_(text, std::ios::in | std::ios::out) {}

std::stringbuf* EscAttributesLoader::rewind() {
    // load() leaves the fail bit set, and seekg() does nothing on a failed stream, so clear() has
    // to come first.
    stream_.clear();
    stream_.seekg(0);
    return stream_.rdbuf();
}

std::unique_ptr<Receipt> EscAttributesLoader::load() {
    paragonSeen_ = totalSeen_ = customerSeen_ = false;
    receipt_ = std::make_unique<Receipt>();
    if (stream_.fail())
        throw FmException(-1100, "vstupný súbor neexisuje");

    const std::string_view text = stream_.rdbuf()->view();
    // One ESC 'n' anywhere in the text skips the whole reading, the check for a total included;
    // the fresh receipt then goes straight to finish().
    if (text.find(notReadMark) == std::string_view::npos) {
        // The text is read straight from the stream's buffer.
        chars_ = TextChars(text);
        std::string line;
        while (!chars_.atEnd()) {
            // Ordinary text goes into the line buffer as a run; '^', ESC and CR are looked at.
            const int c = chars_.takeUntil(line, '^', escapeChar, '\r');
            if (c == eof)
                break;
            // Looked at without being taken: if the pair is not a known command, the last branch
            // keeps the '^' or ESC as ordinary text and the next round reads on from here.
            const int next = chars_.peek();
            if (c == '^' && isOneOf(next, attributeLetters)) {
                chars_.get();
                dispatchAttribute(static_cast<char>(next));
                line.clear();
            } else if (c == escapeChar && isOneOf(next, escapeLetters)) {
                line.clear();
                chars_.get();
                const int type = receipt_->type_;
                // The two paragon types are final. With paragonFlag_ set, ESC 'b' gives
                // paragonSale and a later ESC 'v' changes nothing; a plain sale would become a
                // withdrawal.
                const bool typeFixed = type == ReceiptType::paragonSale || type == ReceiptType::paragonInvoicePayment;
                switch (next) {
                    case 'b':
                        if (!typeFixed)
                            receipt_->type_ = receipt_->paragonFlag_ ? ReceiptType::paragonSale : ReceiptType::sale;
                        break;
                    case 'B':
                        if (!typeFixed)
                            receipt_->type_ = receipt_->paragonFlag_ ? ReceiptType::paragonInvoicePayment
                                                                     : ReceiptType::invoicePayment;
                        break;
                    case 'N':
                        if (!typeFixed)
                            receipt_->type_ = ReceiptType::invalidDocument;
                        break;
                    case 'v':
                        if (!typeFixed)
                            receipt_->type_ = ReceiptType::withdrawal;
                        break;
                    case 'V':
                        if (!typeFixed)
                            receipt_->type_ = ReceiptType::deposit;
                        break;
                    case 'P':
                        // Without a digit just the ESC 'P' is dropped, and what follows is read as
                        // ordinary text.
                        if (isDigitChar(chars_.peek()))
                            readPayment();
                        break;
                    case 'F':
                        skipPast(endOfTextChar);
                        break;
                    case 'k':
                        readTotal();
                        break;
                    case '9':
                    case '0':
                        skipPast('\n');
                        receipt_->invoiceReversal = next == '9';
                        receipt_->invoiceKind_ = true;
                        break;
                    case 'l':
                        break;
                }
            } else if (c == '\r' && next == '\n' && !line.empty()) {
                receipt_->addLine(std::move(line), 0);
                // A moved-from string has an unspecified content, so it is emptied before the next
                // line collects in it.
                line.clear();
                chars_.get();
            } else {
                line += static_cast<char>(c);
            }
        }
        // Read to the end: a second load without rewind finds the stream failed.
        stream_.seekg(0, std::ios::end);
        stream_.setstate(std::ios::failbit);

        if (!totalSeen_)
            throw FmException(-550, "Bloček neobsahuje sekvenciu s celkovou sumou");
        receipt_->creationTime_ = isoNowWithOffset();
    }
    return receipt_->finish();
}

void EscAttributesLoader::skipPast(char end) {
    const std::size_t at = chars_.rest().find(end);
    // When `end` is not found, npos is passed on as it is: adding 1 would wrap to 0 and skip
    // nothing.
    chars_.skip(at == std::string_view::npos ? at : at + 1);
}

void EscAttributesLoader::dispatchAttribute(char letter) {
    switch (letter) {
        case 'D':
        case 'J':
        case 'M':
        case 'Q':
            // The item text starts at its first attribute: give back the letter and the '^'.
            chars_.unget();
            chars_.unget();
            readItem();
            break;
        case 'I':
            readInvoice();
            break;
        case 'P':
            paragonSeen_ = true;
            readParagon();
            break;
        case 'c':
            readCustomer(static_cast<char>(chars_.get()));
            break;
        case 'e':
            readEmail();
            break;
        case 't':
            break;
    }
}

void EscAttributesLoader::readPayment() {
    const char digit = static_cast<char>(chars_.get());
    std::string rest;
    // The rest of the line is the amount. For "3 12.50" and a line feed, the digit gives tender 3
    // and " 12.50" goes to the number parser. The three stop characters are the same because one
    // is enough here.
    chars_.takeUntil(rest, '\n', '\n', '\n');
    receipt_->addPayment(static_cast<uint8_t>(digit - '0'), parseNumberText(rest));
}

void EscAttributesLoader::readTotal() {
    totalSeen_ = true;
    const double value = readNumber(chars_).value;
    // The limits themselves are accepted: 10000000 passes, 10000000.01 throws.
    if (value < -10000000.0 || value > 10000000.0)
        throw FmException(-507, "Total amount is not valid");
    receipt_->afterTotal_ = true;
    // The type known so far decides the sign; a type letter after the total changes nothing.
    if (receipt_->type_ == ReceiptType::deposit)
        receipt_->amount_ = std::fabs(value);
    else if (receipt_->type_ == ReceiptType::withdrawal)
        receipt_->amount_ = -std::fabs(value);
    else
        receipt_->amount_ = value;
}

void EscAttributesLoader::readItem() {
    // The item is copied out and parsed by a reader of its own, so parsing its attributes does not
    // move the shared cursor.
    readItemText(chars_, itemText_);
    ItemAttributesReader reader(itemText_);
    receipt_->addItem(reader.takeFinishedItem());
}

}  // namespace EKasa
