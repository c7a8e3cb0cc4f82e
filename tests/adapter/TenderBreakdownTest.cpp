/*
 * Checks the tender breakdown, a header, one line per tender and a rule, that is printed among a
 * bill's closing lines. Bills are parsed from text by bill(), or get their tenderSums and
 * closingLines changed afterwards, and InputProcessor prints them through the shared wrapper. With
 * old firmware the breakdown is printed at the first tender marker, or ahead of the closing lines
 * when there is none; with newer firmware just the text lines go out.
 */
#include "ReceiptTestSupport.h"

using namespace adaptertest;
using namespace Qorv;

namespace {

// The title has 21 characters, so with 18 dashes the visible line is 39 wide, one short of the
// rule.
const std::string kSaleHeader = "~1B~47~01-- ROZPIS PLATIDIEL  " + std::string(18, '-') + "~1B~47~00";
const std::string kRule(40, '-');

}  // namespace

class TenderBreakdown : public ReceiptTest {
protected:
    void SetUp() override
    {
        ReceiptTest::SetUp();
        options.strictState = false;
        // Fiscal lines keep 40 characters. On the other path a line is cut to 39, and the rule
        // would no longer match kRule.
        options.variables["F11"] = "0;1;0;0;0;10;0;121";  // payments started: every line is fiscal
        startDevice();
        sim->setPaymentName(3, "Karta");
        Wrapper::instance().openFM();
    }

    std::vector<std::string> breakdown(const std::string& billText, bool oldFirmware, int width = 40)
    {
        auto receipt = bill(billText);
        // Parsing the bill comes first and the clearing after it, so the recorded frames belong to
        // the breakdown alone.
        sim->clearFrames();
        InputProcessor(&Wrapper::instance(), width).printTenderBreakdown(*receipt, oldFirmware);
        return printedLines();
    }
};

TEST_F(TenderBreakdown, positionedTendersOldAndNewFirmware)
{
    const std::string text = "X\r\n\033k1.5\r\nText A\r\n\033P1 1\r\n\033P3 0.5\r\nText B\r\n";
    EXPECT_EQ(breakdown(text, false), (std::vector<std::string>{"Text A", "Text B"}));
    // The names are read at every level (tag 1 as slot 1, not as cash).
    EXPECT_EQ(variablesAsked(), (std::vector<std::string>{"F11", "E71", "E73", "F11"}));
    EXPECT_EQ(breakdown(text, true),
              (std::vector<std::string>{"Text A", kSaleHeader, "Uhradené" + std::string(21, ' ') + "      1.00",
                                        "Karta" + std::string(24, ' ') + "      0.50", kRule, "Text B"}));
}

TEST_F(TenderBreakdown, positionedLineLayout)
{
    sim->setPaymentName(4, "Bank");
    const auto lines = breakdown("X\r\n\033k12.5\r\n\033P4 12.5\r\n", true);
    ASSERT_EQ(lines.size(), 3u);
    // The name is padded to 29 characters and the amount set to the right in 10: 4 + 25 and 5 + 5,
    // together 39.
    EXPECT_EQ(lines[1], "Bank" + std::string(25, ' ') + std::string(5, ' ') + "12.50");
    EXPECT_EQ(lines[1].size(), 39u);
}

TEST_F(TenderBreakdown, sameTagTwiceGivesOneLine)
{
    // Sums of the same tag are added up, 1 + 2 = 3.00, and printed at the first marker, before
    // Mid. The second marker prints nothing.
    const auto lines = breakdown("X\r\n\033k3\r\n\033P3 1\r\nMid\r\n\033P3 2\r\nEnd\r\n", true);
    EXPECT_EQ(lines, (std::vector<std::string>{kSaleHeader, "Karta" + std::string(24, ' ') + "      3.00", kRule,
                                               "Mid", "End"}));
}

TEST_F(TenderBreakdown, cashMovementHeaderAndNoMarkers)
{
    // A cash movement has its own layout: 17 dashes in the header, the name set to the right in 30
    // characters and the amount in 10, filling the 40.
    auto deposit = bill("\033V\033k5\r\n");
    deposit->tenderSums = {{3, 5.0}};
    deposit->closingLines = {{"After", 0}};
    sim->clearFrames();
    InputProcessor(&Wrapper::instance(), 40).printTenderBreakdown(*deposit, true);
    const std::string depositHeader = "~1B~47~01-- ROZPIS PLATIDIEL  " + std::string(17, '-') + "~1B~47~00";
    EXPECT_EQ(printedLines(),
              (std::vector<std::string>{depositHeader, std::string(25, ' ') + "Karta" + "      5.00", kRule, "After"}));

    // Without tenders and markers: the header right before the rule, then the closing lines.
    auto empty = bill("X\r\n\033k0\r\nLine\r\n");
    empty->tenderSums.clear();
    sim->clearFrames();
    InputProcessor(&Wrapper::instance(), 40).printTenderBreakdown(*empty, true);
    EXPECT_EQ(printedLines(), (std::vector<std::string>{kSaleHeader, kRule, "Line"}));

    empty->closingLines.clear();
    sim->clearFrames();
    InputProcessor(&Wrapper::instance(), 40).printTenderBreakdown(*empty, false);
    EXPECT_TRUE(frames().empty());
}

TEST_F(TenderBreakdown, failuresStopBeforeOrAtTheFaultyLine)
{
    auto receipt = bill("X\r\n\033k1\r\n\033P1 1\r\n");
    sim->clearFrames();
    try {
        // At width 40 the header has 18 dashes, 22 fewer than the width. Width 21 would give 21 -
        // 22 = -1, a length no string can have, and the error comes before any line is sent.
        InputProcessor(&Wrapper::instance(), 21).printTenderBreakdown(*receipt, true);
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "string too long");
    }
    EXPECT_TRUE(frames().empty());

    // The 1 beside a text marks it as a tender tag, 0 as plain text. Tag 7 has no sum in this
    // bill, so the lookup fails.
    receipt->closingLines = {{"Before", 0}, {"7", 1}};
    try {
        InputProcessor(&Wrapper::instance(), 40).printTenderBreakdown(*receipt, true);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
    // A marked line has to hold a number; x fails in the conversion, before any lookup of a sum.
    receipt->closingLines = {{"x", 1}};
    EXPECT_THROW(InputProcessor(&Wrapper::instance(), 40).printTenderBreakdown(*receipt, true), std::invalid_argument);
}
