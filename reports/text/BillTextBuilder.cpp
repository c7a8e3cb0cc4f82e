#include "reports/text/BillTextBuilder.h"

#include <cstdint>

#include "common/LocalTime.h"
#include "common/Money.h"
#include "common/Utilities.h"
#include "ekasa/Location.h"
#include "reports/text/OperatorText.h"
#include "reports/text/TextFields.h"

namespace {

constexpr const char* crlf = "\r\n";
constexpr const char* separator = "----------------------------------------\r\n";
constexpr std::size_t invoiceLineSize = 44;

void appendField(std::string& out, const std::string& text, std::size_t width) {
    out += padLeft(text, width);
}

void appendTenderLines(std::string& out, const TenderAmounts& tenders, int sign, std::size_t width,
                       int64_t* total) {
    for (std::size_t i = 0; i < tenders.size(); ++i) {
        if (tenders[i] == 0)
            continue;
        int64_t cents = sign * toCents(tenders[i]);
        if (total)
            *total += cents;
        out += "\x1BP";
        out += decimalText(static_cast<long long>(i) + 1);
        out += ' ';
        appendField(out, centsText(cents), width);
        out += " EUR\r\n";
    }
}

}  // namespace

const std::string& BillTextBuilder::depositText(const TenderAmounts& tenders, const std::string& description,
                                                const std::string& issuedBy) {
    return cashMovementText(tenders, description, issuedBy, false);
}

const std::string& BillTextBuilder::withdrawalText(const TenderAmounts& tenders, const std::string& description,
                                                   const std::string& issuedBy) {
    return cashMovementText(tenders, description, issuedBy, true);
}

const std::string& BillTextBuilder::cashMovementText(const TenderAmounts& tenders, const std::string& description,
                                                     const std::string& issuedBy, bool withdrawal) {
    checkOperatorLine(description);
    checkOperatorLine(issuedBy);
    const int sign = withdrawal ? -1 : 1;
    std::string out = withdrawal ? "\x1Bv^t" : "\x1BV^t";
    out += description;
    out += issuedBy;
    int64_t total = 0;
    appendTenderLines(out, tenders, sign, 0, &total);
    out += "\x1Bk ";
    out += centsText(total);
    out += crlf;
    out += "\x1B" "e";
    text_ = std::move(out);
    return text_;
}

const std::string& BillTextBuilder::invoiceText(const InvoicePayment& payment) {
    checkOperatorLine(payment.description);
    checkOperatorLine(payment.issuedBy);
    checkOperatorText(payment.invoiceNumber);
    checkOperatorText(payment.paymentForm);
    const int sign = payment.reversal ? -1 : 1;
    const std::string amount = padLeft(centsText(sign * toCents(payment.amount)), 8);

    std::string out = "\x1B" "B^t\r\n";
    out += payment.description;
    out += payment.paymentForm;
    out += crlf;

    std::string line = "č. ^I" + payment.invoiceNumber + "^k ";
    const std::size_t flagAt = line.size();
    line += payment.reversal ? "\x1B" "9ANN" : "\x1B" "0NNN";
    line += amount;
    line += " EUR\r\n";
    // The amount part is right-aligned by spaces in front of the flag sequence.
    if (line.size() < invoiceLineSize)
        line.insert(flagAt, invoiceLineSize - line.size(), ' ');
    out += line;

    out += "\x1Bk ";
    out += amount;
    out += crlf;
    appendTenderLines(out, payment.tenders, sign, 8, nullptr);
    out += payment.issuedBy;
    out += crlf;
    out += "\x1B" "e";
    text_ = std::move(out);
    return text_;
}

const std::string& BillTextBuilder::coinCountText(const CoinCounts& euros, const CoinCounts& cents) {
    std::string out = "\x1Bn\r\n";
    out += separator;
    out += "MINCOVKA             ";
    const std::tm now = localTimeNow();
    appendZeroPadded(out, now.tm_mday, 2);
    out += '.';
    appendZeroPadded(out, now.tm_mon + 1, 2);
    out += '.';
    appendZeroPadded(out, now.tm_year + 1900L, 4);
    out += ' ';
    appendZeroPadded(out, now.tm_hour, 2);
    out += ':';
    appendZeroPadded(out, now.tm_min, 2);
    out += ':';
    appendZeroPadded(out, now.tm_sec, 2);
    out += crlf;
    out += separator;

    int64_t totalCents = 0;
    for (const auto& [denomination, count] : euros) {
        if (count <= 0)
            continue;
        const int64_t value = static_cast<int64_t>(denomination) * count;
        totalCents += value * 100;
        appendField(out, decimalText(denomination), 6);
        out += " EUR  x  ";
        appendField(out, decimalText(count), 7);
        out += " ks = ";
        appendField(out, decimalText(value), 8);
        out += " EUR\r\n";
    }
    for (const auto& [denomination, count] : cents) {
        if (count <= 0)
            continue;
        const int64_t value = static_cast<int64_t>(denomination) * count;
        totalCents += value;
        appendField(out, decimalText(denomination), 6);
        out += " CENT x  ";
        appendField(out, decimalText(count), 7);
        out += " ks = ";
        appendField(out, centsText(value), 8);
        out += " EUR\r\n";
    }
    out += separator;
    out += "Celkom                      ";
    appendField(out, centsText(totalCents), 8);
    out += " EUR\r\n";
    out += separator;
    out += "\x1Bp\x1B" "e";
    text_ = std::move(out);
    return text_;
}

std::string locationBillText(const EKasa::Location* location) {
    std::string out = "\x1BG\r\n";
    auto field = [&out](const char* tag, const std::string& value) {
        out += tag;
        out += value;
        out += "^k\r\n";
    };
    if (const auto* other = dynamic_cast<const EKasa::Other*>(location)) {
        checkOperatorText(other->getText());
        field("^O", other->getText());
    } else if (const auto* address = dynamic_cast<const EKasa::Address*>(location)) {
        const std::string municipality = address->getMunicipality();
        const std::string street = address->getStreetName();
        const std::string building = address->getBuildingNumber();
        const std::string postal = address->getPostalCode();
        const std::string registration = address->getPropertyRegistrationNumber();
        for (const std::string* text : {&municipality, &street, &building, &postal, &registration})
            checkOperatorText(*text);
        field("^AM", municipality);
        field("^AS", street);
        if (!building.empty())
            field("^AB", building);
        if (!postal.empty())
            field("^AP", postal);
        if (!registration.empty())
            field("^AN", registration);
    } else if (const auto* gps = dynamic_cast<const EKasa::Gps*>(location)) {
        field("^GX", formatFixed(gps->getAxisX(), 10));
        field("^GY", formatFixed(gps->getAxisY(), 10));
    }
    out += "\x1B" "e";
    return out;
}

std::string textDocumentText(const std::string& identHeader, const std::string& header, const std::string& text,
                             const std::string& footer) {
    std::string out = "\x1Bn";
    out += identHeader;
    out += crlf;
    out += header;
    out += text;
    out += footer;
    out += "~0D~0A~1D~56~42~01\x1B" "e";
    return out;
}
