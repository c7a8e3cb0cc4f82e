/*
 * Loads short bills through loadBill and checks what the caret attributes for paragon, invoice,
 * customer and e-mail do to the receipt. An attribute runs from its letter to ^k. Paragon and
 * invoice also change the receipt type, so the bills mix them with ESC letters that set a type.
 * The last test follows text and payments into items, tender sums and closing lines.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EKasaTestEnvironment.h"

using ekasatest::loadBill;

namespace {

class HeaderAttributes : public ekasatest::EKasaTest {};

// Appended to the bills because a load without a total sequence fails with -550.
const std::string total = "\033k5\r\n";

}  // namespace

TEST_F(HeaderAttributes, paragonOnASale) {
    auto receipt = loadBill("\033b\r\n^P20240131120000123^k\r\nText\r\n" + total);
    EXPECT_EQ(receipt->getType(), 5);
    EXPECT_TRUE(receipt->isParagon());
    EXPECT_EQ(receipt->getParagonNumber(), 123);
    EXPECT_EQ(receipt->getParagonDate(), "2024-01-31T12:00:00+01:00");
    EXPECT_EQ(receipt->getCreationTime(), "2024-03-05T09:07:03+01:00");
    // The offset follows the paragon's own date: +02:00 in July, +01:00 in January.
    EXPECT_EQ(loadBill("^P20240731120000-5^kT\r\n" + total)->getParagonDate(), "2024-07-31T12:00:00+02:00");
}

TEST_F(HeaderAttributes, paragonNumbers) {
    struct Case {
        const char* value;
        int number;
    };
    // The number starts after the 14 date digits and ends at the first character that does not
    // belong to it, so 12ab gives 12. The last value is the 32-bit maximum.
    const Case cases[] = {{"12ab", 12}, {" 7", 7}, {"-5", -5}, {"+8", 8}, {"2147483647", 2147483647}};
    for (const Case& c : cases)
        EXPECT_EQ(loadBill(std::string("^P20240131120000") + c.value + "^kT\r\n" + total)->getParagonNumber(), c.number)
            << c.value;
}

TEST_F(HeaderAttributes, badParagons) {
    const char* unreadable = "chyba v čísle paragonu";
    // Among the refused forms are a date one digit short, month 13, 30 February, hour 24, a number
    // one above the 32-bit maximum and a missing ^k. The last one, 02:30 on 31 March 2024, does
    // not exist in Central European time, where clocks jump from 02:00 to 03:00.
    for (const char* value : {"2024013112000^k", "20240131120000^k", "20241331120000123^k", "20240230120000123^k",
                              "20240131240000123^k", "20240131126000123^k", "abcd0131120000123^k", "^k",
                              "202401311200002147483648^k", "20240131120000123", "20240331023000123^k"}) {
        EXPECT_FM_ERROR(loadBill(std::string("^P") + value + "T\r\n" + total), -124, unreadable);
    }
    // Zero can be read as a number but fails a separate check, hence the other message.
    EXPECT_FM_ERROR(loadBill("^P202401311200000^kT\r\n" + total), -124, "Paragon number is not valid");
    EXPECT_FM_ERROR(loadBill("\033v^P20240131120000123^k" + total), -126, "Paragon sequence on type: VY");
    EXPECT_FM_ERROR(loadBill("\033N^P20240131120000123^k" + total), -126, "Paragon sequence on type: ND");
    // The first paragon has already changed the type to 5, so the second no longer meets a sale.
    EXPECT_FM_ERROR(loadBill("^P20240131120000123^k^P20240131120000124^k" + total), -126,
                    "Paragon sequence on type: PD");
}

TEST_F(HeaderAttributes, invoiceTurnsTheReceiptIntoAnInvoicePayment) {
    // An octal escape ends after three digits, so this is ESC followed by the character 0.
    const std::string kind = "\0330\r\n";
    struct Case {
        std::string bill;
        int type;
    };
    // An invoice gives type 1, or 6 together with a paragon in either order. A type set before it
    // by ESC V or ESC B gives way.
    const Case cases[] = {
        {"^Iinv1^k" + kind, 1},
        {"^P20240131120000123^k^Iinv1^k" + kind, 6},
        {"^Iinv1^k^P20240131120000123^k" + kind, 6},
        {"\033V^Iinv1^k" + kind, 1},
        {"\033B^Iinv1^k" + kind, 1},
    };
    for (const Case& c : cases) {
        auto receipt = loadBill(c.bill + total);
        EXPECT_EQ(receipt->getType(), c.type) << c.bill;
        EXPECT_EQ(receipt->getInvoiceNumber(), "inv1");
    }
    EXPECT_EQ(loadBill("^Ia^k^I" + std::string(50, 'n') + "^k" + kind + total)->getInvoiceNumber(), std::string(50, 'n'));
    for (const std::string& bad : {std::string(), std::string(51, 'n')})
        EXPECT_FM_ERROR(loadBill("^I" + bad + "^k" + kind + total), -507, "Invoice number is not valid");
    EXPECT_FM_ERROR(loadBill("^Iinv1" + kind + total), -1003, "CHYBA,Ukoncovacia sekvencia ^k nenajdena");
}

TEST_F(HeaderAttributes, customer) {
    auto receipt = loadBill("^c3SK1234567890^kT\r\n" + total);
    // The stored type is the digit less one: 3 gives 2 here, 4 gives 3 below.
    EXPECT_EQ(receipt->getCustomerIdType(), 2);
    EXPECT_EQ(receipt->getCustomerId(), "SK1234567890");
    EXPECT_FM_ERROR(loadBill("^c1AB-12^kT\r\n" + total), -507, "CustomerId is not valid");
    EXPECT_FM_ERROR(loadBill("^c1AB12^k^c2CD34^kT\r\n" + total), -508, "Bloček môže obsahovať iba jeden typ zákazníka");
    // A second customer is refused before its digit is judged; on its own, ^c9 would be ignored.
    EXPECT_FM_ERROR(loadBill("^c1AB12^k^c9T\r\n" + total), -508, "Bloček môže obsahovať iba jeden typ zákazníka");

    // An unknown type digit reads nothing: the rest is receipt text, and a later one still counts.
    auto unknown = loadBill("^c9XY^k\r\n" + total);
    EXPECT_EQ(unknown->getCustomerIdType(), 4);
    ASSERT_EQ(unknown->getItems().size(), 1u);
    EXPECT_EQ(unknown->getItems()[0].line(), "XY^k");
    auto later = loadBill("^c9\r\n^c4ABC^kT\r\n" + total);
    EXPECT_EQ(later->getCustomerIdType(), 3);
    EXPECT_EQ(later->getCustomerId(), "ABC");
}

TEST_F(HeaderAttributes, email) {
    EXPECT_EQ(loadBill("^e^kT\r\n" + total)->getEmail(), "");
    EXPECT_EQ(loadBill("^ea@b.sk^k^ec@d.sk^kT\r\n" + total)->getEmail(), "c@d.sk");
}

TEST_F(HeaderAttributes, linesAndPayments) {
    auto receipt = loadBill("Before\r\n\033P310.5\r\n\033P310,5\r\n" + total + "After\r\n");
    // Payments on one tender add up: 10.5 + 10,5 = 21. With a payment given, the total makes no
    // entry for tender 1.
    EXPECT_DOUBLE_EQ(receipt->tenderSums.at(3), 21.0);
    EXPECT_EQ(receipt->tenderSums.size(), 1u);
    ASSERT_EQ(receipt->getItems().size(), 1u);
    EXPECT_EQ(receipt->getItems()[0].line(), "Before");
    EXPECT_EQ(receipt->getItems()[0].item().type, 0);
    // A payment leaves its digit as a closing line with flag 1. The line feed after the total ends
    // up at the start of the next closing line.
    const std::vector<EKasa::Receipt::ClosingLine> closing = {{"3", 1}, {"3", 1}, {"\nAfter", 0}};
    EXPECT_EQ(receipt->closingLines, closing);
}
