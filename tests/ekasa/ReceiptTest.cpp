/*
 * Checks how item texts become priced items, how ReceiptTotals sums them by VAT group, and which
 * rules a Receipt enforces while it is filled and finished. Item texts go through
 * ItemAttributesReader; the resulting items are either put in a plain list for ReceiptTotals or
 * added to a Receipt. ReceiptTotals computes in its constructor and throws there, and the same
 * error comes out of a Receipt when its amount is asked for or it is finished. Amounts are
 * doubles, but VAT and limits are decided in whole cents, which explains many of the chosen
 * numbers. VAT rates come from the shared configuration, which one test changes as its last step.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/EKasaTestEnvironment.h"
#include "common/Money.h"
#include "ekasa/ItemAttributesReader.h"
#include "ekasa/Receipt.h"
#include "ekasa/ReceiptTotals.h"

using namespace EKasa;

namespace {

// Adds nothing to the base; it gives these tests a suite name of their own.
class ReceiptModel : public ekasatest::EKasaTest {};

// An item as the item reader makes it from an item text (not finished).
ReceiptItem item(const std::string& text) {
    // In the item texts an octal escape takes at most three digits, so "\0331" is the ESC
    // character followed by the digit 1.
    return ItemAttributesReader(text).item();
}

// Fills a list directly, bypassing Receipt::addItem with its entry limits and finish() with its
// checks, so that ReceiptTotals can be tested alone.
ItemList listOf(std::initializer_list<std::string> itemTexts) {
    ItemList list;
    for (const std::string& text : itemTexts)
        list.emplace_back(item(text));
    return list;
}

}  // namespace

TEST_F(ReceiptModel, newReceiptAndItem) {
    Receipt receipt;
    EXPECT_EQ(receipt.getType(), 0);
    EXPECT_EQ(receipt.getCustomerIdType(), 4);
    EXPECT_EQ(receipt.getAmountDifference(), 0);
    EXPECT_TRUE(receipt.getItems().empty());
    EXPECT_TRUE(receipt.tenderSums.empty());
    EXPECT_TRUE(receipt.closingLines.empty());
    EXPECT_FALSE(receipt.invoiceReversal);
    // Covers types 0 to 6, of which 5 and 6 alone count as paragon.
    for (int type = 0; type <= 6; ++type) {
        receipt.setType(type);
        EXPECT_EQ(receipt.isParagon(), type == 5 || type == 6) << type;
    }
    ReceiptItem empty;
    EXPECT_EQ(empty.type, 0);
    EXPECT_EQ(empty.getPrice().value, 0);
    EXPECT_EQ(empty.getUnitPrice().text, "");
    EXPECT_EQ(empty.quantity.text, "");
}

TEST_F(ReceiptModel, priceKeepsItsValueUnrounded) {
    ReceiptItem rounded = item("\0331NNN 4.999");
    // The value keeps the third decimal while the text is rounded to two, so sums must use the
    // value and not the printed text.
    EXPECT_EQ(rounded.getPrice().value, 4.999);
    EXPECT_EQ(rounded.getPrice().text, "5.00");
    // With a written price of 0 the price is unit price times quantity: 2.5 * 3 = 7.5.
    ReceiptItem fromUnitPrice = item("^J2.5^k^Q3^k\0331NNN 0");
    EXPECT_EQ(fromUnitPrice.getPrice().value, 7.5);
    EXPECT_EQ(fromUnitPrice.getPrice().text, "7.50");
}

TEST_F(ReceiptModel, vatIsRoundedInWholeCentsHalfAwayFromZero) {
    struct Case {
        double sum;
        unsigned rate;
        int64_t cents;
    };
    const Case cases[] = {
        {12.00, 20, 200}, {10.00, 10, 91},  {0.03, 20, 1},   {-0.03, 20, -1},  {0.09, 20, 2},
        {-0.09, 20, -2},  {0.57, 20, 10},   {0.00, 20, 0},   {5.00, 0, 0},     {1.05, 5, 5},
        {23.00, 23, 430}, {0.21, 5, 1},     {1000000.01, 20, 16666667},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vatCents(c.sum, c.rate), c.cents) << c.sum << " at " << c.rate;
}

TEST_F(ReceiptModel, totalsPerRateGroup) {
    const ItemList basic = listOf({"\0331NNN 12.00"});
    ReceiptTotals one(basic);
    EXPECT_DOUBLE_EQ(one.total, 12.00);
    EXPECT_DOUBLE_EQ(one.basicVat, 2.00);
    EXPECT_DOUBLE_EQ(one.basicBase, 10.00);
    EXPECT_EQ(one.reducedVat, 0);
    EXPECT_EQ(one.reducedBase, 0);
    EXPECT_EQ(one.taxFree, 0);
    EXPECT_EQ(one.returnablePackaging, 0);

    // The group sums to 10.00 and its VAT is 1000 * 10 / 110 = 90.9, so 91 cents. The base is what
    // remains, 9.09, so that base and VAT add up to the sum.
    const ItemList reduced = listOf({"\0332NNN 4.00", "\0332NNN 6.00"});
    ReceiptTotals two(reduced);
    EXPECT_DOUBLE_EQ(two.reducedVat, 0.91);
    EXPECT_DOUBLE_EQ(two.reducedBase, 9.09);

    const ItemList halfCent = listOf({"\0331NNN 0.03"});
    EXPECT_DOUBLE_EQ(ReceiptTotals(halfCent).basicVat, 0.01);
    // Subtracting 0.01 from 0.03 need not give the double nearest to 0.02, hence the tolerance.
    EXPECT_NEAR(ReceiptTotals(halfCent).basicBase, 0.02, 1e-9);
    const ItemList negative = listOf({"\0331NON 0.03"});  // returned goods: -0.03
    EXPECT_DOUBLE_EQ(ReceiptTotals(negative).basicVat, -0.01);
    EXPECT_NEAR(ReceiptTotals(negative).basicBase, -0.02, 1e-9);
    EXPECT_DOUBLE_EQ(ReceiptTotals(listOf({"\0331NNN 0.09"})).basicVat, 0.02);

    // Index 3 joins the basic group with its own rate (0 here).
    const ItemList mixed = listOf({"\0331NNN 12.00", "\0334ANR 5.00"});
    // The second item counts as -5.00 without VAT. The group therefore has 2.00 of VAT, all from
    // the first item, and 7.00 - 2.00 = 5.00 as base. Applying 20 percent to the joint 7.00 would
    // give 1.17 instead.
    ReceiptTotals three(mixed);
    EXPECT_DOUBLE_EQ(three.total, 7.00);
    EXPECT_DOUBLE_EQ(three.basicVat, 2.00);
    EXPECT_DOUBLE_EQ(three.basicBase, 5.00);

    // The rates are read at every computation.
    globalConfiguration().dphRates[0] = 10;
    // The list is the one used at the top, so items do not store a rate: 1200 * 10 / 110 = 109.09,
    // which gives 1.09. A total added below this point would use the changed rate too.
    EXPECT_DOUBLE_EQ(ReceiptTotals(basic).basicVat, 1.09);
}

TEST_F(ReceiptModel, signsOfReturnsPackagingAndFreeText) {
    EXPECT_DOUBLE_EQ(ReceiptTotals(listOf({"\0331NON 5.00"})).total, -5.00);
    // The kind of item sets the sign: 5.00 and -5.00 both count as -5.00, so an amount already
    // negative is not flipped back.
    EXPECT_DOUBLE_EQ(ReceiptTotals(listOf({"\0331NON -5.00"})).total, -5.00);
    const ItemList packaging = listOf({"\0337NNN 0.15"});
    ASSERT_EQ(packaging[0].item().type, 2);
    ReceiptTotals totals(packaging);
    EXPECT_DOUBLE_EQ(totals.total, -0.15);
    EXPECT_DOUBLE_EQ(totals.returnablePackaging, -0.15);
    // Returned packaging is counted in the tax-free sum as well as in its own, so adding the two
    // together would count it twice.
    EXPECT_DOUBLE_EQ(totals.taxFree, -0.15);

    ItemList withText = listOf({"\0331NNN 1.00", "\0331NNN 2.00"});
    // A text entry between two items must be skipped without disturbing the sum.
    withText.insert(withText.begin() + 1, ItemEntry(std::string("Dakujeme")));
    EXPECT_DOUBLE_EQ(ReceiptTotals(withText).total, 3.00);
}

TEST_F(ReceiptModel, voucherMayNotExceedTheItems) {
    const ItemList over = listOf({"\0331NNN 10.00", "\0334DNN 15.00"});
    ASSERT_EQ(over[1].item().type, 7);
    EXPECT_FM_ERROR(ReceiptTotals totals(over), -512, "Voucher price minus items price has to equal zero");
    const ItemList even = listOf({"\0331NNN 10.00", "\0334DNN 10.00"});
    EXPECT_DOUBLE_EQ(ReceiptTotals(even).total, 0);

    // Compared in whole cents: a voucher that pays the items exactly passes whatever the binary
    // sum of the amounts says; one cent over fails.
    const std::initializer_list<std::string> exact[] = {
        {"\0331NNN 1.05", "\0331NNN 2.05", "\0334DNN 3.10"},
        {"\0331NNN 0.01", "\0331NNN 0.06", "\0334DNN 0.07"},
        {"\0331NNN 0.10", "\0331NNN 0.20", "\0334DNN 0.30"},
    };
    for (const auto& texts : exact)
        EXPECT_NO_THROW(ReceiptTotals totals(listOf(texts))) << *(texts.begin() + 2);
    // Here 1 + 6 - 8 leaves -1 cent, the smallest excess that must be refused.
    EXPECT_FM_CODE(ReceiptTotals totals(listOf({"\0331NNN 0.01", "\0331NNN 0.06", "\0334DNN 0.08"})), -512);

    // Adding the voucher does not throw, because items may still follow it. The check comes when
    // the amount is needed, and the failed finish() must not leave a tender sum behind.
    Receipt receipt;
    receipt.addItem(item("\0331NNN 10.00"));
    receipt.addItem(item("\0334DNN 15.00"));
    EXPECT_FM_CODE(receipt.getAmount(), -512);
    EXPECT_FM_CODE(receipt.getAmountDifference(), -512);
    EXPECT_FM_CODE(receipt.finish(), -512);
    EXPECT_TRUE(receipt.tenderSums.empty());
}

// For type 0 the items decide the amount, and the difference to the set amount has no sign: 50 -
// 30 and 30 - 10 both give 20. For type 1 the set amount itself counts and the items are ignored,
// so there is no difference.
TEST_F(ReceiptModel, amountAndDifferenceByType) {
    Receipt receipt;
    receipt.addItem(item("\0331NNN 30"));
    receipt.setAmount(50);
    EXPECT_DOUBLE_EQ(receipt.getAmount(), 30);
    EXPECT_DOUBLE_EQ(receipt.getAmountDifference(), 20);
    receipt.setAmount(10);
    EXPECT_DOUBLE_EQ(receipt.getAmountDifference(), 20);
    receipt.setType(1);
    receipt.setAmount(50);
    EXPECT_DOUBLE_EQ(receipt.getAmount(), 50);
    EXPECT_EQ(receipt.getAmountDifference(), 0);
}

TEST_F(ReceiptModel, atMostFiveHundredEntries) {
    Receipt receipt;
    // These 50 lines count towards the limit that addItem checks: 50 + 449 + 1 makes 500.
    for (int i = 0; i < 50; ++i)
        receipt.addLine("line " + std::to_string(i), 0);
    const ReceiptItem one = item("\0331NNN 1");
    for (int i = 0; i < 449; ++i)
        receipt.addItem(one);
    receipt.addItem(one);  // the 500th entry
    EXPECT_EQ(receipt.getItems().size(), 500u);
    EXPECT_FM_ERROR(receipt.addItem(one), -507, "Maximálny počet položiek nesmie presahovať 500");
    // The limit is checked before the entry is stored, so a refused item leaves the list as it
    // was.
    EXPECT_EQ(receipt.getItems().size(), 500u);
    // Free text lines have no limit of their own; an empty one adds nothing.
    receipt.addLine("", 0);
    EXPECT_EQ(receipt.getItems().size(), 500u);
    receipt.addLine("one more line", 0);
    ASSERT_EQ(receipt.getItems().size(), 501u);
    // A text line can still be asked for an item and answers with type 0 and price 0, so callers
    // may go through the list without telling the kinds apart.
    EXPECT_EQ(receipt.getItems().back().item().type, 0);
    EXPECT_EQ(receipt.getItems().back().item().getPrice().value, 0);
}

// Items and lines together stop at a fixed number that no printer prints usefully, so a bill of
// many short lines cannot take memory without end; a line holds its text and no item of its own.
TEST_F(ReceiptModel, atMostTenThousandItemsAndLines) {
    const std::string tooMany = "Maximálny počet položiek a riadkov nesmie presahovať 10000";
    Receipt receipt;
    const ReceiptItem one = item("\0331NNN 1");
    // The items have to go in first, since addItem counts lines too and would refuse once 500
    // entries exist. 400 + 9000 + 600 then fills the limit of 10000 exactly.
    for (int i = 0; i < 400; ++i)
        receipt.addItem(one);
    for (int i = 0; i < 9000; ++i)
        receipt.addLine("a", 0);
    for (int i = 0; i < 600; ++i)
        receipt.addPayment(1, 0.5);  // payment lines are closing lines
    ASSERT_EQ(receipt.getItems().size() + receipt.closingLines.size(), Receipt::maxEntries);
    EXPECT_FM_ERROR(receipt.addLine("a", 0), -507, tooMany);
    EXPECT_FM_ERROR(receipt.addPayment(2, 1), -507, tooMany);
    // A refused payment must change neither the closing lines nor the tender sums, otherwise the
    // two would disagree.
    EXPECT_EQ(receipt.getItems().size(), 9400u);
    EXPECT_EQ(receipt.closingLines.size(), 600u);
    EXPECT_EQ(receipt.tenderSums.count(2), 0u);
    receipt.addLine("", 0);  // adds nothing, so nothing to refuse

    Receipt fewItems;
    // With 100 items the limit of 500 is far away, so the refusal below comes from the common
    // limit. Payments of 0 still take up a line each.
    for (int i = 0; i < 100; ++i)
        fewItems.addItem(one);
    for (std::size_t i = 100; i < Receipt::maxEntries; ++i)
        fewItems.addPayment(1, 0);
    EXPECT_FM_ERROR(fewItems.addItem(one), -507, tooMany);

    // Lines share the one empty item.
    const ItemList& items = receipt.getItems();
    // Entries 400 and 401 are the first two text lines after the 400 items. Comparing addresses
    // proves that they share one object instead of holding equal copies.
    EXPECT_EQ(&items[400].item(), &items[401].item());
    EXPECT_EQ(items[400].item().type, ItemType::none);
    EXPECT_LE(sizeof(ItemEntry), sizeof(std::string) + 2 * sizeof(void*));

    // The same through the reader: the 10,001st line of a bill refuses it.
    const auto bill = [](int lines) {
        // The opening and closing sequences add no entries, so the count of text lines alone
        // decides whether the bill loads.
        std::string text = "\033b";
        for (int i = 0; i < lines; ++i)
            text += "a\r\n";
        return text + "\033k0\r\n";
    };
    EXPECT_EQ(ekasatest::loadBill(bill(10000))->getItems().size(), 10000u);
    EXPECT_FM_ERROR(ekasatest::loadBill(bill(10001)), -507, tooMany);
}

TEST_F(ReceiptModel, itemRules) {
    ReceiptItem named;
    named.setName("Rohlik");
    EXPECT_FM_ERROR(named.setName(""), -507, "Item name is not valid");
    // The longest name is under 256 characters. The check after it shows that a refused name
    // leaves the earlier one in place.
    EXPECT_FM_ERROR(named.setName(std::string(256, 'x')), -507, "Item name is not valid");
    EXPECT_EQ(named.getName(), "Rohlik");

    const char* message = "Opravná a Vrátená položka musí obsahovať ReferenceReceiptId";
    EXPECT_FM_ERROR(item("\0334ANN 2.00").finish(), -117, message);
    EXPECT_EQ(item("^RA1^k\0334ANN 2.00").finish().type, 3);
    ReceiptItem corrected = item("\0331NNN 2.00");
    EXPECT_EQ(corrected.finish().type, 1);
    // The type is changed after a successful finish(), which shows that finish() can be called
    // again and judges the type as it is then.
    corrected.type = 4;
    EXPECT_FM_ERROR(corrected.finish(), -117, message);
}

TEST_F(ReceiptModel, finishRules) {
    Receipt onlyText;
    onlyText.addLine("Dakujeme", 0);
    // One text line is enough for finish() to accept type 0. With no payment recorded, tender 1
    // gets the whole amount, here 0.
    auto done = onlyText.finish();
    EXPECT_EQ(done->getItems().size(), 1u);
    EXPECT_DOUBLE_EQ(done->tenderSums.at(1), 0);
    EXPECT_TRUE(onlyText.getItems().empty());  // moved out

    for (int type : {0, 2, 5}) {
        Receipt empty;
        empty.setType(type);
        EXPECT_FM_ERROR(empty.finish(), -116, "Bloček musí obsahovať aspoň jednu položku");
        EXPECT_TRUE(empty.tenderSums.empty());
    }
    // The item rules out the empty-receipt error, so what is missing is the sequence that sets the
    // invoice type.
    for (int type : {1, 6}) {
        Receipt invoice;
        invoice.setType(type);
        invoice.addItem(item("\0331NNN 5"));
        EXPECT_FM_ERROR(invoice.finish(), -505, "Faktúra neobsahuje sekvenciu ktorá špecifikuje typ faktúry");
    }
    // Types 3 and 4 finish without any entries. The amount set by the caller goes to tender 1 with
    // its sign, so -5 stays negative.
    Receipt withdrawal;
    withdrawal.setType(3);
    withdrawal.setAmount(-5);
    EXPECT_DOUBLE_EQ(withdrawal.finish()->tenderSums.at(1), -5);

    Receipt deposit;
    deposit.setType(4);
    deposit.setAmount(20);
    auto finishedDeposit = deposit.finish();
    ASSERT_EQ(finishedDeposit->tenderSums.size(), 1u);
    EXPECT_DOUBLE_EQ(finishedDeposit->tenderSums.at(1), 20);

    Receipt paid;
    paid.addItem(item("\0331NNN 12.50"));
    // A payment by another tender keeps finish() from adding tender 1, which would count the
    // amount twice.
    paid.addPayment(3, 12.5);
    auto finishedPaid = paid.finish();
    EXPECT_EQ(finishedPaid->tenderSums.count(1), 0u);
    EXPECT_DOUBLE_EQ(finishedPaid->tenderSums.at(3), 12.5);
}

TEST_F(ReceiptModel, largeTenderSumsKeepTheirCents) {
    Receipt receipt;
    receipt.addPayment(2, 1234567.89);
    // 0.1 has no exact binary form, so a thousand additions may drift slightly; converted to
    // cents, the sum must still be exactly 10000.
    for (int i = 0; i < 1000; ++i)
        receipt.addPayment(1, 0.1);
    EXPECT_EQ(toCents(receipt.tenderSums.at(2)), 123456789);
    EXPECT_EQ(toCents(receipt.tenderSums.at(1)), 10000);
    // Sums are merged by tender, but each payment keeps its own closing line in the order of
    // payment.
    ASSERT_EQ(receipt.closingLines.size(), 1001u);
    EXPECT_EQ(receipt.closingLines[0], Receipt::ClosingLine("2", 1));
    // Ascending tender number, whatever the order of payment.
    EXPECT_EQ(receipt.tenderSums.begin()->first, 1);
}

TEST_F(ReceiptModel, customerIdRule) {
    Receipt receipt;
    receipt.setCustomerId("SK1234567890");
    EXPECT_EQ(receipt.getCustomerId(), "SK1234567890");
    // Refused are an empty id, a hyphen, 51 characters and a byte outside ASCII. The 50 characters
    // accepted below mark the upper limit.
    for (const std::string& bad : {std::string(), std::string("AB-12"), std::string(51, '1'), std::string("ab\xE8")})
        EXPECT_FM_ERROR(receipt.setCustomerId(bad), -507, "CustomerId is not valid");
    receipt.setCustomerId(std::string(50, 'z'));
    EXPECT_EQ(receipt.getCustomerId(), std::string(50, 'z'));
}
