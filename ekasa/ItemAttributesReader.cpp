/*
 * Turns the text of one item into a ReceiptItem in a single pass, run from the constructor. read
 * walks the characters and hands '^' attributes to readAttribute and escape sequences to
 * readSequence; other characters are dropped. Both put prices in through storePrice, which checks
 * them against the item type known at that moment, so the order of steps matters. The sign is
 * settled last, in finish, because quantity and unit price may stand before or after the sequence.
 */
#include "ekasa/ItemAttributesReader.h"

#include <string_view>

#include "common/FmException.h"
#include "ekasa/Scanners.h"
#include "ekasa/StreamChars.h"
#include "ekasa/Vocabulary.h"

namespace EKasa {

namespace {

constexpr int eof = StreamChars::eof;
// Inclusive limit for the quantity and, in both directions, for price and unit price.
constexpr double maxAmount = 10000000.0;

// A letter's position here is its index in counts_ and in secondTimeMessages, so all three must
// keep the same order and length. Each letter in itemAttributeLetters must also occur here, as the
// result of find is used as an index without a check.
constexpr std::string_view countedLetters = "DJMQRSV";
const char* const secondTimeMessages[] = {
    "Položka môže obsahovať len jedno meno",
    "Položka môže obsahovať len jednu cenu",
    "Položka môže obsahovať len jednu mernu jednotku",
    "Položka môže obsahovať len jedno množstvo",
    "Položka môže obsahovať len jedno RRI",
    "Položka môže obsahovať len jeden sellerId",
    "Položka môže obsahovať len jeden voucher",
};

}  // namespace

// chars_ and item_ must exist before read runs. A failure leaves through the constructor, so no
// reader with a half-read item remains.
ItemAttributesReader::ItemAttributesReader(std::string_view itemText)
    : chars_(itemText), item_(std::make_unique<ReceiptItem>()) {
    read();
}

// Leaves item_ null, so neither item() nor a second call may follow.
std::unique_ptr<ReceiptItem> ItemAttributesReader::takeFinishedItem() {
    item_->finishHere();
    return std::move(item_);
}

void ItemAttributesReader::read() {
    TextChars& chars = chars_;
    for (int c = chars.get(); c != eof; c = chars.get()) {
        if (c == '^') {
            const int letter = chars.get();
            if (letter == eof)
                break;
            // An unknown letter is put back because it may itself start something: in "^^D" the
            // second '^' opens the attribute.
            if (itemAttributeLetters.find(static_cast<char>(letter)) != std::string::npos)
                readAttribute(static_cast<char>(letter));
            else
                chars.unget();
        } else if (c == escapeChar) {
            const int digit = chars.get();
            if (digit == eof)
                break;
            // The character is put back for the same reason: it may be another escape or a '^'.
            if (digit < '1' || digit > '8') {
                chars.unget();
                continue;
            }
            // Blanks in the three characters after the digit count as 'N', so "5 NR" is looked up
            // as "5NNR".
            std::string code(1, static_cast<char>(digit));
            for (int i = 0; i < 3; ++i) {
                const int next = chars.get();
                if (next == eof)
                    break;
                code += next == ' ' ? 'N' : static_cast<char>(next);
            }
            // Cut short after the second letter the code is looked up as it is (and fails);
            // shorter than that nothing is read.
            if (code.size() >= 3)
                readSequence(code);
        }
        // Anything else is free text of the item line.
    }
    finish();
}

void ItemAttributesReader::readAttribute(char letter) {
    const std::size_t index = countedLetters.find(letter);
    // The first use finds zero and passes; the second one throws before its value is read.
    if (counts_[index]++ != 0)
        throw FmException(-508, secondTimeMessages[index]);
    switch (letter) {
        case 'D':
            item_->setName(readDelimited(chars_, "^k"));
            break;
        case 'J':
            // A negative unit price can be accepted here while the type is still open;
            // readSequence looks at it again when it sets a positive type.
            storePrice(item_->unitPrice_, readNumber(chars_));
            break;
        case 'M':
            item_->unit = readDelimited(chars_, "^k");
            break;
        case 'Q': {
            FormattedAmount quantity = readNumber(chars_);
            if (quantity.value < 0 || quantity.value > maxAmount)
                throw FmException(-507, "Item quantity is not valid");
            item_->quantity = std::move(quantity);
            break;
        }
        case 'R': {
            std::string id = readDelimited(chars_, "^k");
            if (id.empty() || id.size() > 44)
                throw FmException(-507, "Reference Reciept Id is not valid");
            item_->referenceReceiptId_ = std::move(id);
            break;
        }
        case 'S':
            // One character before the id gives its type: '1' means 1, anything else, even the end
            // of the text, means 2.
            item_->sellerIdType = chars_.get() == '1' ? 1 : 2;
            item_->setSellerId(readDelimited(chars_, "^k"));
            break;
        case 'V':
            item_->setVoucherNumber(readDelimited(chars_, "^k"));
            break;
    }
}

void ItemAttributesReader::readSequence(const std::string& code) {
    const auto found = sequenceItemTypes.find(code);
    if (found == sequenceItemTypes.end())
        throw FmException(-553, "Sekvencia: " + code + " nie je v zozname sekvencií");
    const int32_t type = found->second;
    // Covers prices read before the type was known. Those that follow are checked by storePrice,
    // which sees the type assigned just below.
    if (type == ItemType::positive && item_->priceSet_ && (item_->unitPrice_.value < 0 || item_->price_.value < 0))
        throw FmException(-503, "Kladná položka nemôže mať zápornú hodnotu");
    item_->type = type;
    const auto regulation = sequenceSpecialRegulations.find(code);
    if (regulation != sequenceSpecialRegulations.end())
        item_->specialRegulation = regulation->second;
    // True when both tests hold or neither does. "4ANR" has no 'N' in second place and no 'O' in
    // third, so it negates; a code with 'N' second and 'N' third does not.
    negate_ = (code[1] == 'N') == (code[2] == 'O');

    // Free text before the amount is skipped, but only up to 126 characters.
    int freeCount = 0;
    TextChars& chars = chars_;
    for (int c = chars.get(); c != eof; c = chars.get()) {
        if (c == '-' || isDigitChar(c)) {
            chars.unget();
            break;
        }
        // Blanks are skipped without being counted, so padding does not use up the permitted
        // length. The first digit or '-' ends the free text, which therefore cannot contain
        // either.
        if (!isBlankChar(c))
            ++freeCount;
    }
    if (freeCount >= 127)
        throw FmException(-552, "Maximum allowed free length exceeded");

    storePrice(item_->price_, readNumber(chars_));

    static const int32_t vatIndexByDigit[] = {0, 1, 2, 0, 1, 2, 2, 2};
    // read lets through only '1' to '8' as first character, which keeps the index within 0 to 7.
    // '4' gives index 3 and rate 0; the two codes below then replace the rate from the table.
    item_->vatRateIndex_ = vatIndexByDigit[code[0] - '1'];
    if (code == "4ANR")
        item_->vatRateIndex_ = 3;
    else if (code == "5ANR")
        item_->vatRateIndex_ = 4;
    item_->sequence_ = code;
}

void ItemAttributesReader::finish() {
    // A price given with the sequence wins; otherwise it is unit price times quantity. A unit
    // price of 2.50 and quantity 3 give 7.50, stored as -7.50 if negate_ is set. An amount that is
    // already negative is not turned round again. The product passes storePrice too, so 9000000
    // times 2 is refused although each factor was accepted.
    const double base =
        item_->price_.value != 0 ? item_->price_.value : item_->unitPrice_.value * item_->quantity.value;
    if (base != 0) {
        const double factor = base >= 0 && negate_ ? -1.0 : 1.0;
        storePrice(item_->price_, FormattedAmount(base * factor));
    } else {
        // Reached when there is no price and the unit price or the quantity is zero. The sign then
        // goes to the unit price: 2.50 with quantity 0 becomes -2.50.
        const double factor = item_->unitPrice_.value >= 0 && negate_ ? -1.0 : 1.0;
        // + 0.0 keeps a zero unit price from becoming "-0.00".
        storePrice(item_->unitPrice_, FormattedAmount(item_->unitPrice_.value * factor + 0.0));
    }
}

void ItemAttributesReader::storePrice(FormattedAmount& field, FormattedAmount amount) {
    const double value = amount.value;
    // Checked before the assignment, so a refused amount changes neither the field nor priceSet_.
    if (value < -maxAmount || value > maxAmount || (item_->type == ItemType::positive && value < 0))
        throw FmException(-507, "Item price is not valid");
    field = std::move(amount);
    item_->priceSet_ = true;
}

}  // namespace EKasa
