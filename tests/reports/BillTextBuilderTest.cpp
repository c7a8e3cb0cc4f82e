/*
 * Checks, byte for byte, the command texts built for cash movements, invoice payments, coin
 * counts, locations and text documents. BillTextBuilder keeps the bill it built last and returns
 * it through text(), while the location and document functions stand alone. Operator texts are
 * checked before anything is built, since an ESC, caret or tilde in them would be read as a
 * command; a refusal is an FmException with code -553. The coin count also depends on the current
 * time and zone, which its tests fix first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/FmException.h"
#include "ekasa/Location.h"
#include "platform/Clock.h"
#include "reports/text/BillTextBuilder.h"
#include "reports/text/OperatorText.h"
#include "tests/support/TestTime.h"

namespace {

// Kept as a string of its own because a hex escape takes in the hex digits after it: "\x1Be" in
// one literal would not be ESC followed by e.
const std::string ESC = "\x1B";

// Indexes count from 0 while the printed tenders count from 1, so index 9 is printed as P10.
// Tenders not named stay at zero and get no line.
TenderAmounts tenders(std::initializer_list<std::pair<int, double>> amounts) {
    TenderAmounts out{};
    for (auto [index, amount] : amounts)
        out[static_cast<std::size_t>(index)] = amount;
    return out;
}

// Runs `build` and expects the -553 refusal.
void expectRefused(const std::function<void()>& build, const std::string& what) {
    try {
        build();
        // Reached only when build() returned without throwing; any other exception type passes
        // through and fails the test by itself.
        ADD_FAILURE() << "accepted: " << what;
    } catch (const FmException& e) {
        EXPECT_EQ(e.code(), -553) << what;
        EXPECT_STREQ(e.what(), "Nepovolená sekvencia v doklade") << what;
    }
}

}  // namespace

TEST(BillTextBuilder, depositAndWithdrawal) {
    BillTextBuilder builder;
    const TenderAmounts two = tenders({{0, 10.00}, {1, 2.50}});
    EXPECT_EQ(builder.depositText(two, "", ""),
              ESC + "V^t" + ESC + "P1 10.00 EUR\r\n" + ESC + "P2 2.50 EUR\r\n" + ESC + "k 12.50\r\n" + ESC + "e");
    EXPECT_EQ(builder.text(), builder.depositText(two, "", ""));
    // A withdrawal takes the same positive amounts as a deposit; the builder puts the minus on
    // each tender and on the total.
    EXPECT_EQ(builder.withdrawalText(two, "", ""),
              ESC + "v^t" + ESC + "P1 -10.00 EUR\r\n" + ESC + "P2 -2.50 EUR\r\n" + ESC + "k -12.50\r\n" + ESC + "e");
    EXPECT_EQ(builder.depositText(TenderAmounts{}, "", ""), ESC + "V^t" + ESC + "k 0.00\r\n" + ESC + "e");

    // The lines of the window come unchanged; tender 10 is numbered 10.
    EXPECT_EQ(builder.depositText(tenders({{9, 0.05}}), "Výplata\r\n", "Vyhotovil: Jana\r\n"),
              ESC + "V^tVýplata\r\nVyhotovil: Jana\r\n" + ESC + "P10 0.05 EUR\r\n" + ESC + "k 0.05\r\n" + ESC + "e");
}

TEST(BillTextBuilder, largeAmountsKeepTheirCents) {
    // In single precision 200000.01 reads back as 200000.015625 and the cents go astray.
    BillTextBuilder builder;
    EXPECT_EQ(builder.depositText(tenders({{0, 200000.01}, {1, 0.02}}), "", ""),
              ESC + "V^t" + ESC + "P1 200000.01 EUR\r\n" + ESC + "P2 0.02 EUR\r\n" + ESC + "k 200000.03\r\n" + ESC +
                  "e");
    // 0.1 + 0.2 in binary is 0.30000000000000004; the total is summed in cents.
    EXPECT_EQ(builder.withdrawalText(tenders({{0, 0.1}, {1, 0.2}, {2, 12345678.35}}), "", ""),
              ESC + "v^t" + ESC + "P1 -0.10 EUR\r\n" + ESC + "P2 -0.20 EUR\r\n" + ESC + "P3 -12345678.35 EUR\r\n" +
                  ESC + "k -12345678.65\r\n" + ESC + "e");

    // 999999.99 has nine characters, one more than the amount column of eight, and must still be
    // printed whole.
    InvoicePayment payment;
    payment.invoiceNumber = "1";
    payment.amount = 999999.99;
    payment.tenders[0] = 999999.99;
    const std::string text = builder.invoiceText(payment);
    EXPECT_NE(text.find("999999.99 EUR\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(ESC + "k 999999.99\r\n"), std::string::npos) << text;
}

TEST(BillTextBuilder, invoicePaymentAndReversal) {
    BillTextBuilder builder;
    InvoicePayment payment;
    payment.tenders[0] = 25.00;
    payment.description = "Tovar\r\n";
    payment.issuedBy = "Vyhotovil: Jana\r\n";
    payment.invoiceNumber = "123";
    payment.amount = 25.00;
    payment.paymentForm = "Prevodom";

    const std::string invoiceLine = "č. ^I123^k " + std::string(14, ' ') + ESC + "0NNN   25.00 EUR\r\n";
    ASSERT_EQ(invoiceLine.size(), 44u);
    // The bill is in Windows-1250, where č is the one byte 0xE8. Saved as UTF-8, this source would
    // give it two bytes and the expected line would no longer be 44 long.
    EXPECT_EQ(static_cast<unsigned char>(invoiceLine[0]), 0xE8);
    // Description and issuer bring their own CR LF, while the builder adds one after the payment
    // form. The total comes before the tenders, and the issuer after them.
    EXPECT_EQ(builder.invoiceText(payment), ESC + "B^t\r\nTovar\r\nPrevodom\r\n" + invoiceLine + ESC + "k    25.00\r\n" +
                                                 ESC + "P1    25.00 EUR\r\nVyhotovil: Jana\r\n\r\n" + ESC + "e");

    // The amounts in payment stay positive: the flag alone turns the signs of line, total and
    // tender and changes 0NNN to 9ANN.
    payment.reversal = true;
    const std::string reversalLine = "č. ^I123^k " + std::string(14, ' ') + ESC + "9ANN  -25.00 EUR\r\n";
    EXPECT_EQ(builder.invoiceText(payment), ESC + "B^t\r\nTovar\r\nPrevodom\r\n" + reversalLine + ESC + "k   -25.00\r\n" +
                                                ESC + "P1   -25.00 EUR\r\nVyhotovil: Jana\r\n\r\n" + ESC + "e");
}

// Blanks fill the line up to 44 bytes: a 3-digit number makes 30, so 14 are added. With 17 digits
// the line is exactly full, and with 22 it has 49 bytes, where an unsigned 44 - 49 would wrap to a
// huge count.
TEST(BillTextBuilder, invoiceLineOf44BytesOrMoreGetsNoSpaces) {
    struct Case {
        std::string number;
        std::size_t spaces;
    };
    // "č. ^I" 5, "^k " 3, ESC and flags 5, amount 8, " EUR\r\n" 6: 27 bytes around the number.
    const Case cases[] = {{"", 17}, {"123", 14}, {"1234567890123456", 1}, {"12345678901234567", 0},
                          {"1234567890123456789012", 0}};
    for (const Case& c : cases) {
        InvoicePayment payment;
        payment.invoiceNumber = c.number;
        payment.amount = 1;
        const std::string text = BillTextBuilder().invoiceText(payment);
        const std::string line = "č. ^I" + c.number + "^k " + std::string(c.spaces, ' ') + ESC + "0NNN    1.00 EUR\r\n";
        // The CR LF in front ties the match to the start of a line, so nothing can precede the
        // number's label unnoticed.
        EXPECT_NE(text.find("\r\n" + line), std::string::npos) << c.number;
    }
}

TEST(BillTextBuilder, coinCount) {
    // The zone has to be set before localInstant() converts the local time. The builder is given
    // no time; it prints that of the FixedClock in scope.
    ZoneGuard zone("Europe/Bratislava");
    platform::FixedClock clock(localInstant(2025, 6, 17, 8, 5, 9));
    BillTextBuilder builder;
    // a print 40 wide keeps 39 characters of a line
    const std::string separator = std::string(39, '-') + "\r\n";
    // Denominations with a count of 0 get no line. Euro products are printed whole and cent
    // products with two decimals: 2 x 3 = 6 and 50 x 4 = 2.00, in total 8.00.
    const std::string text = builder.coinCountText({{1, 0}, {2, 3}}, {{50, 4}, {1, 0}}, 40);
    const std::string lines[] = {
        "MINCOVKA            17.06.2025 08:05:09",
        "    2 EUR  x        3 ks =        6 EUR",  // the denomination's column gives the one
        "   50 CENT x        4 ks =     2.00 EUR",
        "Celkom                         8.00 EUR",
    };
    for (const std::string& line : lines)
        EXPECT_EQ(line.size(), 39u) << line;
    EXPECT_EQ(text, ESC + "n\r\n" + separator + lines[0] + "\r\n" + separator + lines[1] + "\r\n" + lines[2] + "\r\n" +
                        separator + lines[3] + "\r\n" + separator + ESC + "e");
    EXPECT_EQ(builder.coinCountText({{1, 0}, {2, 3}}, {{50, 4}, {1, 0}}), text);  // 40 is the usual width

    // Without coins the two separators around the counts meet, and the total is still printed.
    const std::string empty = builder.coinCountText({}, {});
    EXPECT_NE(empty.find(separator + separator + "Celkom                         0.00 EUR\r\n"), std::string::npos);

    // a wider print has the slip 40 wide
    const std::string wide = builder.coinCountText({{2, 3}}, {}, 48);
    EXPECT_NE(wide.find("\r\n" + std::string(40, '-') + "\r\nMINCOVKA             17.06.2025 08:05:09\r\n"),
              std::string::npos);
    EXPECT_NE(wide.find("\r\n     2 EUR  x        3 ks =        6 EUR\r\n"), std::string::npos);
}

TEST(BillTextBuilder, coinCountNumbersWiderThanTheirColumnsKeepEveryDigit) {
    ZoneGuard zone("UTC");
    platform::FixedClock clock(utc(2024, 2, 10, 23, 59, 59));
    struct Case {
        CoinCounts euros, cents;
        int outWidth;
        std::vector<std::string> counts;  // the lines of counts
        std::string total;
    };
    // Counts below zero are left out like zeros: the -1 of 2 CENT has no line and takes nothing
    // from the total of 1999999800.07. Lines that are too long break at blanks, so a number is
    // never split: at width 16, 15 characters remain and the count moves to the second line, the
    // product to the third.
    const Case cases[] = {
        // the blanks nearest the wide number give way first
        {{{200, 9999999}}, {{1, 7}, {2, -1}}, 40,
         {"  200 EUR x 9999999 ks = 1999999800 EUR", "    1 CENT x        7 ks =     0.07 EUR"},
         "Celkom                1999999800.07 EUR"},
        // 20,000,000 notes of 200 EUR pass the 32-bit range
        {{{200, 20000000}}, {}, 40, {" 200 EUR x 20000000 ks = 4000000000 EUR"}, "Celkom                4000000000.00 EUR"},
        {{{50, 9999999}}, {{50, 9999999}}, 40,
         {"   50 EUR  x 9999999 ks = 499999950 EUR", "  50 CENT x 9999999 ks = 4999999.50 EUR"},
         "Celkom                 504999949.50 EUR"},
        // what still does not fit carries on below, right-aligned
        {{{200, 2147483647}}, {}, 40, {"200 EUR x 2147483647", "                  ks = 429496729400 EUR"},
         "Celkom              429496729400.00 EUR"},
        {{{200, 9999999}}, {}, 16, {"200 EUR x", "   9999999 ks =", " 1999999800 EUR"},
         "Celkom\r\n  1999999800.00\r\n            EUR"},
        // a narrower print: the columns on the right stay in line
        {{{5, 3}, {200, 1}}, {{20, 4}}, 33,
         {"  5 EUR x    3 ks =       15 EUR", "200 EUR x    1 ks =      200 EUR", " 20 CENT x   4 ks =     0.80 EUR"},
         "Celkom                215.80 EUR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counts.front());
        const std::string text = BillTextBuilder().coinCountText(c.euros, c.cents, c.outWidth);
        const std::string rule = std::string(static_cast<std::size_t>(c.outWidth - 1), '-') + "\r\n";
        std::string counts;
        for (const std::string& line : c.counts)
            counts += line + "\r\n";
        // The rules on both sides of the counts make an extra or missing line fail the search.
        EXPECT_NE(text.find(rule + counts + rule + c.total + "\r\n" + rule), std::string::npos) << text;
        // Walks the text from one CR LF to the next and measures what lies between; the closing
        // ESC e has no CR LF and is not measured.
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
            EXPECT_LE(end - at, static_cast<std::size_t>(c.outWidth - 1)) << text.substr(at, end - at);
        EXPECT_EQ(text.find(ESC + "p"), std::string::npos);
    }
}

TEST(BillTextBuilder, locationBills) {
    // Coordinates are printed with ten decimals, the first argument as X and the second as Y; a
    // value such as -0.5 keeps its zero before the point.
    const EKasa::Gps gps(48.1486, 17.1077);
    EXPECT_EQ(locationBillText(&gps), ESC + "G\r\n^GX48.1486000000^k\r\n^GY17.1077000000^k\r\n" + ESC + "e");
    const EKasa::Gps west(-0.5, -73.25);
    EXPECT_EQ(locationBillText(&west), ESC + "G\r\n^GX-0.5000000000^k\r\n^GY-73.2500000000^k\r\n" + ESC + "e");

    const EKasa::Other other("Trh");
    EXPECT_EQ(locationBillText(&other), ESC + "G\r\n^OTrh^k\r\n" + ESC + "e");
    // A null location gives just the opening and the end, with no error.
    EXPECT_EQ(locationBillText(nullptr), ESC + "G\r\n" + ESC + "e");

    // Municipality and street get their lines even when empty, here ^AM^k; building number, postal
    // code and registration number are left out when empty.
    EKasa::Address bare;
    bare.setStreetName("Hlavná");
    EXPECT_EQ(locationBillText(&bare), ESC + "G\r\n^AM^k\r\n^ASHlavná^k\r\n" + ESC + "e");

    EKasa::PhysicalAddress full;
    full.setMunicipality("Košice");
    full.setStreetName("Hlavná");
    full.setBuildingNumber("12");
    full.setPostalCode("04001");
    full.setPropertyRegistrationNumber("345");
    // The country is set but has no line in the expected bill.
    full.setCountry("SK");
    EXPECT_EQ(locationBillText(&full),
              ESC + "G\r\n^AMKošice^k\r\n^ASHlavná^k\r\n^AB12^k\r\n^AP04001^k\r\n^AN345^k\r\n" + ESC + "e");
}

TEST(BillTextBuilder, textDocument) {
    // The id shares the line of ESC n and is followed by CR LF even when empty. Header, body and
    // footer are joined as they come, with no line ends added, then the fixed tail and ESC e.
    EXPECT_EQ(textDocumentText("", "", "Súhrn\n", ""), ESC + "n\r\nSúhrn\n~0D~0A~1D~56~42~01" + ESC + "e");
    EXPECT_EQ(textDocumentText("ID", "HEAD\r\n", "text", "FOOT"),
              ESC + "nID\r\nHEAD\r\ntextFOOT~0D~0A~1D~56~42~01" + ESC + "e");
}

TEST(BillTextBuilder, operatorTextsWithCommandsAreRefused) {
    const std::string unsafe[] = {"a" + ESC + "e", "^k", "~1B~70", "tab\there", "a\rb", "a\nb",
                                  std::string("a\0b", 3), "line\r\nsecond\r\n"};
    // Control bytes, carets and tildes are refused. CR LF is accepted once, at the very end, so
    // the last entry fails because of its first line end.
    for (const std::string& text : unsafe) {
        EXPECT_FALSE(isSafeOperatorText(text));
        BillTextBuilder builder;
        expectRefused([&] { builder.depositText(TenderAmounts{}, text, ""); }, "description " + text);
        expectRefused([&] { builder.withdrawalText(TenderAmounts{}, "", text); }, "operator " + text);
        for (int field = 0; field < 4; ++field) {
            // The conditional yields the field itself, not a copy, so the assignment changes one
            // field and the other texts stay empty; the refusal can come only from that one.
            InvoicePayment payment;
            (field == 0 ? payment.description
             : field == 1 ? payment.issuedBy
             : field == 2 ? payment.invoiceNumber
                          : payment.paymentForm) = text;
            expectRefused([&] { builder.invoiceText(payment); }, "invoice field " + std::to_string(field));
        }
        // The builder is new for each text, so an empty text() shows that refused calls stored no
        // part of a bill.
        EXPECT_EQ(builder.text(), "") << "nothing built";
    }

    // Window lines end in CR LF; Windows-1250 letters and DEL-free printable bytes are kept.
    const std::string safe[] = {"", "Vyhotovil: Ján Čierny\r\n", "Faktúra č. 12/2024 (50 %)", "\x7F\xFF"};
    for (const std::string& text : safe) {
        EXPECT_NO_THROW(BillTextBuilder().depositText(TenderAmounts{}, text, text)) << text;
    }
    InvoicePayment lineEndInNumber;
    lineEndInNumber.invoiceNumber = "12\r\n";
    expectRefused([&] { BillTextBuilder().invoiceText(lineEndInNumber); }, "number with CR LF");
}

TEST(BillTextBuilder, locationTextsWithCommandsAreRefused) {
    const EKasa::Other other("Trh^k");
    expectRefused([&] { locationBillText(&other); }, "other");
    const std::string unsafe = "a~1B";
    for (int field = 0; field < 5; ++field) {
        EKasa::Address address;
        address.setMunicipality("Obec");
        address.setStreetName("Ulica");
        // The setters take the text as it is and the refusal comes from locationBillText. The
        // other fields hold plain text or nothing, so each round tests one field.
        void (EKasa::Address::*setters[])(const std::string&) = {
            &EKasa::Address::setMunicipality, &EKasa::Address::setStreetName, &EKasa::Address::setBuildingNumber,
            &EKasa::Address::setPostalCode, &EKasa::Address::setPropertyRegistrationNumber};
        (address.*setters[field])(unsafe);
        expectRefused([&] { locationBillText(&address); }, "address field " + std::to_string(field));
    }
}
