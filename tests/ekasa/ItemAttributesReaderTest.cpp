/*
 * Checks how the text of one receipt item becomes a ReceiptItem. Caret attributes give values such
 * as name, quantity and unit price; an ESC sequence of a digit and three letters gives type,
 * special regulation and VAT index. The number after the sequence is the price, and when it is 0,
 * quantity times unit price takes its place. The tables pair texts with expected fields, error
 * codes or formatted amounts.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/ItemAttributesReader.h"

using namespace EKasa;

namespace {

// Returns the item by value, because the reader it comes from is gone at the end of the statement.
ReceiptItem read(const std::string& text) {
    return ItemAttributesReader(text).item();
}

}  // namespace

TEST(ItemAttributes, sequenceCodesGiveTypeRegulationVatAndPrice) {
    struct Case {
        const char* text;
        int type;
        int regulation;
        int vatIndex;
        double price;
        const char* priceText;
    };
    // In the first row the amount is 0, so the price is 3 × 0.50 = 1.50. Types 2, 3 and 5 end up
    // negative in this table: 4ANN with 2.00 gives -2.00, and -2.00 stays as it is and is not
    // negated twice. The last letter takes part in the VAT index: 4ANN gives 0, 4ANR gives 3.
    const Case cases[] = {
        {"^DRohlik^k^Q3^k^J0.50^k\0331NNN 0", 1, 0, 0, 1.5, "1.50"},
        {"^DRohlik^k\0331NNN Rohlik 1.5", 1, 0, 0, 1.5, "1.50"},
        {"\0331NNN Cola 0.5l 1.20", 1, 0, 0, 0.5, "0.50"},  // the first number is the amount
        {"^RA1^k\0334ANN 2.00", 3, 0, 0, -2.0, "-2.00"},
        {"^RA1^k\0334ANN -2.00", 3, 0, 0, -2.0, "-2.00"},
        {"^RA1^k\0334ANN -10000000.0", 3, 0, 0, -10000000.0, "-10000000.00"},
        {"^RA1^k\0336ANZ 5", 3, 6, 2, -5, "-5.00"},
        {"^RA1^k\0334ANR 5", 3, 0, 3, -5, "-5.00"},
        {"^RA1^k\0335ANR 5", 3, 0, 4, -5, "-5.00"},
        {"\0333NNC 5", 8, 0, 2, 5, "5.00"},
        {"\0332   5", 1, 0, 1, 5, "5.00"},  // blanks of the code read as 'N'
        {"\0336BNN 1.25", 5, 1, 2, -1.25, "-1.25"},
        {"\0338AON 3", 9, 0, 2, 3, "3.00"},
        {"\0337NON 0.15", 2, 0, 2, -0.15, "-0.15"},
        {"\0333NNP 4", 1, 2, 2, 4, "4.00"},
        {"\0331NNN 5 \0332NNN 7", 1, 0, 1, 7, "7.00"},  // a second sequence overwrites
        {"\0339NNN 5", 0, 0, 0, 0, "0.00"},  // not a sequence: free text
        {"^Xab^k\0331NNN 1", 1, 0, 0, 1, "1.00"},  // not an item attribute: free text
        {"\0331N", 0, 0, 0, 0, "0.00"},  // cut short before the code is whole
        {"^Q2^k^J-0.5^k\0334ANN 0", 3, 0, 0, -1.0, "-1.00"},  // already negative: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Catching the error here reports it for this row and lets the loop go on; an escaping
        // exception would end the test and skip the remaining rows.
        try {
            ReceiptItem item = read(c.text);
            EXPECT_EQ(item.type, c.type);
            EXPECT_EQ(item.specialRegulation, c.regulation);
            EXPECT_EQ(item.getVatRateIndex(), c.vatIndex);
            EXPECT_DOUBLE_EQ(item.getPrice().value, c.price);
            EXPECT_EQ(item.getPrice().text, c.priceText);
        } catch (const FmException& error) {
            ADD_FAILURE() << error.code() << " " << error.what();
        }
    }
}

TEST(ItemAttributes, attributeValuesAreKept) {
    // The digit after ^S is the seller id type and the rest is the id. The sequence is kept
    // without its ESC.
    ReceiptItem item = read("^DRohlik^k^MKs^k^Q3^k^J0.50^k^S1CZ12345^k\0331NNN 0\r");
    EXPECT_EQ(item.getName(), "Rohlik");
    EXPECT_EQ(item.unit, "Ks");
    EXPECT_DOUBLE_EQ(item.quantity.value, 3);
    EXPECT_EQ(item.quantity.text, "3");
    EXPECT_DOUBLE_EQ(item.getUnitPrice().value, 0.5);
    EXPECT_EQ(item.getUnitPrice().text, "0.50");
    EXPECT_EQ(item.sellerIdType, 1);
    EXPECT_EQ(item.sellerId, "CZ12345");
    EXPECT_EQ(item.getSequence(), "1NNN");

    ReceiptItem nothing = read("\0331NNN 0");
    EXPECT_EQ(nothing.getUnitPrice().value, 0);
    EXPECT_EQ(nothing.getUnitPrice().text, "0.00");
    // Negating a zero must not leave a minus sign: the text is 0.00, not -0.00.
    ReceiptItem negated = read("\0334ANN 0");
    EXPECT_EQ(negated.getUnitPrice().text, "0.00");

    ReceiptItem voucher = read("^V12345^k\0334DNN 10");
    EXPECT_EQ(voucher.type, 7);
    EXPECT_EQ(voucher.voucherNumber, "12345");
    EXPECT_EQ(read("^S2CZ1^k\0331NNN 1").sellerIdType, 2);
    // 44 characters is the longest reference taken; the failures table refuses 45.
    EXPECT_EQ(read("^R" + std::string(44, 'r') + "^k\0334ANN 1").getReferenceReceiptId(), std::string(44, 'r'));
    // The upper limit itself is allowed, while 10000000.01 is refused.
    EXPECT_DOUBLE_EQ(read("^Q10000000^k\0331NNN 0").quantity.value, 10000000);
    // 126 characters of free text before the number still pass, 127 do not.
    EXPECT_EQ(read("\0331NNN " + std::string(126, 'x') + " 1").getPrice().value, 1);
}

TEST(ItemAttributes, failures) {
    struct Case {
        std::string text;
        int code;
        const char* message;
    };
    // Some rows keep price.c_str(), a pointer into this string, so it has to outlive the table and
    // stay unchanged.
    const std::string price = "Item price is not valid";
    // A negative unit price on a 1NNN item gives -503, a negative amount -507. The limit also
    // holds for the product: 5 and 3000000 are each in range, but 15000000 is not. Three
    // characters after ESC are enough to be looked up and refused with -553, whereas the shorter
    // 1N is free text in the table above. The row with 200 characters and no number gives -552, so
    // the length limit strikes before the missing number is reported. A repeated attribute gives
    // -508.
    const Case cases[] = {
        {"\0331NNN", -1003, "Cislo v blocku nenajdene"},
        {"\0331NNN \r", -1003, "Cislo v blocku nenajdene"},
        {"^J-5^k\0331NNN 5", -503, "Kladná položka nemôže mať zápornú hodnotu"},
        {"\0331NNN -5", -507, "Item price is not valid"},
        {"\0331NNN 10000000.01", -507, "Item price is not valid"},
        {"^RA1^k\0334ANN -10000000.01", -507, "Item price is not valid"},
        {"^J10000000.01^k\0331NNN 0", -507, "Item price is not valid"},
        {"^Q5^k^J3000000^k\0331NNN 0", -507, "Item price is not valid"},  // 15000000 at the end
        // Too large for a double: refused, not read as 0.
        {"\0331NNN 1" + std::string(400, '0'), -507, price.c_str()},
        {"^RA1^k\0334ANN -1" + std::string(400, '0'), -507, price.c_str()},
        {"^J1" + std::string(400, '0') + "^k\0331NNN 0", -507, price.c_str()},
        {"^Q1" + std::string(400, '0') + "^k\0331NNN 1", -507, "Item quantity is not valid"},
        {"^Q-1^k\0331NNN 1", -507, "Item quantity is not valid"},
        {"^Q10000000.01^k\0331NNN 1", -507, "Item quantity is not valid"},
        {"\0331NNX 5", -553, "Sekvencia: 1NNX nie je v zozname sekvencií"},
        {"\0331NN", -553, "Sekvencia: 1NN nie je v zozname sekvencií"},
        {"\0331NNN " + std::string(127, 'x') + " 1", -552, "Maximum allowed free length exceeded"},
        {"\0331NNN " + std::string(200, 'x'), -552, "Maximum allowed free length exceeded"},
        {"^D^k\0331NNN 1", -507, "Item name is not valid"},
        {"^D" + std::string(256, 'n') + "^k\0331NNN 1", -507, "Item name is not valid"},
        {"^R^k\0334ANN 1", -507, "Reference Reciept Id is not valid"},
        {"^R" + std::string(45, 'r') + "^k\0334ANN 1", -507, "Reference Reciept Id is not valid"},
        {"^S2AB_1^k\0331NNN 1", -507, "Seller Id is not valid"},
        {"^S1" + std::string(51, '1') + "^k\0331NNN 1", -507, "Seller Id is not valid"},
        {"^V^k\0334DNN 1", -507, "Voucher number is not valid"},
        {"\0331NNN 10 ^V12345^k", -131, "Invalid voucher item type"},
        {"^DRohlik\0331NNN 1", -1003, "CHYBA,Ukoncovacia sekvencia ^k nenajdena"},
        {"^Da^k^Db^k\0331NNN 1", -508, "Položka môže obsahovať len jedno meno"},
        {"^J1^k^J1^k\0331NNN 1", -508, "Položka môže obsahovať len jednu cenu"},
        {"^Ma^k^Mb^k\0331NNN 1", -508, "Položka môže obsahovať len jednu mernu jednotku"},
        {"^Q1^k^Q1^k\0331NNN 1", -508, "Položka môže obsahovať len jedno množstvo"},
        {"^Ra^k^Rb^k\0334ANN 1", -508, "Položka môže obsahovať len jedno RRI"},
        {"^S1a^k^S1b^k\0331NNN 1", -508, "Položka môže obsahovať len jeden sellerId"},
        {"^Va^k^Vb^k\0334DNN 1", -508, "Položka môže obsahovať len jeden voucher"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The macro's first argument is a whole statement that only constructs the reader. The
        // error therefore has to come from the constructor; one raised as late as item() would not
        // be seen.
        EXPECT_FM_ERROR(ItemAttributesReader reader(c.text), c.code, c.message);
    }
}

// The quantity keeps the text read; the price, and the unit price where it stands in for the
// price, get the two-decimal text.
TEST(ItemAttributes, amountTexts) {
    struct Case {
        const char* text;
        const char* unitPrice;
        const char* quantity;
        const char* price;
        double unitPriceValue;
    };
    // In the second row the amount 2 is not zero, so it wins over 3 × 0.5. The third row turns the
    // comma into a point, 1.5, and gives 1.5 × 2 = 3.00. Without a quantity the price stays 0.00
    // and the unit price is rewritten, from 0.5 to 0.50, and negated for 4ANN. With quantity 2 the
    // price becomes -1.00 and the unit price keeps its sign and its text.
    const Case cases[] = {
        {"^J0.5^k^Q3^k\0331NNN 0", "0.5", "3", "1.50", 0.5},
        {"^J0.5^k^Q3^k\0331NNN 2", "0.5", "3", "2.00", 0.5},
        {"^Q1,5^k^J2^k\0331NNN 0", "2", "1.5", "3.00", 2},
        {"^J0.5^k\0331NNN 0", "0.50", "", "0.00", 0.5},               // no quantity: base 0
        {"^RA1^k^J0.5^k\0334ANN 0", "-0.50", "", "0.00", -0.5},       // negated unit price
        {"^RA1^k^J0.5^k^Q2^k\0334ANN 0", "0.5", "2", "-1.00", 0.5},   // negated price
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // One item is read per row, so the texts and the value compared below come from the same
        // parse.
        const ReceiptItem item = read(c.text);
        EXPECT_EQ(item.getUnitPrice().text, c.unitPrice);
        EXPECT_DOUBLE_EQ(item.getUnitPrice().value, c.unitPriceValue);
        EXPECT_EQ(item.quantity.text, c.quantity);
        EXPECT_EQ(item.getPrice().text, c.price);
    }
}
