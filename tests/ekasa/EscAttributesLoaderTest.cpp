#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/TimeText.h"

using ekasatest::loadBill;
using EKasa::EscAttributesLoader;

namespace {

class ReceiptReader : public ekasatest::EKasaTest {};

}  // namespace

TEST_F(ReceiptReader, simpleCashReceipt) {
    auto receipt = loadBill("\033bDakujeme\r\n\033k12.50\r\n");
    EXPECT_EQ(receipt->getType(), 0);
    ASSERT_EQ(receipt->getItems().size(), 1u);
    EXPECT_EQ(receipt->getItems()[0].line(), "Dakujeme");
    EXPECT_DOUBLE_EQ(receipt->getAmountDifference(), 12.5);  // the stated amount against no items
    ASSERT_EQ(receipt->tenderSums.size(), 1u);
    EXPECT_EQ(receipt->tenderSums.at(1), 0);
    EXPECT_EQ(receipt->getCreationTime(), "2024-03-05T09:07:03+01:00");
    EXPECT_EQ(receipt->getParagonDate(), receipt->getCreationTime());

    EXPECT_FM_ERROR(loadBill("\033bDakujeme\r\n"), -550, "Bloček neobsahuje sekvenciu s celkovou sumou");

    // The build flags stay behind: a line given to the finished receipt is no closing line.
    receipt->addLine("late", 0);
    EXPECT_EQ(receipt->getItems().size(), 2u);
    EXPECT_TRUE(receipt->closingLines.empty());
}

TEST_F(ReceiptReader, itemsOfABill) {
    auto receipt = loadBill(
        "\033b^DRohlik^k^Q3^k^J0.50^k\0331NNN 0\r\n"
        "^DMlieko^k^Q-1^k\0332NNN 0.89\r\n"
        "Medzisucet\r\n"
        "^DVratka^k^RA1^k\0334ANN 2.00\r\n"
        "\033k0.39\r\n");
    const auto& items = receipt->getItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].item().getName(), "Rohlik");
    EXPECT_EQ(items[0].item().getPrice().text, "1.50");
    EXPECT_DOUBLE_EQ(items[1].item().quantity.value, 1);  // the minus after ^Q is dropped
    EXPECT_EQ(items[2].line(), "Medzisucet");
    EXPECT_EQ(items[3].item().type, 3);
    EXPECT_NEAR(receipt->getAmount(), 0.39, 1e-9);
    EXPECT_NEAR(receipt->tenderSums.at(1), 0.39, 1e-9);

    EXPECT_FM_CODE(loadBill("\033b^DVratka^k\0334ANN 2.00\r\n\033k2\r\n"), -117);
}

TEST_F(ReceiptReader, totalRangeAndSign) {
    EXPECT_EQ(loadBill("\033vX\r\n\033k10000000\r\n")->getAmount(), -10000000.0);
    EXPECT_FM_ERROR(loadBill("X\r\n\033k10000000.01\r\n"), -507, "Total amount is not valid");
    EXPECT_FM_ERROR(loadBill("X\r\n\033k-10000000.01\r\n"), -507, "Total amount is not valid");
    // Too large for a double: refused, not read as 0.
    EXPECT_FM_ERROR(loadBill("X\r\n\033k1" + std::string(400, '0') + "\r\n"), -507, "Total amount is not valid");
    EXPECT_FM_ERROR(loadBill("X\r\n\033k-" + std::string(400, '9') + ",5\r\n"), -507, "Total amount is not valid");
    struct Case {
        const char* bill;
        int type;
        double amount;
    };
    const Case cases[] = {
        {"\033v\033k5\r\n", 3, -5},
        {"\033k5\r\n\033v", 3, 5},
        {"\033V\033k-5\r\n", 4, 5},
        {"\033v\033k-5\r\n", 3, -5},
        {"\033B\0339Storno\r\n\033k-7\r\n", 1, -7},
    };
    for (const Case& c : cases) {
        auto receipt = loadBill(c.bill);
        EXPECT_EQ(receipt->getType(), c.type) << c.bill;
        EXPECT_EQ(receipt->getAmount(), c.amount) << c.bill;
    }
}

TEST_F(ReceiptReader, escapeCommands) {
    auto paragon = loadBill("^P20240131120000123^k\033BT\r\n\033k5\r\n");
    EXPECT_EQ(paragon->getType(), 5);

    auto payment = loadBill("\033vT\r\n\033P310,5\r\n\033Pxyz\r\n\033k5\r\n");
    EXPECT_DOUBLE_EQ(payment->tenderSums.at(3), 10.5);
    EXPECT_EQ(payment->tenderSums.count(1), 0u);
    const std::vector<EKasa::Receipt::ClosingLine> closing = {{"3", 1}};
    EXPECT_EQ(payment->closingLines, closing);
    ASSERT_EQ(payment->getItems().size(), 2u);
    EXPECT_EQ(payment->getItems()[1].line(), "xyz");

    auto skipped = loadBill("\033v\033Fjunk\033b^Dx^k\0331NNN 5\r\n\033kX\003\033k5\r\n");
    EXPECT_EQ(skipped->getType(), 3);
    EXPECT_TRUE(skipped->getItems().empty());
    EXPECT_DOUBLE_EQ(skipped->getAmount(), -5);

    auto storno = loadBill("\033B^Iinv1^k\0339Storno\r\n\033k5\r\n");
    EXPECT_TRUE(storno->invoiceReversal);
    EXPECT_TRUE(storno->getItems().empty());
    EXPECT_FALSE(loadBill("\033B^Iinv1^k\0330Uhrada\r\n\033k5\r\n")->invoiceReversal);
    EXPECT_FM_CODE(loadBill("\033B^Iinv1^k\033k5\r\n"), -505);

    // \033l does nothing, an unknown escape letter is text.
    auto text = loadBill("\033lA\r\n\033xB\r\n\033k1\r\n");
    ASSERT_EQ(text->getItems().size(), 2u);
    EXPECT_EQ(text->getItems()[0].line(), "A");
    EXPECT_EQ(text->getItems()[1].line(), "\033xB");
}

TEST_F(ReceiptReader, linesOfTheText) {
    auto receipt = loadBill("A\r\n\r\nB\r\n\r\n\r\nHello^Iinv1^k\0330\r\n^tC\r\n\033k5 EUR\r\nZ\r\nlast");
    const auto& items = receipt->getItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].line(), "A");
    EXPECT_EQ(items[1].line(), "\r\nB");  // an empty line starts the next one
    EXPECT_EQ(items[2].line(), "\r\n");   // a second empty line in a row is a line
    EXPECT_EQ(items[3].line(), "C");
    EXPECT_EQ(receipt->getInvoiceNumber(), "inv1");
    // After the total the rest of its line starts the next closing line; "last" has no line end.
    const std::vector<EKasa::Receipt::ClosingLine> closing = {{"EUR", 0}, {"Z", 0}};
    EXPECT_EQ(receipt->closingLines, closing);
}

TEST_F(ReceiptReader, notReadMark) {
    EXPECT_FM_ERROR(loadBill("X\r\n\033k5\r\n\033n"), -116, "Bloček musí obsahovať aspoň jednu položku");
    EXPECT_FM_CODE(loadBill("\033n\033V"), -116);  // no type letter is read either
}

TEST_F(ReceiptReader, secondLoadNeedsRewind) {
    EscAttributesLoader loader("X\r\n\033k5\r\n");
    EXPECT_EQ(loader.load()->getItems().size(), 1u);
    EXPECT_FM_ERROR(loader.load(), -1100, "vstupný súbor neexisuje");
    ASSERT_NE(loader.rewind(), nullptr);
    EXPECT_EQ(loader.load()->getItems().size(), 1u);
}

TEST_F(ReceiptReader, clockBeforeEKasa) {
    clock().set(std::chrono::system_clock::from_time_t(ekasatest::localInstant(2019, 6, 30, 23, 59, 59)));
    try {
        loadBill("X\r\n\033k5\r\n");
        ADD_FAILURE() << "no InvalidDateException";
    } catch (const InvalidDateException& error) {
        EXPECT_EQ(error.code(), -506);
    }
}

// Commands that the end of the text cuts short.
TEST_F(ReceiptReader, commandsAtTheEndOfTheText) {
    using Lines = std::vector<EKasa::Receipt::ClosingLine>;
    using Sums = std::map<uint8_t, double>;
    struct Case {
        const char* bill;
        std::size_t entries;
        Lines closing;
        Sums tenders;
        bool reversal;
    };
    const Case cases[] = {
        // ESC F without ETX skips to the end, attributes included.
        {"X\r\n\033k5\r\n\033Fjunk ^Dx^k\0331NNN 1\r\n", 1, {}, {{1, 0}}, false},
        // ESC 9 without a line end: the invoice kind is still set.
        {"\033B^Iinv1^k\033k5\r\n\0339", 0, {}, {{1, 5}}, true},
        // A payment digit with nothing after it pays 0 on that tender.
        {"X\r\n\033k5\r\n\033P2", 1, {{"2", 1}}, {{2, 0}}, false},
        // ESC P as the last two characters does nothing.
        {"X\r\n\033k5\r\n\033P", 1, {}, {{1, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bill);
        auto receipt = loadBill(c.bill);
        EXPECT_EQ(receipt->getItems().size(), c.entries);
        EXPECT_EQ(receipt->closingLines, c.closing);
        EXPECT_EQ(receipt->tenderSums, c.tenders);
        EXPECT_EQ(receipt->invoiceReversal, c.reversal);
    }
}
