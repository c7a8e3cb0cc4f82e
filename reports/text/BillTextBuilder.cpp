/*
 * Composes ESC-coded bill texts as byte strings from amounts, free texts, coin counts and
 * locations. The class methods that take free text check it first, collect the output in a local
 * string and move it into text_ at the end, so a refused text leaves the previous one in place.
 * They return a reference to text_, which means the next build changes what an earlier reference
 * shows. Amounts are turned into signed whole cents before they are summed or printed. Coin-count
 * rows pass through fitRow, which adapts a 40-column layout to the print width. The two free
 * functions return strings of their own and share no state with the class.
 */
#include "reports/text/BillTextBuilder.h"

#include <algorithm>
#include <cstdint>

#include "common/LocalTime.h"
#include "common/Money.h"
#include "common/Utilities.h"
#include "ekasa/Location.h"
#include "reports/text/OperatorText.h"
#include "reports/text/TextFields.h"

namespace {

constexpr const char* crlf = "\r\n";
constexpr std::size_t invoiceLineSize = 44;

void appendField(std::string& out, const std::string& text, std::size_t width) {
    out += padLeft(text, width);
}

// Writes one line for each tender whose amount is not zero. The signed cents are also added to
// total when the caller passes one; null means no sum is wanted.
void appendTenderLines(std::string& out, const TenderAmounts& tenders, int sign, std::size_t width,
                       int64_t* total) {
    for (std::size_t i = 0; i < tenders.size(); ++i) {
        if (tenders[i] == 0)
            continue;
        // Each amount is converted on its own, so the total is the exact sum of the printed lines
        // and carries no floating-point remainder.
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

// A coin-count line as words, each with the blanks in front of it, laid out for 40 columns, and
// the fewest blanks it keeps in front when the line has to be narrower.
struct Word {
    std::size_t blanks;
    std::string text;
    // One blank by default, so that neighbouring words stay apart however far the row is squeezed.
    std::size_t least = 1;
};

constexpr std::size_t coinCountWidth = 40;

// Blanks that right-align the text in the column: "20" in a column of 6 gets 4. The comparison
// keeps the unsigned subtraction from wrapping when the text is as wide as the column or wider.
std::size_t blanksBefore(const std::string& text, std::size_t column) {
    return text.size() < column ? column - text.size() : 0;
}

// The line within `width`, blanks giving way down to their least: for a print narrower
// than 40 the blanks on the left, so the columns on the right stay in line; for a number wider than
// its column then the blanks nearest to it, from the right. What still does not fit goes on below,
// right-aligned, so no word is ever cut.
std::string fitRow(std::vector<Word> words, std::size_t width) {
    std::size_t length = 0;
    for (const Word& word : words)
        length += word.blanks + word.text.size();
    // Takes up to `most` blanks from word i, stopping at its least or once the row fits, and
    // returns the number taken. The row must still be longer than width, because length - width is
    // unsigned; both loops test that before each call.
    const auto giveWay = [&](std::size_t i, std::size_t most) {
        const std::size_t spare = words[i].blanks - std::min(words[i].blanks, words[i].least);
        const std::size_t give = std::min({spare, most, length - width});
        words[i].blanks -= give;
        length -= give;
        return give;
    };
    // Needs a width of at most 40, which the clamp in coinCountText ensures. For width 32 there
    // are 8 columns to lose: in the row for 3 pieces of 20 euros the denomination gives 3 blanks,
    // the "x" 1 and the count 4, so the value column is untouched.
    std::size_t narrowing = coinCountWidth - width;
    for (std::size_t i = 0; i < words.size() && narrowing > 0 && length > width; ++i)
        narrowing -= giveWay(i, narrowing);
    // At width 40, 2000000 pieces of 500 euros make a row of 42, as the value needs 10 places
    // instead of 8. Going from the right, the count and the "x" give one blank each.
    for (std::size_t i = words.size(); i-- > 0 && length > width;)
        giveWay(i, length);
    // Joins words begin to end - 1. Only the row's very first word keeps its leading blanks; a
    // continuation starts directly with its word and is aligned by padLeft.
    const auto join = [&](std::size_t begin, std::size_t end) {
        std::string line = begin == 0 ? std::string(words[0].blanks, ' ') : std::string();
        for (std::size_t i = begin; i < end; ++i)
            line += (i == begin ? std::string() : std::string(words[i].blanks, ' ')) + words[i].text;
        return line;
    };
    if (length <= width)
        return join(0, words.size()) + crlf;
    // two lines where they fit, split where the longer of them is shortest
    std::string head, tail;
    // Tries each split point. An empty head means no fitting split has been found yet, and the
    // strict comparison keeps the earliest of equally good ones.
    for (std::size_t k = 1; k < words.size(); ++k) {
        std::string first = join(0, k), second = join(k, words.size());
        if (first.size() <= width && second.size() <= width &&
            (head.empty() || std::max(first.size(), second.size()) < std::max(head.size(), tail.size()))) {
            head = std::move(first);
            tail = std::move(second);
        }
    }
    if (!head.empty())
        return head + crlf + padLeft(tail, width) + crlf;
    // else as many words on each line as fit
    std::string out;
    std::size_t begin = 0, size = words[0].blanks + words[0].text.size();
    // Runs one step past the last word so that the final line is written too. A word wider than
    // width gets a line to itself.
    for (std::size_t i = 1; i <= words.size(); ++i) {
        if (i == words.size() || size + words[i].blanks + words[i].text.size() > width) {
            out += (begin == 0 ? join(begin, i) : padLeft(join(begin, i), width)) + crlf;
            begin = i;
            // Counts the text alone, since join drops the blanks before the first word of a
            // continuation line.
            size = i < words.size() ? words[i].text.size() : 0;
        } else {
            size += words[i].blanks + words[i].text.size();
        }
    }
    return out;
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
    // The sign goes into each tender line and so into the total: withdrawing 10.00 and 5.50 adds
    // -1000 and -550 cents, which gives -1550.
    const int sign = withdrawal ? -1 : 1;
    std::string out = withdrawal ? "\x1Bv^t" : "\x1BV^t";
    out += description;
    out += issuedBy;
    int64_t total = 0;
    appendTenderLines(out, tenders, sign, 0, &total);
    out += "\x1Bk ";
    out += centsText(total);
    out += crlf;
    // The literal is split because 'e' is a hex digit and would otherwise be read as part of the
    // \x escape.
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
    // Padded once and used twice, so the invoice line and the total line show the same text.
    const std::string amount = padLeft(centsText(sign * toCents(payment.amount)), 8);

    std::string out = "\x1B" "B^t\r\n";
    out += payment.description;
    out += payment.paymentForm;
    out += crlf;

    std::string line = "č. ^I" + payment.invoiceNumber + "^k ";
    // Remembers where the flag sequence starts, so the padding can go in after the full length is
    // known. The length counts bytes, including the control marks and CR LF: a line of 38 bytes
    // gets 6 blanks, one of 44 or more gets none.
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
    // No sum is collected here, because the total line above already carries the payment's own
    // amount.
    appendTenderLines(out, payment.tenders, sign, 8, nullptr);
    out += payment.issuedBy;
    out += crlf;
    out += "\x1B" "e";
    text_ = std::move(out);
    return text_;
}

const std::string& BillTextBuilder::coinCountText(const CoinCounts& euros, const CoinCounts& cents, int outWidth) {
    // The non-fiscal print keeps outWidth - 1 characters of a line; the slip is 40 wide where that fits.
    const std::size_t width = std::clamp(outWidth - 1, 1, static_cast<int>(coinCountWidth));
    const std::string rule = std::string(width, '-') + crlf;

    std::string out = "\x1Bn\r\n";
    out += rule;
    const std::tm now = localTimeNow();
    std::string date, time;
    appendZeroPadded(date, now.tm_mday, 2);
    date += '.';
    // tm_mon counts from 0 and tm_year from 1900, so 5 and 125 print as 06 and 2025.
    appendZeroPadded(date, now.tm_mon + 1, 2);
    date += '.';
    appendZeroPadded(date, now.tm_year + 1900L, 4);
    appendZeroPadded(time, now.tm_hour, 2);
    time += ':';
    appendZeroPadded(time, now.tm_min, 2);
    time += ':';
    appendZeroPadded(time, now.tm_sec, 2);
    out += fitRow({{0, "MINCOVKA", 0}, {13, date}, {1, time}}, width);
    out += rule;

    int64_t totalCents = 0;
    // Both calls add to the same totalCents, in cents, so euro and cent rows end up in one total.
    // A count of zero or less gives neither a row nor a share of the total.
    const auto countLines = [&](const CoinCounts& counts, bool inCents) {
        for (const auto& [denomination, count] : counts) {
            if (count <= 0)
                continue;
            // Widened before multiplying, because 500 * 100000 * 100 is already beyond a 32-bit
            // int.
            const int64_t value = static_cast<int64_t>(denomination) * count * (inCents ? 1 : 100);
            totalCents += value;
            // The columns of a row add up to 40. "CENT" is one letter longer than "EUR" and
            // therefore has one blank less before the "x", which keeps both kinds of row aligned.
            const std::string denominationText = decimalText(denomination);
            const std::string countText = decimalText(count);
            const std::string valueText = inCents ? centsText(value) : decimalText(value / 100);
            // the denomination keeps a column of three
            out += fitRow({{blanksBefore(denominationText, 6), denominationText, blanksBefore(denominationText, 3)},
                           {1, inCents ? "CENT" : "EUR"},
                           {inCents ? 1u : 2u, "x"},
                           {2 + blanksBefore(countText, 7), countText},
                           {1, "ks"},
                           {1, "="},
                           {1 + blanksBefore(valueText, 8), valueText},
                           {1, "EUR"}},
                          width);
        }
    };
    countLines(euros, false);
    countLines(cents, true);
    out += rule;
    const std::string totalText = centsText(totalCents);
    // The amount ends in column 36, directly below the values of the rows.
    out += fitRow({{0, "Celkom", 0}, {22 + blanksBefore(totalText, 8), totalText}, {1, "EUR"}}, width);
    out += rule;
    out += "\x1B" "e";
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
    // A dynamic_cast of a null pointer gives null, so a null location passes all three tests and
    // leaves just the frame.
    if (const auto* other = dynamic_cast<const EKasa::Other*>(location)) {
        checkOperatorText(other->getText());
        field("^O", other->getText());
    } else if (const auto* address = dynamic_cast<const EKasa::Address*>(location)) {
        const std::string municipality = address->getMunicipality();
        const std::string street = address->getStreetName();
        const std::string building = address->getBuildingNumber();
        const std::string postal = address->getPostalCode();
        const std::string registration = address->getPropertyRegistrationNumber();
        // All five texts are checked before the first address field is written. Municipality and
        // street are then written even when empty, while the other three are left out.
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
    // Header, text and footer follow each other with nothing in between, so each has to bring its
    // own line end.
    out += header;
    out += text;
    out += footer;
    // Control bytes are spelt as '~' and two hex digits: 0D 0A is the line end, the other four are
    // the partial cut.
    out += "~0D~0A~1D~56~42~01\x1B" "e";
    return out;
}
