#pragma once
// Receipt texts that the program writes itself: cash movements, invoice payments, coin counts,
// the location bill and the non-fiscal text document. They go through the same parser as
// received bills, so every byte matters.

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace EKasa {
class Location;
}

/// Amounts by tender index 0 to 9; the text numbers the tenders from 1.
using TenderAmounts = std::array<double, 10>;

struct InvoicePayment {
    TenderAmounts tenders{};
    std::string description;  ///< the description line (CR LF ended) or empty
    std::string issuedBy;     ///< the operator line (CR LF ended) or empty
    std::string invoiceNumber;
    double amount = 0.0;  ///< as entered; the builder applies the sign
    std::string paymentForm;
    bool reversal = false;
};

/// (denomination, count) pairs; euros in whole euros, cents in cents.
using CoinCounts = std::vector<std::pair<int, int>>;

/// Each text operation replaces the text of the previous one. Free-text arguments are checked
/// with checkOperatorText first (FmException -553); nothing is built then.
class BillTextBuilder {
public:
    const std::string& depositText(const TenderAmounts& tenders, const std::string& description,
                                   const std::string& issuedBy);
    const std::string& withdrawalText(const TenderAmounts& tenders, const std::string& description,
                                      const std::string& issuedBy);
    const std::string& cashMovementText(const TenderAmounts& tenders, const std::string& description,
                                        const std::string& issuedBy, bool withdrawal);
    const std::string& invoiceText(const InvoicePayment& payment);
    /// Dated with the current local time (injectable clock). Laid out within what a non-fiscal print
    /// of the print width `outWidth` keeps of a line (outWidth - 1), 40 columns at most; no number
    /// is cut.
    const std::string& coinCountText(const CoinCounts& euros, const CoinCounts& cents, int outWidth = 40);

    /// The last text built.
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

/// The location bill: ESC 'G', the location's lines, ESC 'e'. A null location gives only the frame.
/// Its texts are checked with checkOperatorText (FmException -553).
std::string locationBillText(const EKasa::Location* location);

/// A non-fiscal text document framed by the identification header, header and footer texts and
/// ended by a line end and a partial cut.
std::string textDocumentText(const std::string& identHeader, const std::string& header, const std::string& text,
                             const std::string& footer);
