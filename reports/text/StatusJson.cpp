/*
 * Builds two JSON answers, one on the state of the storage and printer and one on the last bill.
 * The status document is streamed by hand in a fixed order while its values are read from a
 * source, whereas the bill result is assembled from JSON objects out of a snapshot. Amounts leave
 * as texts with two decimals, and sums are formed in whole cents.
 */
#include "reports/text/StatusJson.h"

#include <initializer_list>
#include <sstream>

#include "adapter/RuntimeTexts.h"
#include "adapter/Wrapper.h"
#include "common/FormattedAmount.h"
#include "common/Money.h"
#include "common/Utilities.h"
#include "reports/text/Json.h"
#include "reports/text/TextFields.h"

using tolmar::pn8100::be::FullInfo;

namespace {

// Writes the comma first, so a member must already stand before it in the object; the same holds
// for bare().
void quoted(std::ostream& out, const char* key, const std::string& value) {
    out << ",\"" << key << "\":\"";
    Json::writeEscapedString(out, value);
    out << '"';
}

// The value goes out without quotes, so anything but a plain number would break the document; "12
// MB" or an empty text becomes 0.
void bare(std::ostream& out, const char* key, const std::string& value) {
    out << ",\"" << key << "\":" << (isDecimalNumberText(value) ? value : "0");
}

// Lets a list shorter than expected read as empty texts instead of being indexed past its end.
std::string textAt(const std::vector<std::string>& texts, std::size_t index) {
    return index < texts.size() ? texts[index] : std::string();
}

std::string amountText(double amount) {
    return FormattedAmount(amount).text;
}

// Sums of snapshot amounts in whole cents, so that no binary remainder tips the last digit.
std::string sumText(std::initializer_list<double> amounts) {
    int64_t cents = 0;
    for (double amount : amounts)
        cents += toCents(amount);
    return centsText(cents);
}

}  // namespace

bool isDecimalNumberText(const std::string& text) {
    // For "-12.50" i starts at 1, the first run of digits moves it to 3, the point to 4 and the
    // second run to 6, the size. "-", ".5" and "5." fail because each run needs at least one
    // digit.
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    auto digits = [&text, &i] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > from;
    };
    if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

bool isPrinterReady(const Qorv::PrinterStatus& status) {
    return status.online && !status.notReady;
}

std::string certificateDateIso(const std::string& expiry) {
    if (expiry.size() < 8)
        return "";
    // "31122025" gives "2025-12-31"; characters after the eighth are ignored and the digits are
    // not checked.
    return expiry.substr(4, 4) + "-" + expiry.substr(2, 2) + "-" + expiry.substr(0, 2);
}

std::string buildQorvStatusJson(QorvStatusSource& source) {
    // The first read also decides whether there is an answer at all, since an empty list or an
    // empty type ends the function before the other reads.
    const std::vector<std::string> chdu = source.chduInfo();
    if (textAt(chdu, 0).empty())
        return "";
    // Read ahead of the printer state although it is written later; this keeps the order of reads
    // that QorvStatusSource describes.
    const std::string certificate = certificateDateIso(source.certificateExpiry());

    std::ostringstream out;
    out << "{\"name\":\"QORV\"";
    out << ",\"printerReady\":" << (source.printerReady() ? "true" : "false");
    quoted(out, "serialNumber", source.serialNumber());
    bare(out, "spaceTotal", textAt(chdu, 5));
    bare(out, "spaceFree", textAt(chdu, 6));
    quoted(out, "version", textAt(chdu, 1));
    quoted(out, "type", textAt(chdu, 0));
    quoted(out, "lastReceipt", source.lastReceipt());
    quoted(out, "lastProcDate", "");
    quoted(out, "certifValid", certificate);
    quoted(out, "errorReceipt", "");
    out << ",\"offlineCount\":" << decimalText(source.offlineCount());
    quoted(out, "procType", "");
    out << '}';
    return out.str();
}

std::string buildBillResultJson(const FullInfo& info, const std::array<uint16_t, 3>& vatRates) {
    // Both parts are added wherever rounding counts, so a reduction has to arrive with its own
    // minus sign.
    const double rounding[] = {info.roundingPlus, info.roundingMinus};

    std::vector<Json::Object> vats(3);
    // Gross 120.00 and VAT 20.00 are summed as 12000 - 2000 cents and give the base "100.00".
    vats[0]
        .add("vatRate", static_cast<unsigned short>(vatRates[0]))
        .add("amount", amountText(info.grossRate1))
        .add("tax", amountText(info.vatAmount1))
        .add("vatBase", sumText({info.grossRate1, -info.vatAmount1}));
    vats[1]
        .add("vatRate", static_cast<unsigned short>(vatRates[1]))
        .add("amount", amountText(info.grossRate2))
        .add("tax", amountText(info.vatAmount2))
        .add("vatBase", sumText({info.grossRate2, -info.vatAmount2}));
    // The snapshot has no VAT of the third rate; its turnover carries the rounding.
    vats[2]
        .add("vatRate", static_cast<unsigned short>(vatRates[2]))
        .add("amount", sumText({info.grossRate3, rounding[0], rounding[1]}))
        .add("tax", "0.00")
        .add("vatBase", "0.00");

    // A stated amount other than zero makes the bill an invoice. Then billAmount is "0.00" and
    // invoiceAmount is the stated amount with rounding, so 50.00 with 0.02 gives "50.02";
    // otherwise invoiceAmount is "0.00" and billAmount sums the three gross amounts without
    // rounding.
    const bool invoice = info.statedAmount != 0;
    Json::Object top;
    // The two numbers are read differently: monthNumber throws when it is no integer, while
    // receiptNumber falls back to 0 when no digit comes first. billType is the receipt kind except
    // for the receipt id "GPS", which is passed on itself.
    top.add("VO", amountText(info.voAmount))
        .add("billAmount", invoice ? "0.00" : sumText({info.grossRate1, info.grossRate2, info.grossRate3}))
        .add("billMonthNumber", Qorv::stoiText(info.monthNumber))
        .add("billNumber", leadingUnsigned(info.receiptNumber))
        .add("billType", info.receiptId == "GPS" ? info.receiptId : info.receiptKind)
        .add("errCode", static_cast<short>(info.stateCode))
        .add("invoiceAmount", invoice ? sumText({info.statedAmount, rounding[0], rounding[1]}) : "0.00")
        .add("okp", info.okp)
        .add("round", sumText({rounding[0], rounding[1]}))
        .add("uid", info.receiptId)
        .add("vats", vats);
    return top.toString();
}
