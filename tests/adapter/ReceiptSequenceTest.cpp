/*
 * Sends bill texts through the InputProcessor to a simulated device and compares the command
 * frames, printed lines and closed documents that result. Most tests set the firmware level first,
 * then parse a bill and process it, because the level decides which frames are sent. Variable
 * reads are left out of the compared command lists. The tests at the end call the rule functions
 * for opening types, VAT letters and item names directly, with no device.
 */
#include "ReceiptTestSupport.h"

using namespace adaptertest;
using namespace Qorv;

namespace {

// Three pieces at 0.50 make the total of 1.50, paid as 0.50 with tender 3 and 1 with tender 1.
const char kTwoTenders[] =
    "\033b^DRohlik^k^Q3^k^J0.50^k\0331NNN 0\r\n\033k1.50\r\n\033P3 0.50\r\n\033P1 1\r\n";

}  // namespace

class ReceiptSequence : public ReceiptTest {
protected:
    // Gives fields 1 to 3 of each payment frame in the order sent; field 0 is left out of the
    // comparison.
    std::vector<std::vector<std::string>> paymentsSent()
    {
        std::vector<std::vector<std::string>> sent;
        for (const fmsim::Frame& frame : framesOf(kPayment))
            sent.push_back({frame.field(1), frame.field(2), frame.field(3)});
        return sent;
    }
};

TEST_F(ReceiptSequence, cashReceiptAtCurrentFirmware)
{
    startAtLevel("121");
    auto receipt = bill("\033b^DRohlik^k^Q3^k^J0.50^k\0331NNN 0\r\n\033k1.50\r\n\033P1 1.50\r\n");
    process(*receipt);
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kItemSale, kPayment, kParagonEnd}));
    EXPECT_EQ(variablesAsked().at(0), "151");
    EXPECT_EQ(variablesAsked().at(1), "F11");
    // Tender 1 of the bill goes out as 16 with 0.00, not with the 1.50 that the bill states. At
    // level 120 the same tender is sent as 1.
    EXPECT_EQ(paymentsSent(), (std::vector<std::vector<std::string>>{{"16", "0.00", "0"}}));
    // The 1.50 is the quantity 3 times the unit price 0.50; the 0 that follows 1NNN in the bill
    // does not become the price.
    EXPECT_EQ(framesOf(kItemSale).at(0).fields,
              (std::vector<std::string>{"0", "Rohlik", "1.50", "A", "3", "0.50", "   "}));
    const fmsim::Document closed = sim->closedDocuments().back();
    EXPECT_FALSE(closed.cancelled);
    EXPECT_EQ(closed.saleType, 0);
    EXPECT_EQ(closed.commType, 1);
}

TEST_F(ReceiptSequence, cardGoesBeforeCash)
{
    startAtLevel("121");
    auto receipt = bill(kTwoTenders);
    process(*receipt);
    // Tender 3 carries its own 0.50, while the cash frame after it has 0.00, so the remaining 1.00
    // is never sent as an amount.
    EXPECT_EQ(paymentsSent(), (std::vector<std::vector<std::string>>{{"3", "0.50", "0.50"}, {"16", "0.00", "0"}}));
    EXPECT_TRUE(printedLines().empty());
}

TEST_F(ReceiptSequence, oldFirmwareSendsOnePaymentAndPrintsTheBreakdown)
{
    startAtLevel("120");
    // The name given to tender 3 is the one expected in the printed breakdown.
    sim->setPaymentName(3, "Karta");
    auto receipt = bill(kTwoTenders);
    process(*receipt);
    // One level below 121, both tenders fold into a single frame of type 1, and the split shows
    // only in the printed lines.
    EXPECT_EQ(paymentsSent(), (std::vector<std::vector<std::string>>{{"1", "0.00", "0"}}));
    const auto lines = printedLines();
    // ASSERT rather than EXPECT, since the lines are indexed next and a shorter list would be read
    // past its end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "~1B~47~01-- ROZPIS PLATIDIEL  ------------------~1B~47~00");
    EXPECT_EQ(lines[1], "Karta                              0.50");
    EXPECT_EQ(lines[2], "Uhradené                           1.00");
    EXPECT_EQ(lines[3], std::string(40, '-'));
    EXPECT_FALSE(sim->closedDocuments().back().cancelled);
}

TEST_F(ReceiptSequence, buyerIdentification)
{
    startAtLevel("121");
    struct Case {
        const char* attribute;
        const char* type;
    };
    // The digit after ^c is the identifier's type and the rest is the identifier itself, so
    // ^c1SK1234567890 must arrive as SK1234567890 with type 1.
    for (const Case& c : {Case{"^c1SK1234567890^k", "1"}, Case{"^c4SK1234567890^k", "4"}}) {
        // Without this the second case would also count the first one's frame and find two instead
        // of one.
        sim->clearFrames();
        auto receipt = bill(std::string(c.attribute) + "\033bX\r\n\033k0\r\n");
        process(*receipt);
        const auto sent = framesOf(kClientId);
        ASSERT_EQ(sent.size(), 1u) << c.attribute;
        EXPECT_EQ(sent[0].field(0), "SK1234567890");
        EXPECT_EQ(sent[0].field(1), c.type);
    }
    sim->clearFrames();
    auto none = bill("\033bX\r\n\033k0\r\n");
    process(*none);
    EXPECT_TRUE(framesOf(kClientId).empty());
}

TEST_F(ReceiptSequence, firmware115PrintsTheBuyerAsALine)
{
    startAtLevel("115");
    // At this level the ^c attribute leads to no kClientId frame; the identifier is printed below
    // a dashed line and above the footer.
    auto receipt = bill("^c1SK1234567890^k\033b^DA^k^Q1^k^J1^k\0331NNN 1\r\n\033k1\r\n\033P1 1\r\n");
    process(*receipt, "", "Footer");
    EXPECT_TRUE(framesOf(kClientId).empty());
    const auto lines = printedLines();
    // Guards the unsigned size() - 3 below, which would wrap round on a shorter list. Counting
    // from the end leaves earlier lines free.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], std::string(40, '-'));
    EXPECT_EQ(lines[lines.size() - 2], "ID: SK1234567890");
    EXPECT_EQ(lines.back(), "Footer");
}

TEST_F(ReceiptSequence, vouchersOnlyWithZeroAmountSendNoPayment)
{
    startAtLevel("121");
    // Paid wholly by the voucher.
    auto receipt = bill("\033b^DPoukaz^k^V12345^k\0334DNN 10\r\n^DA^k^Q1^k^J10^k\0331NNN 10\r\n\033k0\r\n");
    process(*receipt);
    // The voucher of 10 covers the item of 10 and the total is 0, so no kPayment stands before the
    // end. The voucher is first in the bill but is sent after the item.
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kItemSale, 0xC0, kParagonEnd}));
    const auto voucher = framesOf(0xC0).at(0);
    EXPECT_EQ(voucher.field(0), "Poukaz");
    EXPECT_EQ(voucher.fields.back(), "12345");
}

TEST_F(ReceiptSequence, vouchersComeAfterTheOtherItems)
{
    startAtLevel("121");
    // Unlike the bill above, this one has a tender line, but its amount is 0 and still no payment
    // frame follows. The voucher must also wait for the free text line.
    auto receipt = bill("\033b^DPoukaz^k^V12345^k\0334DNN 1\r\n^DA^k^Q1^k^J1^k\0331NNN 1\r\nText\r\n\033k0\r\n\033P1 0\r\n");
    process(*receipt);
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kItemSale, kAnnouncementNF, 0xC0,
                                            kParagonEnd}));
}

TEST_F(ReceiptSequence, invoicePaymentAndReversal)
{
    startAtLevel("121");
    auto payment = bill("\033B^Iinv1^k\0330Uhrada\r\n\033k100\r\n\033P1 100\r\n");
    process(*payment);
    EXPECT_EQ(framesOf(kInvoiceNumber).at(0).field(0), "inv1");
    // The item name is a fixed text, not the "Uhrada" of the bill, and the whole amount goes as
    // one piece at 100.00.
    EXPECT_EQ(framesOf(kItemSale).at(0).fields,
              (std::vector<std::string>{"0", "Úhrada FA", "100.00", "C", "1.00", "100.00", "   "}));
    EXPECT_DOUBLE_EQ(payment->getAmount(), 100.0);
    const fmsim::Document document = sim->closedDocuments().back();
    EXPECT_EQ(document.saleType, 9);

    sim->clearFrames();
    // The 9 in place of 0 before the name marks the reversal. The total of -7 is sent without its
    // sign, as 7.00 in a kItemReturn frame.
    auto reversal = bill("\033B^Iinv1^k\0339Storno\r\n\033k-7\r\n\033P1 7\r\n");
    process(*reversal);
    const auto returned = framesOf(kItemReturn).at(0);
    EXPECT_EQ(returned.field(1), "Storno FA");
    EXPECT_EQ(returned.field(2), "7.00");
    EXPECT_EQ(returned.field(3), "C");
}

TEST_F(ReceiptSequence, depositSendsOneRequestPerTender)
{
    startAtLevel("121");
    auto receipt = bill("\033V\033k5\r\n\033P1 3\r\n\033P2 2\r\n");
    ASSERT_EQ(receipt->getType(), 4);
    process(*receipt);
    // The tenders 3 and 2 add up to the total of 5, and each gets its own kDeposit; no kPayment is
    // sent. Tender 1 again becomes 16, while tender 2 keeps its number.
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kDeposit, kDeposit, kParagonEnd}));
    const auto deposits = framesOf(kDeposit);
    EXPECT_EQ(deposits[0].fields.back(), "16");
    EXPECT_EQ(deposits[1].fields.back(), "2");
    EXPECT_EQ(sim->closedDocuments().back().saleType, 5);
    EXPECT_EQ(sim->closedDocuments().back().commType, 0);
}

TEST_F(ReceiptSequence, firmwareLevelWithoutDigitsStopsBeforeOpening)
{
    startAtLevel("new");
    auto receipt = bill("\033b^DA^k^Q1^k^J1^k\0331NNN 1\r\n\033k1\r\n");
    try {
        process(*receipt);
        FAIL();
    } catch (const std::invalid_argument& e) {
        // This is the wording of std::stoi in Microsoft's standard library.
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    // Not even kBarcodeParams went out, so the level is parsed before the first command that
    // changes anything.
    EXPECT_TRUE(requests().empty());
}

TEST_F(ReceiptSequence, headerFooterAndFreeTextLines)
{
    startAtLevel("121");
    auto receipt = bill("\033b^DA^k^Q1^k^J1^k\0331NNN 1\r\nx^b2123^ky\r\n\033k1\r\n\033P1 1\r\n");
    // The empty header line is kept, but the final newline adds no further line.
    process(*receipt, "H1\n\nH3\n", "F1");
    const auto lines = printedLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"H1", "", "H3", "F1"}));
    // In ^b2123 the 2 is the barcode type and 123 its data; the x and y around it are not among
    // the printed lines.
    EXPECT_EQ(framesOf(kBarcode).at(0).fields, (std::vector<std::string>{"2", "123"}));
    // The three header lines go out as kAnnouncementNF before the item, the footer as
    // kAnnouncement after the payment.
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kAnnouncementNF, kAnnouncementNF,
                                            kAnnouncementNF, kItemSale, kBarcode, kPayment, kAnnouncement,
                                            kParagonEnd}));
}

TEST_F(ReceiptSequence, documentLeftOpenIsCancelledByTheOpening)
{
    startAtLevel("121");
    // Begins a document directly through the Wrapper and leaves it open, so that process() meets
    // it when opening its own.
    Wrapper::instance().openFM();
    Wrapper::instance().paragonBegin(0, 1);
    auto receipt = bill("\033b^DA^k^Q1^k^J1^k\0331NNN 1\r\n\033k1\r\n\033P1 1\r\n");
    process(*receipt);
    const auto closed = sim->closedDocuments();
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_TRUE(closed[0].cancelled);
    EXPECT_FALSE(closed[1].cancelled);
}

TEST_F(ReceiptSequence, openingRetriedOnceAfterInvalidStateWithOpenReceipt)
{
    // The sixth value is a fixed 2 here, where startAtLevel puts a placeholder, so the reported
    // state does not follow the commands.
    options.variables["F11"] = "0;1;0;0;0;2;0;121";
    options.strictState = false;
    startDevice();
    sim->refuse(52, kParagonBegin, 2);
    Wrapper& wrapper = Wrapper::instance();
    wrapper.openFM();
    InputProcessor processor(&wrapper, 40);
    auto receipt = bill("\033bX\r\n\033k0\r\n");
    processor.beginReceipt(*receipt);
    // The first two kParagonBegin are refused and each is followed by kDestroyParagon; the third
    // succeeds. The barcode parameters are repeated only before that third attempt.
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kDestroyParagon, kParagonBegin,
                                            kDestroyParagon, kBarcodeParams, kParagonBegin}));

    // With the state below 2 the error reaches the caller and nothing is opened again.
    sim->clearFrames();
    sim->setVariable("F11", "0;1;0;0;0;1;0;121");
    sim->refuse(52, kParagonBegin, 1);
    EXPECT_THROW(processor.beginReceipt(*receipt), InvalidStateError);
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin}));
}

TEST_F(ReceiptSequence, paragonReceiptPrintsItsCopyMark)
{
    startAtLevel("121");
    // The ^P value splits into a time of 14 digits and the number 123. The time is sent with the
    // day first, so 20240131120000 becomes 31012024120000.
    auto receipt = bill("^P20240131120000123^k\033BT\r\n\033k5\r\n\033P1 5\r\n");
    ASSERT_EQ(receipt->getType(), 5);
    process(*receipt);
    EXPECT_EQ(requests(), (std::vector<int>{kBarcodeParams, kParagonBegin, kIssuedParagon, kAnnouncementNF, kPayment,
                                            kParagonEnd}));
    EXPECT_EQ(framesOf(kIssuedParagon).at(0).fields, (std::vector<std::string>{"123", "31012024120000"}));
    EXPECT_EQ(sim->closedDocuments().back().saleType, 0);
}

TEST(ReceiptRules, openingTypes)
{
    // Each entry pairs a bill type with the expected sale type and communication type. Types 3 and
    // 4 share one result, and 9 gives the same as 0.
    const std::pair<int, std::pair<int, int>> cases[] = {{0, {0, 1}}, {1, {9, 1}}, {2, {4, 1}}, {3, {5, 0}},
                                                         {4, {5, 0}}, {5, {0, 1}}, {6, {9, 1}}, {9, {0, 1}}};
    for (const auto& [type, expected] : cases)
        EXPECT_EQ(openingTypes(type), expected) << type;
}

TEST(ReceiptRules, vatLetters)
{
    // Expected letters by index when the last argument is true; when it is false, the letter is C
    // for all eight. A first argument of 2 or 9 gives X instead.
    const char payer[] = {'A', 'B', 'C', 'A', 'B', 'A', 'A', 'A'};
    for (int index = 0; index < 8; ++index) {
        EXPECT_EQ(vatLetter(1, index, true), payer[index]) << index;
        EXPECT_EQ(vatLetter(1, index, false), 'C') << index;
        EXPECT_EQ(vatLetter(2, index, true), 'X');
        EXPECT_EQ(vatLetter(9, index, false), 'X');
    }
}

TEST(ReceiptRules, itemNames)
{
    EXPECT_EQ(prepareItemName(std::string(50, 'n')), std::string(40, 'n'));
    // The literal is split after \xA7 because the following e is a hex digit and would be read as
    // part of the escape.
    EXPECT_EQ(prepareItemName("a\tb\"c>d\xA7" "e\xE1"), "a b c d e\xE1");
    // Look-alikes first, then the cut: a quote's look-alike is blanked as '"' is.
    EXPECT_EQ(prepareItemName("\x84" "K\xE1va\x93 \x96 1\x80\x85"), " K\xE1va  - 1EUR...");
    // 38 letters and the three of EUR make 41, so the cut at 40 drops the R.
    EXPECT_EQ(prepareItemName(std::string(38, 'n') + "\x80"), std::string(38, 'n') + "EU");
}
