// Receipt items, receipt control and payments through the library against fmsim.

#include "commands_support.h"

#include <atomic>
#include <thread>

namespace skarn::testing {
namespace {

using namespace std::chrono_literals;
using std::string;

// One real zero byte. The length has to be given, because a string built from the literal "\0"
// would be empty. Two of them in a row below are a zero VAT character and the end of a field.
const string Z(1, '\0');

using ItemCommandTest = CommandTest;

// Item commands come in three forms that must lead to the same frame layout: one takes doubles,
// _int takes scaled integers and _str takes finished texts. A case holds its name, the call, the
// expected command byte, the expected body and the call-log line. The log shows the values before
// they are rounded or cut for the frame.
TEST_F(ItemCommandTest, ItemFramesAndCallLogLines) {
    // The _int scales differ by field: totals are hundredths, amounts thousandths and unit prices
    // ten-thousandths. So 250, 1500 and 16667 mean 2.5, 1.5 and 1.6667, and the frame carries
    // 2.50, 1.500 and 1.67. The unit is filled or cut to three characters, "l" to "l  " and
    // "kilogram" to "kil". Of a VAT text only the first character counts, so "CX" goes as C. The
    // _str amounts are not parsed, which is why "2,50" keeps its comma.
    runCases({
        {"sale", [] { return itemSale(1, 3, "Chlieb", 2.5, 'A', 1, 2.5, "ks"); }, 0x24,
         fields({"3", "Chlieb", "2.50", "A", "1.000", "2.50", "ks "}),
         "itemSale Device 1, row 3, commodityName Chlieb, total price 2.5, vat A, amount 1, unit price 2.5, unit ks"},
        {"quantity with three decimals", [] { return itemSale(257, 1, "X", 1, 'B', 0.3333, 3, "kilogram"); }, 0x24,
         fields({"1", "X", "1.00", "B", "0.333", "3.00", "kil"}),
         "itemSale Device 257, row 1, commodityName X, total price 1, vat B, amount 0.3333, unit price 3, unit kilogram"},
        {"sale _int: unit price in ten-thousandths goes with two decimals",
         [] { return itemSale_int(1, 2, "Mlieko", 250, "A", 1500, 16667, "l"); }, 0x24,
         fields({"2", "Mlieko", "2.50", "A", "1.500", "1.67", "l  "}),
         "itemSale_int Device 1, row 2, commodityName Mlieko, total price 2.5, vat A, amount 1.5, unit price 1.6667, "
         "unit l"},
        {"empty VAT text sends a zero byte as the VAT character",
         [] { return itemSale_int(1, 2, "M", 100, "", 1000, 10000, ""); }, 0x24,
         fields({"2", "M", "1.00"}) + Z + Z + fields({"1.000", "1.00", "   "}),
         "itemSale_int Device 1, row 2, commodityName M, total price 1, vat " + Z +
             ", amount 1, unit price 1, unit "},
        {"sale _str sends the amount texts byte for byte",
         [] { return itemSale_str(1, 4, "Syr", "2,50", "B", "1,5", "1.666", "kg"); }, 0x24,
         fields({"4", "Syr", "2,50", "B", "1,5", "1.666", "kg "}),
         "itemSale_str Device 1, row 4, commodityName Syr, total price 2,50, vat B, amount 1,5, unit price 1.666, "
         "unit kg"},
        {"void has eight fields", [] { return itemVoid(1, 5, "Pivo", 1.2, 'A', 2, 0.6, "ks", "R-17"); }, 0x25,
         fields({"5", "Pivo", "1.20", "A", "2.000", "0.60", "ks ", "R-17"}),
         "itemVoidDevice 1, row 5, commodityName Pivo, total price 1.2, vat A, amount 2, unit price 0.6, unit ks, "
         "receiptNumber R-17"},
        {"void _int", [] { return itemVoid_int(1, 5, "Pivo", 120, "A", 2000, 6000, "ks", "R-17"); }, 0x25,
         fields({"5", "Pivo", "1.20", "A", "2.000", "0.60", "ks ", "R-17"}),
         "itemVoid_intDevice 1, row 5, commodityName Pivo, total price 1.2, vat A, amount 2, unit price 0.6, unit ks, "
         "receiptNumber R-17"},
        {"void _str", [] { return itemVoid_str(1, 5, "Pivo", "1.2", "A", "2", "0.6", "ks", "R-17"); }, 0x25,
         fields({"5", "Pivo", "1.2", "A", "2", "0.6", "ks ", "R-17"}),
         "itemVoid_strDevice 1, row 5, commodityName Pivo, total price 1.2, vat A, amount 2, unit price 0.6, unit ks, "
         "receiptNumber R-17"},
        {"return", [] { return itemReturn(1, 6, "Fľaša", 0.15, 'C', -1, 0.15, "ks", "O-1"); }, 0x28,
         fields({"6", "Fľaša", "0.15", "C", "-1.000", "0.15", "ks ", "O-1"}),
         "itemReturnDevice 1, row 6, commodityName Fľaša, total price 0.15, vat C, amount -1, unit price 0.15, "
         "unit ks, receiptNumber O-1"},
        {"return _int", [] { return itemReturn_int(1, 6, "F", 15, "C", 1000, 1500, "ks", "O-1"); }, 0x28,
         fields({"6", "F", "0.15", "C", "1.000", "0.15", "ks ", "O-1"}),
         "itemReturn_intDevice 1, row 6, commodityName F, total price 0.15, vat C, amount 1, unit price 0.15, "
         "unit ks, receiptNumber O-1"},
        {"return _str", [] { return itemReturn_str(1, 6, "F", "0.15", "CX", "1", "0.15", "ks", "O-1"); }, 0x28,
         fields({"6", "F", "0.15", "C", "1", "0.15", "ks ", "O-1"}),
         "itemReturn_strDevice 1, row 6, commodityName F, total price 0.15, vat C, amount 1, unit price 0.15, "
         "unit ks, receiptNumber O-1"},
        {"negative item", [] { return itemNegative(1, 7, "Záloha", -0.5, 'A', 1, -0.5, "ks"); }, 0x2D,
         fields({"7", "Záloha", "-0.50", "A", "1.000", "-0.50", "ks "}),
         "itemNegativeDevice 1, row 7, commodityName Záloha, total price -0.5, vat A, amount 1, unit price -0.5, "
         "unit ks"},
        {"negative _int", [] { return itemNegative_int(1, 7, "Z", -50, "A", 1000, -5000, "ks"); }, 0x2D,
         fields({"7", "Z", "-0.50", "A", "1.000", "-0.50", "ks "}),
         "itemNegative_intDevice 1, row 7, commodityName Z, total price -0.5, vat A, amount 1, unit price -0.5, "
         "unit ks"},
        {"negative _str", [] { return itemNegative_str(1, 7, "Z", "-0.5", "A", "1", "-0.5", "ks"); }, 0x2D,
         fields({"7", "Z", "-0.5", "A", "1", "-0.5", "ks "}),
         "itemNegative_strDevice 1, row 7, commodityName Z, total price -0.5, vat A, amount 1, unit price -0.5, "
         "unit ks"},
    });
}

// A blank VAT is treated in two ways. The item discounts turn it into an empty field, while the
// subtotal discount sends the blank itself.
TEST_F(ItemCommandTest, DiscountSubtotalAndDepositFramesAndCallLogLines) {
    // The commands with a total do not share a field order: 0x34 has the VAT before the total and
    // 0x35 has it after. The parameters of the matching functions follow the same two orders, so a
    // call copied from one to the other needs its last two arguments swapped. The integer amounts
    // are hundredths, 12345 for 123.45. The subtotal _int forms take the VAT as a character, where
    // the item _int forms take a text.
    runCases({
        {"item discount with a blank VAT leaves the VAT field empty",
         [] { return itemDiscount(1, 2, "Zľava", 1, 0.5, ' '); }, 0x26, fields({"2", "Zľava", "1", "0.50", ""}),
         "itemDiscountDevice 1, row 2, description Zľava, operationType 1, discountValue 0.5, vat  "},
        {"item discount _int writes two call-log lines", [] { return itemDiscount_int(1, 2, "Z", 0, 150, "B"); },
         0x26, fields({"2", "Z", "0", "1.50", "B"}),
         "itemDiscount_int\r\nitemDiscount_intDevice 1, row 2, description Z, operationType 0, discountValue 1.5, "
         "vat B"},
        {"item discount _str", [] { return itemDiscount_str(1, 2, "Z", 0, "1,5", " "); }, 0x26,
         fields({"2", "Z", "0", "1,5", ""}),
         "itemDiscount_strDevice 1, row 2, description Z, operationType 0, discountValue 1,5, vat  "},
        {"item discount with total: value, VAT, total", [] { return itemDiscount2(1, 2, "Z", 1, 1, 'A', 10); }, 0x34,
         fields({"2", "Z", "1", "1.00", "A", "10.00"}),
         "itemDiscount2Device 1, row 2, description Z, operationType 1, discountValue 1, vat A, "
         "discountTotalValue 10"},
        {"item discount with total _int", [] { return itemDiscount2_int(1, 2, "Z", 1, 100, " ", 1000); }, 0x34,
         fields({"2", "Z", "1", "1.00", "", "10.00"}),
         "itemDiscount2_intDevice 1, row 2, description Z, operationType 1, discountValue 1, vat  , "
         "discountTotalValue 10"},
        {"item discount with total _str", [] { return itemDiscount2_str(1, 2, "Z", 1, "1", "A", "10"); }, 0x34,
         fields({"2", "Z", "1", "1", "A", "10"}),
         "itemDiscount2_strDevice 1, row 2, description Z, operationType 1, discountValue 1, vat A, "
         "discountTotalValue 10"},
        {"subtotal has three fields", [] { return subTotal(1, 9, "Medzisúčet", 0); }, 0x27,
         fields({"9", "Medzisúčet", "0"}), "subTotalDevice 1, row 9, description Medzisúčet, operationType 0"},
        {"subtotal discount always sends the VAT character",
         [] { return subTotalDiscount(1, 9, "Z", 1, 2.345, ' '); }, 0x2C, fields({"9", "Z", "1", "2.35", " "}),
         "subTotalDiscountDevice 1, row 9, description Z, operationType 1, discountValue 2.345, vat  "},
        {"subtotal discount _int", [] { return subTotalDiscount_int(1, 9, "Z", 1, 234, 'A'); }, 0x2C,
         fields({"9", "Z", "1", "2.34", "A"}),
         "subTotalDiscount_intDevice 1, row 9, description Z, operationType 1, discountValue 2.34, vat A"},
        {"subtotal discount _str", [] { return subTotalDiscount_str(1, 9, "Z", 1, "2.34", "AB"); }, 0x2C,
         fields({"9", "Z", "1", "2.34", "A"}),
         "subTotalDiscount_strDevice 1, row 9, description Z, operationType 1, discountValue 2.34, vat A"},
        {"subtotal discount with total: value, total, VAT",
         [] { return subTotalDiscount2(1, 9, "Z", 1, 1, 10, 'A'); }, 0x35, fields({"9", "Z", "1", "1.00", "10.00", "A"}),
         "subTotalDiscount2Device 1, row 9, description Z, operationType 1, discountValue 1, discountTotalValue 10, "
         "vat A"},
        {"subtotal discount with total _int", [] { return subTotalDiscount2_int(1, 9, "Z", 1, 100, 1000, 'A'); },
         0x35, fields({"9", "Z", "1", "1.00", "10.00", "A"}),
         "subTotalDiscount2_intDevice 1, row 9, description Z, operationType 1, discountValue 1, "
         "discountTotalValue 10, vat A"},
        {"subtotal discount with total _str", [] { return subTotalDiscount2_str(1, 9, "Z", 1, "1", "10", "A"); },
         0x35, fields({"9", "Z", "1", "1", "10", "A"}),
         "subTotalDiscount2_strDevice 1, row 9, description Z, operationType 1, discountValue 1, "
         "discountTotalValue 10, vat A"},
        {"deposit", [] { return depositeInDrawer(1, 1, "Vklad", 0, 100, 16); }, 0x2E,
         fields({"1", "Vklad", "0", "100.00", "16"}),
         "depositeInDrawerDevice 1, row 1, description Vklad, operationType 0, amount 100, paymentNumber 16"},
        {"deposit _int", [] { return depositeInDrawer_int(1, 1, "Vklad", 1, 12345, 1); }, 0x2E,
         fields({"1", "Vklad", "1", "123.45", "1"}),
         "depositeInDrawer_intDevice 1, row 1, description Vklad, operationType 1, amount 123.45, paymentNumber 1"},
        {"deposit _str", [] { return depositeInDrawer_str(1, 1, "Výber", 1, "5,00", 1); }, 0x2E,
         fields({"1", "Výber", "1", "5,00", "1"}),
         "depositeInDrawer_strDevice 1, row 1, description Výber, operationType 1, amount 5,00, paymentNumber 1"},
    });
}

TEST_F(ItemCommandTest, AutomaticTwoLineItemFillsShortItemTextsTo40) {
    // The lengths lie on both sides of the limit: 12 is filled, 40 is exactly full and 55 is
    // longer. The last one shows that the setting only fills and never cuts.
    const string twelve = "Dvanast znak";
    const string forty(40, 'x');
    const string longer(55, 'y');
    // The setting belongs to the library and not to a call. It stays on through the restart()
    // calls in the loop, so the test has to switch it off itself.
    setAutoTwoLineItem(true);
    for (const string& text : {twelve, forty, longer}) {
        restart();
        // Three routes to an item name are tried, a sale with numbers, a sale with texts and a
        // void, because each of them has to apply the filling.
        itemSale(1, 1, text.c_str(), 1, 'A', 1, 1, "ks");
        itemSale_str(1, 1, text.c_str(), "1", "A", "1", "1", "ks");
        itemVoid(1, 1, text.c_str(), 1, 'A', 1, 1, "ks", "R");
        const auto recorded = frames();
        ASSERT_EQ(recorded.size(), 3u);
        // The 12-character text gets 40 - 12 = 28 blanks. The comparison also keeps the
        // subtraction from wrapping, since size() is unsigned and 40 - 55 would be a huge count.
        const string sent = text.size() < 40 ? text + string(40 - text.size(), ' ') : text;
        // Field 0 is the row number, so the name is field 1 in both the sale and the void frames.
        for (const auto& frame : recorded)
            EXPECT_EQ(frame.field(1), sent);
        // The call log shows the text as the caller gave it.
        EXPECT_NE(callLog().find("commodityName " + text + ","), string::npos);
    }
    // Descriptions of discounts are never filled.
    restart();
    itemDiscount(1, 1, "Zľava", 1, 1, 'A');
    EXPECT_EQ(frames().at(0).field(1), "Zľava");

    // Switching the setting off must take effect at once: the same short name then goes out
    // without blanks.
    setAutoTwoLineItem(false);
    restart();
    itemSale(1, 1, twelve.c_str(), 1, 'A', 1, 1, "ks");
    EXPECT_EQ(frames().at(0).field(1), twelve);
}

TEST_F(ItemCommandTest, ReceiptControlAndPaymentFramesAndCallLogLines) {
    // The payment description is filled or cut to ten characters, counted as characters and not as
    // UTF-8 bytes: "Platobná karta" becomes "Platobná k", with the two-byte á counted once. The
    // _int rates are ten-thousandths, so 12345 means 1.2345. The payment1 forms put a plus before
    // the rate even when it is zero, giving "+0". The description of destroyParagon is not cut.
    runCases({
        {"open", [] { return paragonBegin(1, 1, 0, 1, 2, 3, 4); }, 0x20, fields({"1", "0", "1", "2", "3", "4"}),
         "paragonBegin Device 1, row 1, sale type 0, comm type 1, paragon type 2, recapitulation 3, "
         "graphics header 4"},
        {"close", [] { return paragonEnd(1, 8, 0); }, 0x22, fields({"8", "0"}),
         "paragonEnd Device 1, row 8, graphics header 0"},
        {"selling day: the first argument is the device", [] { return sellingDayBegin(1, 2); }, 0x29, fields({"2"}),
         "sellingDayBegindeviceNumber 1, saleMode 2"},
        {"exact zeros go as 0", [] { return payment(1, 2, 16, 12.5, 0.0, 0.0, "Hot"); }, 0x30,
         fields({"2", "16", "12.50", "0", "0", "Hot       "}),
         "payment device 1, row 2, paymentNumber 16, total 12.5, payedAmount 0, exchangeRate 0, description Hot"},
        {"a near zero is no zero", [] { return payment(1, 2, 1, -3.333, 0.004, 1.5, "Platobná karta"); }, 0x30,
         fields({"2", "1", "-3.33", "0.00", "1.5000", "Platobná k"}),
         "payment device 1, row 2, paymentNumber 1, total -3.333, payedAmount 0.004, exchangeRate 1.5, "
         "description Platobná karta"},
        {"payment _int", [] { return payment_int(1, 2, 1, 1234, 0, 12345, ""); }, 0x30,
         fields({"2", "1", "12.34", "0", "1.2345", "          "}),
         "payment_int device 1, row 2, paymentNumber 1, total 12.34, payedAmount 0, exchangeRate 1.2345, "
         "description "},
        {"payment _str sends the amounts unchanged", [] { return payment_str(1, 2, 1, "12,50", "0.0", "", "K"); },
         0x30, fields({"2", "1", "12,50", "0.0", "", "K         "}),
         "payment_str device 1, row 2, paymentNumber 1, total 12,50, payedAmount 0.0, exchangeRate , description K"},
        {"payment1 puts + before the rate", [] { return payment1(1, 2, 1, 1, 1, 0, "a"); }, 0x30,
         fields({"2", "1", "1.00", "1.00", "+0", "a         "}),
         "payment1device 1, row 2, paymentNumber 1, total 1, payedAmount 1, exchangeRate 0, description a"},
        {"payment1 _int", [] { return payment1_int(1, 2, 1, 100, 0, 25000, "a"); }, 0x30,
         fields({"2", "1", "1.00", "0", "+2.5000", "a         "}),
         "payment1_intdevice 1, row 2, paymentNumber 1, total 1, payedAmount 0, exchangeRate 2.5, description a"},
        {"payment2 has seven fields", [] { return payment2(1, 2, 1, 10, 20, 0, "b", 0); }, 0x36,
         fields({"2", "1", "10.00", "20.00", "0", "b         ", "0"}),
         "payment2 device 1, row 2, paymentNumber 1, total 10, payedAmount 20, exchangeRate 0, description b, "
         "totalPayedAmount 0"},
        {"payment2 _int", [] { return payment2_int(1, 2, 1, 1000, 2000, 0, "b", 3050); }, 0x36,
         fields({"2", "1", "10.00", "20.00", "0", "b         ", "30.50"}),
         "payment2_intdevice 1, row 2, paymentNumber 1, total 10, payedAmount 20, exchangeRate 0, description b, "
         "totalPayedAmount 30.5"},
        {"cancel sends the whole description", [] { return destroyParagon(1, 3, "Zrušenie dokladu"); }, 0x2B,
         fields({"3", "Zrušenie dokladu"}), "destroyParagondevice 1, row 3, description Zrušenie dokladu"},
        {"repeat has no field at all", [] { return repeatParagon(1); }, 0x2A, "", "repeatParagondevice 1"},
    });
}

// Three threads share one device and mix a plain command with one that reads an answer. If the
// library let two exchanges overlap, a frame would be damaged or an answer would reach the wrong
// caller.
TEST_F(ItemCommandTest, CommandsFromSeveralThreadsNeverInterleave) {
    constexpr int kPerThread = 40;
    std::vector<std::thread> threads;
    // Written by all the threads, hence atomic. It is compared once, after they have ended.
    std::atomic<int> failures{0};
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The counter is captured by reference and outlives them, since they are joined in this
    // function.
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t, &failures] {
            const string name = "vlakno " + std::to_string(t);
            for (int i = 0; i < kPerThread; ++i) {
                if (itemSale(1, i, name.c_str(), 1, 'A', 1, 1, "ks") != 0)
                    ++failures;
                // Each round has its own buffer, so the threads share no memory for the answers.
                char buffer[32];
                if (getVariable(1, "E21", buffer, sizeof buffer) != 0)
                    ++failures;
            }
        });
    // The frames may be read only after the join; before it, commands could still be arriving.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const auto recorded = frames();
    // 3 threads * 40 rounds * 2 commands = 240 frames. The exact number shows that no command was
    // lost and none was sent twice.
    ASSERT_EQ(recorded.size(), 3u * kPerThread * 2);
    // A frame mixed from two commands would not pass its check.
    for (const auto& frame : recorded)
        EXPECT_TRUE(frame.checkOk);
}

// The strict simulator keeps a receipt: the whole road of one receipt through the library.
class ReceiptRoundTripTest : public CommandTest {
protected:
    // With default Options the simulator enforces the order of commands. The plain fixture above
    // does not: its tests sell items without opening a receipt first.
    ReceiptRoundTripTest() : CommandTest(fmsim::Options{}) {}
};

// The steps build on each other and cannot be reordered: open, items, discount, subtotal, payment,
// close, repeat. The simulator's refusals are set between them to show that a refused command
// leaves the receipt as it was.
TEST_F(ReceiptRoundTripTest, OneReceiptFromOpeningToClosingAndItsRefusals) {
    fmsim::Simulator& strict = sim;

    // An item without an open receipt is refused with the simulator's state error.
    EXPECT_EQ(itemSale_str(1, 1, "Chlieb", "1.20", "A", "1", "1.20", "ks"), fmsim::kErrState);
    // From here on a receipt is open, so the same kind of sale that was just refused is accepted.
    ASSERT_EQ(paragonBegin(1, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(itemSale_str(1, 2, "Chlieb", "1.20", "A", "1.000", "1.20", "ks"), 0);
    // The row total agrees with its parts, 2 * 1.25 = 2.50.
    EXPECT_EQ(itemSale(1, 3, "Mlieko", 2.5, 'B', 2, 1.25, "l"), 0);
    // After this discount the sum is 1.20 + 2.50 - 0.20 = 3.50, the total that the payment below
    // has to name.
    EXPECT_EQ(itemDiscount(1, 4, "Zľava", 0, 0.2, ' '), 0);
    EXPECT_EQ(subTotal(1, 5, "", 0), 0);
    // Arms one refusal with code 0x4A for the payment command, 0x30.
    strict.refuse(0x4A, 0x30);
    // The refusal code comes back to the caller unchanged, as a positive number; errors raised by
    // the library itself are negative.
    EXPECT_EQ(payment(1, 6, 16, 3.5, 5, 0, "Hotovosť"), 0x4A);
    // The identical call succeeds, so the caller may simply repeat a refused payment.
    EXPECT_EQ(payment(1, 6, 16, 3.5, 5, 0, "Hotovosť"), 0);
    EXPECT_EQ(paragonEnd(1, 7, 0), 0);
    // Repeating works here because the receipt has been closed.
    EXPECT_EQ(repeatParagon(1), 0);

    // The simulator must have finished its work before its documents are read. The time limit
    // makes a hang fail the test.
    ASSERT_TRUE(strict.waitIdle(2s));
    const auto documents = strict.closedDocuments();
    // Calling back() on an empty container is undefined, so an empty result has to stop the test
    // here.
    ASSERT_FALSE(documents.empty());
    const fmsim::Document& receipt = documents.back();
    // The two items are indexed next. The sale refused at the start must not be among the lines,
    // so Chlieb comes first.
    ASSERT_GE(receipt.lines.size(), 2u);
    EXPECT_EQ(receipt.lines[0].text, "Chlieb");
    EXPECT_EQ(receipt.lines[1].text, "Mlieko");
    // Two payments were sent and one was refused, so a single one may be recorded.
    ASSERT_EQ(receipt.payments.size(), 1u);
    // The device text has one byte for each character, and ť is 0x9D there, as in Windows-1250.
    // The eight characters are filled with two blanks to ten.
    EXPECT_EQ(receipt.payments[0].description, "Hotovos\x9d  ");
    EXPECT_FALSE(strict.documentOpen());

    // A command left unanswered times out after one send (the module may have printed it); the link
    // stays usable.
    restart();
    // Lets one repeat command, 0x2A, go unanswered; the next one gets its answer again.
    strict.silence(0x2A, 1);
    // A missing answer has its own code, -10202, which differs from the -10201 of a command
    // without a link.
    EXPECT_EQ(repeatParagon(1), -10202);
    // One frame means the library did not send the command again by itself. A second send could
    // print the copy twice, so the decision stays with the caller.
    EXPECT_EQ(frames().size(), 1u);
    EXPECT_EQ(repeatParagon(1), 0);
}

}  // namespace
}  // namespace skarn::testing
