/*
 * Acts as the memory and the rules of a simulated fiscal module: it takes command frames, changes
 * registers, receipts, VAT rates and settings, and answers questions from them. A frame enters
 * through handle(), and apply() sends it to the handler for its command byte. Lines of a receipt
 * collect in current_ between 0x20 and either 0x22 or 0x2B; the finished document then goes to
 * closed_. Printed lines go to the journal, and to the receipt's own text while it is open.
 * Answers of 0x92 are templates whose placeholders are filled from the live state when asked.
 */
#include "tools/fmsim/DeviceState.h"

#include "tools/fmsim/Bounded.h"

#include <charconv>
#include <cmath>
#include <set>

namespace fmsim::detail {

namespace {

// The refusal of the document correction when no invalid document is pending: the PPEKK's own
// error byte, with detail code 46 in B51.
constexpr std::uint8_t kPpekSpecific = 253;
constexpr int kNothingToCorrect = 46;

// A decimal number; a decimal comma is taken like the point.
std::optional<double> parseNumber(std::string text)
{
    // Only the first comma is replaced and the whole text must be used up, so "12,50" gives 12.5
    // while "1,234,5", "12 " and an empty field give nullopt.
    if (auto comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    double v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Takes a whole decimal integer, with leading zeros allowed ("007" is 7). Empty text, trailing
// characters and values too large for an int give nullopt, which the handlers turn into a value
// refusal.
std::optional<int> parseInt(const std::string& text)
{
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end)
        return std::nullopt;
    return v;
}

// Two decimals with a point, whatever the locale, since to_chars ignores it. A number too long for
// the 64 characters comes out as "0.00".
std::string fixed2(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, p) : std::string("0.00");
}

// Rounds to whole cents, halves away from zero. Running totals pass through it after each addition
// so that binary fractions don't pile up: 0.1 + 0.2 is stored as 0.3, not 0.30000000000000004.
double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// A receipt number as the module shows it: eleven digits.
std::string receiptNumberText(int number)
{
    std::string digits = std::to_string(number);
    return digits.size() >= 11 ? digits : std::string(11 - digits.size(), '0') + digits;
}

// Each round mixes one 64-bit value and emits up to 16 digits from it, lowest four bits first. 32
// digits take two rounds; 40 take three, the last giving only 8.
std::string hexDigits(std::uint64_t seed, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    std::uint64_t x = seed;
    while (out.size() < count) {
        // splitmix64: stable, so ids repeat from run to run unless the seed differs
        x += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int i = 0; i < 16 && out.size() < count; ++i, z >>= 4)
            out += digits[z & 0xF];
    }
    return out;
}

// Answer templates by variable code. The names in braces are resolved by expand() on each
// question, so an entry such as "0;{vatA}" follows later VAT changes without being rewritten.
const std::map<std::string, std::string>& defaultVariables()
{
    static const std::map<std::string, std::string> table = {
        {"F11", "0;1;0;0;0;{receiptState};0;121"},
        {"B11", "0;E;1.0;0;0;0;1000000;999000;0;0;0;0"},
        {"B21", "0;{unsent}"},
        {"B31", "0;31122030"},
        {"E51", "0;31122030"},
        {"B41", "0;{receiptNumber};{lastUid};{lastOkp};{lastTotal};{lastOffline};{lastTransaction}"},
        {"B51", "0;0"},
        {"E21", "0;0;{receiptNumber}"},
        {"151", "0;0;0;0"},
        {"212", "0;0;{lastRounding}"},
        {"E31", "0;1234567890123456;12345678;2012345678;88812345678900001;SK2012345678"},
        {"F71", "0;0;0;0;fmsim"},
        {"F92", "0;0;0;0;1;0;0"},
        {"121", "0;{vatA}"},
        {"122", "0;{vatB}"},
        {"123", "0;{vatC}"},
        {"124", "0;{vatD}"},
        {"125", "0;{vatE}"},
        {"E71", "0;{payment1}"},
        {"E72", "0;{payment2}"},
        {"E73", "0;{payment3}"},
        {"E74", "0;{payment4}"},
        {"E75", "0;{payment5}"},
        {"E76", "0;{payment6}"},
        {"E77", "0;{payment7}"},
        {"E78", "0;{payment8}"},
        {"E7G", "0;{payment16}"},
    };
    return table;
}

// Commands that need an open receipt.
bool needsOpenReceipt(std::uint8_t c)
{
    // Checked only with strictState. Free text (0x31, 0x32), barcodes (0x37) and cash movements
    // (0x2E) are absent because they are accepted with or without an open receipt.
    static const std::set<std::uint8_t> set = {0x24, 0x25, 0x28, 0x2D, 0x26, 0x34, 0x27, 0x2C, 0x35, 0x30, 0x36,
                                               0x22, 0x2B, 0xC0, 0xB3, 0xCA, 0xCB, 0xC9, 0xAE, 0x96, 0xA7, 0x9E};
    return set.count(c) != 0;
}

// Setup commands refused while a receipt is open.
bool needsClosedReceipt(std::uint8_t c)
{
    // 0x20 belongs here so that strictState refuses a second receipt while one is open, instead of
    // replacing the first.
    static const std::set<std::uint8_t> set = {0x20, 0xBE, 0x90, 0xB8, 0xBB, 0xB7, 0xB0, 0xF1, 0xF0, 0xF4, 0xF3,
                                               0xF6, 0xBF, 0xB6, 0xBD, 0x29, 0x50, 0x52, 0x53};
    return set.count(c) != 0;
}

// Acknowledged commands the simulator only records (setup, text, service, eKasa settings, print jobs).
bool plainCommand(std::uint8_t c)
{
    static const std::set<std::uint8_t> set = {
        // setup
        0xC7, 0xB6, 0xF0, 0xF4, 0xF6, 0xF3, 0xBF, 0xB2, 0xE0, 0xE1,
        // text and display
        0xC5, 0xC6, 0xC3, 0xC4, 0xBC, 0xC1, 0xC2, 0xCE,
        // service
        0xD5, 0xD8, 0xD6, 0xF7, 0xB4, 0xDA, 0xDB, 0xF9, 0xF5, 0x38, 0x77, 0x78, 0x7A,
        // eKasa
        0xA4, 0xEC, 0xCC, 0xA6, 0xA3, 0xCD, 0xA1, 0xA2, 0x8E, 0x8D, 0xE2,
        // selling day
        0x29};
    return set.count(c) != 0;
}

bool uploadCommand(std::uint8_t c)
{
    return c == 0xD0 || c == 0xD1 || c == 0xD2 || c == 0xDE || c == 0xED;
}

bool reportCommandByte(std::uint8_t c)
{
    static const std::set<std::uint8_t> set = {0x50, 0x51, 0x52, 0x53, 0x57, 0x58, 0x59, 0x5A,
                                               0x5B, 0x80, 0x81, 0x82, 0x83, 0xA8};
    return set.count(c) != 0;
}

// Names the buffer an upload belongs to. apply() clears the buffer under this key and upload()
// appends under it, so both must derive it the same way.
std::string uploadKey(const Frame& frame)
{
    // loadRAMBitMap sends an empty first field and the image number 9 second
    if (frame.command == 0xD1 && frame.field(0).empty())
        return frame.field(1);
    return frame.field(0);
}

}  // namespace

DeviceState::DeviceState(const Options& options) : options_(options), variables_(defaultVariables())
{
    // The options replace built-in templates code by code and may add new ones; codes they don't
    // mention keep the default.
    for (const auto& [code, value] : options.variables)
        variables_[code] = value;
    vat_['A'].rate = 20;
    vat_['B'].rate = 10;
    for (char l = 'C'; l <= 'H'; ++l)
        vat_[l].rate = 0;
    vat_['X'].rate = 0;  // outside VAT
    paymentNames_[1] = "Uhradené";
    paymentNames_[16] = "Hotovosť";
    offline_ = options.offline;
    // Runs last, so the defaults set above can't overwrite what it restores.
    if (!options.stateFile.empty())
        loadState();
}

// Commands that are answered with data and leave the state as it is. apply() takes them before the
// strictState checks, so they work with or without an open receipt, and handle() doesn't save
// after them.
bool DeviceState::isQuestion(std::uint8_t c)
{
    switch (c) {
    case 0x92: case 0x93: case 0x97: case 0x98: case 0x99: case 0x9A: case 0x9B:
    case 0x9C: case 0x9D: case 0x9F: case 0xAF: case 0x79: case 0x7B:
        return true;
    default:
        return false;
    }
}

Outcome DeviceState::refuse(std::uint8_t error) const
{
    Outcome o;
    o.kind = Outcome::Kind::Refuse;
    o.error = error;
    return o;
}

// Saves after refused commands too, since a refusal can itself change state, as in
// correctDocument(). Closing or cancelling clears current_.open inside apply(), so the finished
// receipt is covered by the save that follows the same frame.
Outcome DeviceState::handle(const Frame& frame)
{
    Outcome o = apply(frame);
    // the storage as it stands between documents; an open receipt is not kept
    if (!options_.stateFile.empty() && !isQuestion(frame.command) && !current_.open)
        saveState();
    return o;
}

// Order matters: questions first, then the strictState checks, then the commands with their own
// handler, and last the report, upload and record-only groups. A byte that none of them claims is
// refused with errUnknown. An empty Outcome is a plain acknowledgement.
Outcome DeviceState::apply(const Frame& frame)
{
    const std::uint8_t c = frame.command;
    const Fields& f = frame.fields;
    if (isQuestion(c))
        return question(c, f);
    if (options_.strictState) {
        if (needsOpenReceipt(c) && !current_.open)
            return refuseState();
        if (needsClosedReceipt(c) && current_.open)
            return refuseState();
    }
    switch (c) {
    case 0x20: case 0x22: case 0x2A: case 0x2B:
    case 0xCA: case 0xCB: case 0xC9: case 0xAE: case 0x96: case 0xA7: case 0x9E:
        return receiptCommand(c, f);
    case 0x24: case 0x25: case 0x28: case 0x2D: case 0xC0: case 0xB3:
        return itemLine(c, f);
    case 0x26: case 0x34: case 0x27: case 0x2C: case 0x35: case 0x2E:
        return discountLine(c, f);
    case 0x30: case 0x36:
        return payment(c, f);
    case 0x31: case 0x32:
        print(f.size() > 1 ? f[1] : std::string());
        if (current_.open) {
            // Text lines have no amount and no VAT letter. They are kept for the record of the
            // receipt, but receiptState() passes over them.
            Line line{c, f, f.size() > 1 ? f[1] : std::string(), 0, 0};
            current_.lines.push_back(line);
        }
        return {};
    case 0x37:
        print("BARCODE " + (f.size() > 1 ? f[1] : std::string()));
        if (current_.open)
            current_.lines.push_back(Line{c, f, f.size() > 1 ? f[1] : std::string(), 0, 0});
        return {};
    case 0xBE: case 0x90: case 0xB8: case 0xBB: case 0xB7: case 0xBD: case 0xB0: case 0xF1:
        return setupCommand(c, f);
    case 0x95:
        return correctDocument(f);
    default:
        break;
    }
    if (reportCommandByte(c))
        return reportCommand(c, f);
    if (uploadCommand(c)) {
        // The command frame only empties its target; the contents arrive afterwards through
        // upload(). Without the clearing, a repeated upload would be added to the earlier image.
        settings_[c] = f;
        if (c == 0xED)
            qr_.clear();
        else
            graphics_[{c, uploadKey(frame)}].clear();
        return {};
    }
    if (plainCommand(c)) {
        settings_[c] = f;
        if (c == 0x38 || c == 0xC5)
            print(f.size() > 1 ? f.back() : std::string());
        return {};
    }
    return refuse(options_.errUnknown);
}

// Appends, so data may come in several parts. It relies on the command frame having passed through
// apply() first, which empties the same buffer.
void DeviceState::upload(const Frame& frame, const std::string& data)
{
    if (frame.command == 0xED)
        qr_ += data;
    else
        graphics_[{frame.command, uploadKey(frame)}] += data;
}

Outcome DeviceState::receiptCommand(std::uint8_t c, const Fields& f)
{
    switch (c) {
    case 0x20: {
        if (f.size() < 6)
            return refuseValue();
        // All six fields must be integers, and they are checked before current_ is replaced, so a
        // bad frame leaves the earlier document untouched.
        int values[6];
        for (int i = 0; i < 6; ++i) {
            auto v = parseInt(f[static_cast<std::size_t>(i)]);
            if (!v)
                return refuseValue();
            values[i] = *v;
        }
        // Without strictState, a receipt still open is dropped here: it reaches neither closed_
        // nor the registered totals.
        current_ = Document{};
        current_.open = true;
        current_.number = receiptNumber_ + 1;  // a cancelled receipt gives its number back
        current_.saleType = values[1];
        current_.commType = values[2];
        current_.paragonType = values[3];
        print("PARAGON " + std::to_string(current_.number));
        return {};
    }
    case 0x22:
        if (!current_.open)
            return {};
        // The half cent absorbs rounding noise in the comparison: with a total of 10.00, 9.99 paid
        // is refused and 10.00 passes. The receipt stays open after the refusal, and the flag lets
        // one later 0x95 succeed.
        if (options_.strictState && current_.paid + 0.005 < current_.total) {
            correctionPending_ = true;
            return refuseState();
        }
        return closeReceipt();
    case 0x2B:
        if (!current_.open)
            return {};
        return cancelReceipt(f);
    case 0x2A: {
        if (!lastReceipt_)
            return refuseState();
        // Goes straight to the journal rather than through print(), which would add the copy to
        // the text of a receipt that happens to be open.
        addToJournal("KOPIA\n" + lastReceipt_->text);
        return {};
    }
    default:
        // eKasa additions of the open receipt; the invoice number is printed
        if (current_.open) {
            current_.extras[c] = f;
            if (c == 0xC9)
                print("FAKTURA " + (f.empty() ? std::string() : f[0]));
        }
        return {};
    }
}

// Checks every field before touching the receipt, so a refused line leaves the total alone. Only
// 0x24 keeps the sign it was sent with; the other commands are always booked as negative, so 0x25
// with "3,50" and with "-3,50" both take 3.50 off the total.
Outcome DeviceState::itemLine(std::uint8_t c, const Fields& f)
{
    Line line;
    line.command = c;
    line.fields = f;
    if (c == 0xC0 || c == 0xB3) {
        // title, amount, vat, price [, voucher number]
        if (f.size() != (c == 0xC0 ? 5u : 4u) || f[2].size() != 1 || !vat_.count(f[2][0]))
            return refuseValue();
        auto price = parseNumber(f[3]);
        if (!price || !parseNumber(f[1]))
            return refuseValue();
        line.text = f[0];
        line.vat = f[2][0];
        line.amount = -cents(std::fabs(*price));
    } else {
        // row, text, totalPrice, vat, amount, unitPrice, unit [, receipt number]
        const std::size_t expected = (c == 0x25 || c == 0x28) ? 8 : 7;
        if (f.size() != expected || f[3].size() != 1 || !vat_.count(f[3][0]))
            return refuseValue();
        auto total = parseNumber(f[2]);
        if (!total || !parseNumber(f[4]) || !parseNumber(f[5]))
            return refuseValue();
        line.text = f[1];
        line.vat = f[3][0];
        line.amount = c == 0x24 ? cents(*total) : -cents(std::fabs(*total));
    }
    // With no receipt open (possible only without strictState) the line is still printed to the
    // journal but counts in no total.
    if (current_.open) {
        current_.total = cents(current_.total + line.amount);
        current_.lines.push_back(line);
    }
    print(line.text + " " + fixed2(line.amount) + " " + std::string(1, line.vat));
    return {};
}

Outcome DeviceState::discountLine(std::uint8_t c, const Fields& f)
{
    Line line;
    line.command = c;
    line.fields = f;
    if (c == 0x27) {
        if (f.size() != 3)
            return refuseValue();
        if (!current_.open)
            return {};
        current_.subtotalDone = true;
        line.text = f[1];
        current_.lines.push_back(line);
        print("MEDZISUCET " + fixed2(current_.total));
        return {};
    }
    if (c == 0x2E) {
        // row, description, operation type (0 deposit, other withdrawal), amount, payment number
        if (f.size() != 5)
            return refuseValue();
        auto op = parseInt(f[2]);
        auto amount = parseNumber(f[3]);
        if (!op || !amount || !parseInt(f[4]))
            return refuseValue();
        // a cash movement: not part of the total the payments must cover
        line.text = f[1];
        // The sign comes from the operation type alone, whatever sign was sent. current_.total is
        // left as it is, so a deposit never changes what closing the receipt requires.
        line.amount = *op == 0 ? cents(std::fabs(*amount)) : -cents(std::fabs(*amount));
        if (current_.open)
            current_.lines.push_back(line);
        print((*op == 0 ? "VKLAD " : "VYBER ") + fixed2(std::fabs(line.amount)));
        return {};
    }
    // 0x26 row, desc, op, value, vat   0x34 row, desc, op, value, vat, total
    // 0x2C row, desc, op, value, vat   0x35 row, desc, op, value, total, vat
    const std::size_t expected = (c == 0x26 || c == 0x2C) ? 5 : 6;
    if (f.size() != expected)
        return refuseValue();
    auto op = parseInt(f[2]);
    auto value = parseNumber(f[3]);
    if (!op || !value || *op < 0 || *op > 3)
        return refuseValue();
    // Only 0x35 has the letter after the total. An empty field or a space is accepted as no
    // letter; otherwise it must be a known VAT letter.
    const std::string& vat = c == 0x35 ? f[5] : f[4];
    if (vat.size() > 1 || (vat.size() == 1 && vat[0] != ' ' && !vat_.count(vat[0])))
        return refuseValue();
    if (!current_.open)
        return {};
    double base = 0;
    bool itemDiscount = c == 0x26 || c == 0x34;
    // An item discount takes its base and VAT letter from the last item line, found by scanning
    // past texts, vouchers and earlier discounts. A second 10 % on an item of 10.00 is therefore
    // again 1.00. With no item there is nothing to reckon from, and the command is refused even
    // without strictState.
    if (itemDiscount) {
        const Line* last = nullptr;
        for (const Line& l : current_.lines)
            if (l.command == 0x24 || l.command == 0x2D || l.command == 0x25 || l.command == 0x28)
                last = &l;
        if (!last)
            return refuseState();
        base = last->amount;
        line.vat = last->vat;
    } else {
        // The base is the running total with earlier discounts already in it, so two discounts of
        // 10 % on 100.00 take off 10.00 and then 9.00.
        base = current_.total;
        line.vat = vat.empty() ? 0 : vat[0];
    }
    // operation type: 0 discount, 1 surcharge (amounts); 2 discount, 3 surcharge (percent)
    double amount = *op >= 2 ? std::fabs(base) * std::fabs(*value) / 100.0 : std::fabs(*value);
    // Even types lower the total and odd ones raise it, whatever the sign of the value sent. Type
    // 3 with value 5 on a base of 80.00 adds 4.00.
    line.amount = (*op % 2 == 0) ? -cents(amount) : cents(amount);
    line.text = f[1];
    current_.total = cents(current_.total + line.amount);
    current_.lines.push_back(line);
    print(line.text + " " + fixed2(line.amount));
    return {};
}

Outcome DeviceState::payment(std::uint8_t c, const Fields& f)
{
    // row, number, total, payed, rate, description [, total payed]
    if (f.size() != (c == 0x36 ? 7u : 6u))
        return refuseValue();
    auto row = parseInt(f[0]);
    auto number = parseInt(f[1]);
    auto total = parseNumber(f[2]);
    auto payed = parseNumber(f[3]);
    if (!row || !number || !total || !payed)
        return refuseValue();
    if (!current_.open)
        return {};
    Payment p;
    p.row = *row;
    p.number = *number;
    p.total = cents(*total);
    p.payed = cents(*payed);
    p.exchangeRate = f[4];
    p.description = f[5];
    current_.payments.push_back(p);
    // a tender of 0 pays what is left, and its line shows that amount; on a refund (a negative
    // total) what is left is paid out, and shows negative
    const double left = current_.total - current_.paid;
    // With a total of 12.30 and 5.00 already paid, a tender of 0 pays 7.30; with a total of -8.00
    // and nothing paid it gives -8.00. The min and max stop an overpaid receipt from changing
    // sign: a total of 10.00 with 12.00 paid gives 0, not -2.00.
    double pays = p.total != 0 ? p.total : current_.total < 0 ? std::min(0.0, left) : std::max(0.0, left);
    current_.paid = cents(current_.paid + pays);
    auto name = paymentNames_.find(p.number);
    print((name != paymentNames_.end() ? name->second : p.description) + " " + fixed2(pays));
    return {};
}

Outcome DeviceState::correctDocument(const Fields& f)
{
    // A correction is accepted once for each pending state. With none pending, the reason is left
    // in B51, where the host can read it with 0x92 after the refusal.
    if (!correctionPending_) {
        variables_["B51"] = "0;" + std::to_string(kNothingToCorrect);
        return refuse(kPpekSpecific);
    }
    correctionPending_ = false;
    settings_[0x95] = f;
    return {};
}

// Finishes the open receipt in a fixed order: ids, their printed lines, then the counters, and
// last the copies. lastReceipt_ and closed_ receive copies, so whatever they should contain must
// be set in d before that.
Outcome DeviceState::closeReceipt()
{
    Document& d = current_;
    print("SPOLU " + fixed2(d.total));
    // When offline the uid stays empty. That is the mark used further on: it prints as "null",
    // counts the receipt as unsent and turns {lastOffline} into 1.
    if (!offline_) {
        d.uid = "O-" + hexDigits(seed_ + static_cast<std::uint64_t>(d.number) * 7919u + closedCount_, 32);
    }
    d.okp = hexDigits(seed_ + static_cast<std::uint64_t>(d.number) * 104729u + closedCount_ + 17u, 40);
    print("OKP: " + d.okp);
    print("UID: " + (d.uid.empty() ? std::string("null") : d.uid));
    // Must follow the prints above, because print() adds to the receipt's text only while it is
    // open.
    d.open = false;
    // The number is used up only now, on success; until then receiptNumber_ still names the last
    // finished receipt.
    receiptNumber_ = d.number;
    ++registered_;
    registeredTotal_ = cents(registeredTotal_ + d.total);
    ++sinceClosure_;
    sinceClosureTotal_ = cents(sinceClosureTotal_ + d.total);
    if (d.uid.empty())
        ++unsent_;
    lastReceipt_ = d;
    keepClosed(d);
    return {};
}

// Takes registered and cancelled receipts alike. closedCount_ goes on counting when old documents
// are dropped from closed_, and it feeds the ids of later receipts.
void DeviceState::keepClosed(const Document& d)
{
    ++closedCount_;
    pushBounded(closed_, d, options_.keepDocuments);
}

// Leaves the registered totals, the closure totals and lastReceipt_ alone, so a cancelled receipt
// is found only through closed_ and the journal.
Outcome DeviceState::cancelReceipt(const Fields& f)
{
    Document& d = current_;
    print("STORNO " + (f.size() > 1 ? f[1] : std::string()));
    d.cancelled = true;
    d.open = false;
    // When the flag is off, the next receipt gets this same number, so closed_ can hold a
    // cancelled and a registered document under one number; findDocument() chooses between them.
    if (numberCancelled_)
        receiptNumber_ = d.number;
    keepClosed(d);
    return {};
}

// Each case refuses before it changes anything, and the fields are recorded in settings_ only
// after acceptance.
Outcome DeviceState::setupCommand(std::uint8_t c, const Fields& f)
{
    switch (c) {
    case 0xBE: {
        // password, letter, rate, reverse constant
        if (f.size() != 4 || f[1].size() != 1 || f[1][0] < 'A' || f[1][0] > 'H')
            return refuseValue();
        auto rate = parseInt(f[2]);
        if (!rate)
            return refuseValue();
        vat_[f[1][0]] = VatRate{*rate, f[3]};
        break;
    }
    case 0x90: {
        // password, 10 numbers | password, 16 numbers, date
        if (f.size() != 11 && f.size() != 18)
            return refuseValue();
        // 11 fields give five rate and constant pairs for A to E, 18 give eight for A to H. All
        // numbers are parsed before vat_ is written, so one bad field leaves the whole table as it
        // was. The numbers 20, 1, 10, 0 at the start set A to rate 20 with "1" and B to rate 10
        // with "0".
        std::size_t pairs = f.size() == 11 ? 5 : 8;
        std::vector<int> values;
        for (std::size_t i = 1; i <= pairs * 2; ++i) {
            auto v = parseInt(f[i]);
            if (!v)
                return refuseValue();
            values.push_back(*v);
        }
        for (std::size_t k = 0; k < pairs; ++k)
            vat_[static_cast<char>('A' + k)] = VatRate{values[2 * k], std::to_string(values[2 * k + 1])};
        break;
    }
    case 0xB8: {
        // name, number, minimum currency, overpay
        if (f.size() != 4)
            return refuseValue();
        auto slot = parseInt(f[1]);
        if (!slot || !parseNumber(f[2]))
            return refuseValue();
        paymentNames_[*slot] = f[0];
        break;
    }
    case 0xBB:
        if (f.size() != 3 || !parseInt(f[0]) || !parseNumber(f[1]))
            return refuseValue();
        break;
    case 0xB7:
        // old, new
        if (f.size() != 2 || f[0] != password_)
            return refuseValue();
        password_ = f[1];
        break;
    case 0xBD: {
        // password, number, value
        if (f.size() != 3)
            return refuseValue();
        auto number = parseInt(f[1]);
        auto value = parseInt(f[2]);
        if (!number || !value)
            return refuseValue();
        parameters_[*number] = *value;
        break;
    }
    case 0xB0:
        fiscalized_ = true;
        break;
    case 0xF1:
        fiscalized_ = false;
        break;
    default:
        break;
    }
    settings_[c] = f;
    return {};
}

Outcome DeviceState::reportCommand(std::uint8_t c, const Fields& f)
{
    // Recorded before the checks, unlike in setupCommand(), so settings_ also shows a refused
    // report.
    settings_[c] = f;
    if (c == 0x50) {
        if (f.size() != 2 || f[0].size() != 1 || !parseInt(f[1]))
            return refuseValue();
        // Only "Z" ends the period: its text takes the count and total since the last closure, so
        // both are reset after it is built. Another letter just leaves a line in the journal.
        if (f[0] == "Z") {
            ++closure_;
            std::string text = "Z " + std::to_string(closure_) + ";" + std::to_string(sinceClosure_) + ";" +
                               fixed2(sinceClosureTotal_) + "\n";
            sinceClosure_ = 0;
            sinceClosureTotal_ = 0;
            closures_.push_back(text);
            addToJournal(text);
        } else {
            addToJournal(f[0] + " REPORT\n");
        }
        return {};
    }
    // The command byte appears in decimal, so 0x51 is logged as "REPORT 81".
    std::string line = "REPORT " + std::to_string(c);
    for (const std::string& field : f)
        line += " " + field;
    addToJournal(line + "\n");
    return {};
}

// The zero byte stands only between records: none gives an empty answer and one gives its bare
// text.
std::string DeviceState::structRecords(const std::vector<std::string>& records) const
{
    // structured journal records are separated by zero bytes
    std::string out;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i)
            out += '\0';
        out += records[i];
    }
    return out;
}

// Leading zeros are dropped, so "00000000012" finds 12, and all zeros mean 0. The search runs from
// the newest document back. The pointer leads into closed_ and must be used before another
// document is kept there.
const Document* DeviceState::findDocument(const std::string& numberText) const
{
    std::size_t start = numberText.find_first_not_of('0');
    auto n = parseInt(start == std::string::npos ? std::string("0") : numberText.substr(start));
    if (!n)
        return nullptr;
    // the registered receipt of that number, else a cancelled one that had it
    const Document* cancelled = nullptr;
    for (auto it = closed_.rbegin(); it != closed_.rend(); ++it)
        if (it->number == *n) {
            if (!it->cancelled)
                return &*it;
            if (!cancelled)
                cancelled = &*it;
        }
    return cancelled;
}

Outcome DeviceState::question(std::uint8_t c, const Fields& f)
{
    Outcome o;
    o.kind = Outcome::Kind::Answer;
    switch (c) {
    case 0x92: {
        if (f.empty())
            return refuseValue();
        // An unknown code isn't refused; it gets an empty answer, without even the line end.
        auto it = variables_.find(f[0]);
        if (it != variables_.end())
            o.answer = expand(it->second) + "\r\n";
        break;
    }
    case 0x93:
        if (lastReceipt_)
            o.answer = lastReceipt_->text;
        break;
    case 0x9C: case 0x9D: {
        if (f.size() != 3)
            return refuseValue();
        o.answer = f[0] + ";" + f[1] + ";" + f[2] + ";" + std::to_string(registered_) + ";" + fixed2(registeredTotal_);
        break;
    }
    case 0x9F:
        o.answer = journal_;
        break;
    case 0x97: case 0x9A: {
        std::vector<std::string> records;
        for (const Document& d : closed_)
            records.push_back(d.text);
        o.answer = structRecords(records);
        break;
    }
    case 0x98: case 0x9B: {
        // 0x9B carries one extra field ahead of the range, so its limits sit one place further on.
        std::size_t first = c == 0x9B ? 1 : 0;
        if (f.size() != first + 2)
            return refuseValue();
        auto from = parseInt(f[first]);
        auto to = parseInt(f[first + 1]);
        if (!from || !to)
            return refuseValue();
        std::vector<std::string> records;
        // The range is clipped to the closures kept: with two of them, a request for 0 to 5
        // returns the first and second.
        for (int k = std::max(*from, 1); k <= *to && k <= static_cast<int>(closures_.size()); ++k)
            records.push_back(closures_[static_cast<std::size_t>(k - 1)]);
        o.answer = structRecords(records);
        break;
    }
    case 0x99: {
        if (f.size() != 1)
            return refuseValue();
        if (const Document* d = findDocument(f[0]))
            o.answer = d->text;
        break;
    }
    case 0xAF: {
        if (f.size() != 2)
            return refuseValue();
        if (const Document* d = findDocument(f[1]))
            o.answer = std::to_string(d->number) + ";" + d->okp + ";" + (d->uid.empty() ? "null" : d->uid);
        break;
    }
    case 0x79: case 0x7B: {
        // a backup page of 512 bytes or the RAM image of 1024 bytes, zero bytes included
        int page = 0;
        if (c == 0x79) {
            auto p = f.size() == 2 ? parseInt(f[1]) : std::nullopt;
            if (!p)
                return refuseValue();
            page = *p;
        }
        std::size_t size = c == 0x79 ? 512 : 1024;
        // The filler depends on the page, so different pages can be told apart: page 2 starts with
        // byte 62, then 63, and so on, wrapping after 255.
        for (std::size_t i = 0; i < size; ++i)
            o.answer += static_cast<char>((static_cast<std::size_t>(page) * 31u + i) & 0xFF);
        break;
    }
    default:
        break;
    }
    return o;
}

// 0 means no open receipt, 2 open with at most texts and barcodes, 4 with another line such as an
// item or discount, and 10 once a payment has been taken. Payments are tested first because they
// outrank the lines.
int DeviceState::receiptState() const
{
    if (!current_.open)
        return 0;
    if (!current_.payments.empty())
        return 10;
    for (const Line& l : current_.lines)
        if (l.command != 0x31 && l.command != 0x32 && l.command != 0x37)
            return 4;
    return 2;
}

// Fills the placeholders of a template in one pass, so "0;{vatA}" becomes "0;20" with the default
// rates. Inserted text isn't scanned again: a payment name containing braces comes out as it is.
std::string DeviceState::expand(const std::string& text) const
{
    const Document* last = lastReceipt_ ? &*lastReceipt_ : nullptr;
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "receiptState")
            return std::to_string(receiptState());
        if (name == "receiptNumber")
            return receiptNumberText(receiptNumber_);
        if (name == "openNumber")
            return std::to_string(current_.open ? current_.number : 0);
        if (name == "lastUid")
            return last && !last->uid.empty() ? last->uid : std::string("null");
        if (name == "lastOkp")
            return last ? last->okp : std::string();
        if (name == "lastTotal")
            return fixed2(last ? last->total : 0.0);
        if (name == "lastRounding")
            return std::string("0.00");
        if (name == "lastOffline")
            return std::string(last && last->uid.empty() ? "1" : "0");
        if (name == "lastTransaction") {
            if (!last)
                return std::string();
            auto t = last->extras.find(0xAE);
            return t != last->extras.end() && !t->second.empty() ? t->second[0] : std::string();
        }
        if (name == "closure")
            return std::to_string(closure_);
        if (name == "unsent")
            return std::to_string(unsent_);
        if (name.size() == 4 && name.compare(0, 3, "vat") == 0) {
            auto it = vat_.find(name[3]);
            return std::to_string(it != vat_.end() ? it->second.rate : 0);
        }
        // A slot without a name gives empty text, while a suffix that isn't a number counts as an
        // unknown name.
        if (name.compare(0, 7, "payment") == 0) {
            auto slot = parseInt(name.substr(7));
            if (!slot)
                return std::nullopt;
            auto it = paymentNames_.find(*slot);
            return it != paymentNames_.end() ? it->second : std::string();
        }
        return std::nullopt;
    };
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t open = text.find('{', pos);
        std::size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
        // Without a further complete pair of braces, the rest is copied literally and the loop
        // ends.
        if (close == std::string::npos) {
            out += text.substr(pos);
            break;
        }
        out += text.substr(pos, open - pos);
        auto v = value(text.substr(open + 1, close - open - 1));
        // An unknown name stays in the output with its braces, which makes a mistyped template
        // visible.
        out += v ? *v : text.substr(open, close - open + 1);
        pos = close + 1;
    }
    return out;
}

std::string DeviceState::variable(const std::string& code) const
{
    auto it = variables_.find(code);
    return it == variables_.end() ? std::string() : expand(it->second);
}

// Returns the template with its placeholders, where variable() returns the filled-in text.
std::string DeviceState::variableTemplate(const std::string& code) const
{
    auto it = variables_.find(code);
    return it == variables_.end() ? std::string() : it->second;
}

void DeviceState::setVariable(const std::string& code, std::string value)
{
    variables_[code] = std::move(value);
}

// A copy of the open receipt, or else of the newest finished one, cancelled or not. When closed_
// is empty, current_ serves: it is blank before the first receipt and otherwise still holds the
// last one, since only 0x20 replaces it.
Document DeviceState::document() const
{
    if (current_.open || closed_.empty())
        return current_;
    return closed_.back();
}

void DeviceState::print(const std::string& line)
{
    if (current_.open)
        current_.text += line + "\n";
    addToJournal(line + "\n");
}

void DeviceState::addToJournal(const std::string& text)
{
    journal_ += text;
    if (journal_.size() <= options_.journalBytes)
        return;
    // forget the oldest whole lines
    std::size_t cut = journal_.size() - options_.journalBytes;
    // Starting at cut - 1 keeps a line that begins exactly at the cut. With 110 bytes and a limit
    // of 100, a newline at index 9 removes 10 bytes and leaves 100; a later one removes the line
    // to its end. If no newline follows, the journal is emptied.
    std::size_t lineEnd = journal_.find('\n', cut == 0 ? 0 : cut - 1);
    journal_.erase(0, lineEnd == std::string::npos ? journal_.size() : lineEnd + 1);
}

}  // namespace fmsim::detail
