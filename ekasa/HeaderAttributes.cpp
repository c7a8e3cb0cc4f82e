// Header attributes of the receipt text: paragon, invoice, customer and e-mail.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "common/FmException.h"
#include "ekasa/EscAttributesLoader.h"
#include "ekasa/Scanners.h"
#include "ekasa/StreamChars.h"
#include "ekasa/TimeText.h"
#include "ekasa/Vocabulary.h"
#include "platform/DateTime.h"

namespace EKasa {

namespace {

// Leading white space, one sign, then the digits; the rest is ignored. Fails without a digit or
// outside the 32-bit range.
int toInt(std::string_view text) {
    // Blanks are skipped only in front of the sign, so "- 5" has no digit directly after the sign
    // and fails, while "12abc" gives 12.
    std::size_t i = 0;
    while (i < text.size() && isBlankChar(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    const std::size_t first = i;
    // The sum is kept in 64 bits and checked after each digit, so a long run of digits is refused
    // before it can overflow. The limit inside the loop is one above INT32_MAX because the sign is
    // applied later: "-2147483648" has to get through here, and "2147483648" is refused by the
    // range check after the loop.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT64_C(2147483648))
            throw std::out_of_range("number out of range");
    }
    if (i == first)
        throw std::invalid_argument("no number");
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN)
        throw std::out_of_range("number out of range");
    return static_cast<int>(value);
}

// Field of the paragon value; one that the value ends inside is converted from what is there.
int paragonField(const std::string& value, std::size_t start, std::size_t length) {
    // Example: with the nine-character value "202403051" the hour field starts at 8 and is
    // converted from "1" alone, while the minute field starts at 10 and fails here.
    if (start >= value.size())
        throw std::invalid_argument("paragon value too short");
    return toInt(std::string_view(value).substr(start, length));
}

}  // namespace

// The value is fourteen digits of date and time followed by the number: "202403051430007" gives
// 2024-03-05 14:30:00 and number 7. The whole value is read before the receipt type is checked.
void EscAttributesLoader::readParagon() {
    int number = 0;
    try {
        const std::string value = readDelimited(chars_, "^k");
        const int year = paragonField(value, 0, 4);
        const int month = paragonField(value, 4, 2);
        const int day = paragonField(value, 6, 2);
        const int hour = paragonField(value, 8, 2);
        const int minute = paragonField(value, 10, 2);
        const int second = paragonField(value, 12, 2);
        // Date and time are encoded apart and joined below. Day -1 at 06:00 has to become -1.25;
        // plain addition would give -0.75, which is another moment.
        const platform::TDateTime date = platform::encodeDate(year, month, day);
        const platform::TDateTime time = platform::encodeTime(hour, minute, second, 0);
        // Before 1899-12-30 the day is negative while the time still counts forward.
        const double at = date.value < 0 ? date.value - time.value : date.value + time.value;
        receipt_->paragonDate_ = formatIsoDateTime(platform::TDateTime{at});
        if (value.size() <= 14)
            throw std::invalid_argument("no paragon number");
        number = toInt(std::string_view(value).substr(14));
    } catch (...) {
        // Whatever goes wrong in the block, from reading the value to converting its parts, comes
        // out as this one error.
        throw FmException(-124, "chyba v čísle paragonu");
    }

    // The type moves to its paragon counterpart, so a second paragon attribute finds a type that
    // is no longer accepted and ends in -126. An invoice may come before or after the paragon:
    // readInvoice handles the other order.
    const int32_t type = receipt_->type_;
    if (type == ReceiptType::sale || type == ReceiptType::invoicePayment) {
        receipt_->type_ = type == ReceiptType::sale ? ReceiptType::paragonSale : ReceiptType::paragonInvoicePayment;
    } else {
        const auto code = receiptTypeCodes.find(type);
        const std::string& text = code != receiptTypeCodes.end() ? code->second : receiptTypeCodes.begin()->second;
        throw FmException(-126, "Paragon sequence on type: " + text);
    }
    // "0" or "000" converts without error, so zero needs its own check. The number and the flag
    // are stored only once all checks have passed.
    if (number == 0)
        throw FmException(-124, "Paragon number is not valid");
    receipt_->paragonNumber_ = number;
    receipt_->paragonFlag_ = true;
}

// Either order of paragon and invoice ends in paragonInvoicePayment. After readParagon the flag
// and one of the listed types are set, which is enough here even without paragonSeen_.
void EscAttributesLoader::readInvoice() {
    const int32_t type = receipt_->type_;
    const bool paragon = paragonSeen_ || (receipt_->paragonFlag_ && (type == ReceiptType::invoicePayment ||
                                                                      type == ReceiptType::paragonSale ||
                                                                      type == ReceiptType::paragonInvoicePayment));
    receipt_->type_ = paragon ? ReceiptType::paragonInvoicePayment : ReceiptType::invoicePayment;
    std::string number = readDelimited(chars_, "^k");
    if (number.empty() || number.size() > 50)
        throw FmException(-507, "Invoice number is not valid");
    receipt_->invoiceNumber_ = std::move(number);
}

// '1' to '4' are stored as 0 to 3, so '3' becomes 2. The check for an earlier customer comes first
// and therefore applies whatever the character is. customerSeen_ is raised only for a real
// customer type, so the other branch does not block a customer that follows.
void EscAttributesLoader::readCustomer(char typeCharacter) {
    if (customerSeen_)
        throw FmException(-508, "Bloček môže obsahovať iba jeden typ zákazníka");
    if (typeCharacter >= '1' && typeCharacter <= '4') {
        receipt_->customerIdType_ = typeCharacter - '1';
        customerSeen_ = true;
        receipt_->setCustomerId(readDelimited(chars_, "^k"));
    } else {
        // Not a customer attribute after all: what follows is read on as receipt text.
        receipt_->customerIdType_ = 4;
    }
}

void EscAttributesLoader::readEmail() {
    receipt_->email_ = readDelimited(chars_, "^k");
}

}  // namespace EKasa
