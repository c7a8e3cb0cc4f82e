/*
 * Checks the Bill type and its helpers without loading or parsing anything. An ESC code is
 * classified into a command with flags, and the kind of a bill follows from that command or from a
 * location set on it. The text helpers work on Bill::text alone, so those tests fill that field
 * directly and set no command.
 */
#include <gtest/gtest.h>

#include <string>

#include "ekasa/Location.h"
#include "intake/Bill.h"

using namespace tolmar::pn8100::dal;

namespace {

// The text and the location stay empty, so what the tests see comes from the command alone.
Bill billWithCode(const std::string& code) {
    Bill bill;
    bill.setCommand(classifyEscCode(code));
    return bill;
}

}  // namespace

TEST(Bill, kindFollowsTheCommandAndTheLocation) {
    const Bill empty;
    // A bill without a command has the same kind as the receipt commands, so hasCommand() is
    // needed to tell them apart.
    EXPECT_EQ(billKind(empty), 2);
    EXPECT_FALSE(empty.hasCommand());

    const struct {
        const char* code;
        int kind;
    } cases[] = {
        {"\x1BG", 1}, {"\x1B" "b", 2}, {"\x1Bn", 0}, {"\x1BXZ", 0}, {"\x1B" "B", 2}, {"\x1Bt", 2},
        {"\x1Bo", 0}, {"\x1B!Q", 0}, {"\x1B\x11", 0}, {"\x1B" "F", 0}, {"\x1Bg", 0},
    };
    for (const auto& c : cases) {
        const Bill bill = billWithCode(c.code);
        // Adding 1 skips the ESC, which would garble the failure message.
        EXPECT_EQ(billKind(bill), c.kind) << c.code + 1;
        EXPECT_TRUE(bill.hasCommand()) << c.code + 1;
    }

    Bill located = billWithCode("\x1B" "b");
    // The location wins over the command: ESC b alone is kind 2, and with a location the bill is
    // kind 1.
    located.location = std::make_unique<EKasa::Other>("Stand 4");
    EXPECT_EQ(billKind(located), 1);
    EXPECT_TRUE(located.isLocation());
}

TEST(Bill, classifyEscCodeSetsTheFlagsOfTheLetter) {
    // The flags are independent: ESC C, q, Q and U want an answer and are device commands too,
    // while G and the receipt letters set none of the three.
    const struct {
        const char* code;
        bool answer, output, device;
    } cases[] = {
        {"\x1B" "C", true, false, true}, {"\x1Bq", true, false, true},  {"\x1BQ", true, false, true},
        {"\x1BU", true, false, true},    {"\x1BI", true, false, false}, {"\x1Bg", true, false, false},
        {"\x1BL", true, false, false},   {"\x1Bi", true, false, false}, {"\x1B!", true, false, false},
        {"\x1B\x11", true, false, false}, {"\x1B+", true, false, false}, {"\x1B" "F", false, true, false},
        {"\x1B>", false, true, false},   {"\x1Bn", false, true, false}, {"\x1BX", false, false, true},
        {"\x1Bm", false, false, true},   {"\x1Bx", false, false, true}, {"\x1B" "d", false, false, true},
        {"\x1B" "c", false, false, true}, {"\x1Bo", false, false, true}, {"\x1BG", false, false, false},
        {"\x1Bt", false, false, false},  {"\x1Bp", false, false, false}, {"\x1B" "b", false, false, false},
        {"\x1B" "B", false, false, false}, {"\x1BV", false, false, false}, {"\x1Bv", false, false, false},
    };
    for (const auto& c : cases) {
        const BillCommand command = classifyEscCode(c.code);
        EXPECT_EQ(command.code(), c.code);
        EXPECT_EQ(command.wantsAnswer(), c.answer) << c.code + 1;
        EXPECT_EQ(command.isOutput(), c.output) << c.code + 1;
        EXPECT_EQ(command.isDevice(), c.device) << c.code + 1;
    }
    for (const char* none : {"", "\x1B", "\x1B" "e", "\x1Bk", "\x1B" "9", "\x1BN", "\x1B#"})
        EXPECT_TRUE(classifyEscCode(none).code().empty()) << none;
    // The whole three-character X code is kept.
    EXPECT_EQ(classifyEscCode("\x1BXS").code(), "\x1BXS");
}

TEST(Bill, matchesEscCodeComparesTwoCharactersOrExactXCodes) {
    // For X codes the full strings must be equal. For others the first two characters decide, so
    // ESC !v matches ESC '!'. Case counts, and an empty code does not match.
    EXPECT_FALSE(matchesEscCode("\x1BXS", "\x1BXD"));
    EXPECT_FALSE(matchesEscCode("\x1BX", "\x1BXS"));
    EXPECT_TRUE(matchesEscCode("\x1BXS", "\x1BXS"));
    EXPECT_TRUE(matchesEscCode("\x1B!v", "\x1B!"));
    EXPECT_TRUE(matchesEscCode("\x1B!C", "\x1B!"));
    EXPECT_FALSE(matchesEscCode("", "\x1B!"));
    EXPECT_FALSE(matchesEscCode("\x1Bq", "\x1BQ"));
}

TEST(Bill, queriesAreToldByTheirCode) {
    for (const char* code : {"\x1B!Q", "\x1B+", "\x1BU", "\x1BQ", "\x1Bq", "\x1B" "C"})
        EXPECT_TRUE(classifyEscCode(code).isStatusQuery()) << code + 1;
    for (const char* code : {"\x1BI", "\x1Bi", "\x1B\x11", "\x1Bg"}) EXPECT_FALSE(classifyEscCode(code).isStatusQuery()) << code + 1;
    // Yes/no queries are a narrower group: ESC + and ESC C are status queries as well, but the
    // status query ESC Q is not one of them.
    EXPECT_TRUE(classifyEscCode("\x1B+").isYesNoQuery());
    EXPECT_TRUE(classifyEscCode("\x1B" "C").isYesNoQuery());
    EXPECT_FALSE(classifyEscCode("\x1BQ").isYesNoQuery());
}

TEST(Bill, bodyCutsTheCodeAndTheTerminatorRun) {
    // Two characters are cut in front, so the S of an XS code stays in the body. At the end a
    // whole run of ESC and 'e' characters goes, not just one pair: "Price" before the terminator
    // becomes "Pric".
    const struct {
        std::string text;
        std::string body;
    } cases[] = {
        {"\x1B" "FAB\x03\x1B" "e", "AB\x03"},
        {"\x1Bq123\r\n\x1B" "e", "123\r\n"},
        {"\x1BnPrice\x1B" "e", "Pric"},
        {"\x1B" "e\x1B" "e", ""},
        {"\x1Bq", ""},
        {"\x1Bq7", "7"},
        {"\x1BXS12345678901\r10987654321", "S12345678901\r10987654321"},
    };
    for (const auto& c : cases) {
        Bill bill;
        bill.text = c.text;
        EXPECT_EQ(bill.body(), c.body) << c.text;
    }
}

TEST(Bill, setBillTotalRewritesTheFirstTotalLineOnly) {
    // The total line runs from ESC k to the first CR LF, and all between them is replaced by the
    // amount with two decimals. A lone CR does not end it, so "1\rX" is replaced as a whole.
    // Without a CR LF the text is left unchanged.
    const struct {
        std::string text;
        double amount;
        std::string expected;
    } cases[] = {
        {"A\r\n\x1Bk 12,5 EUR\r\nB", 12.5, "A\r\n\x1Bk12.50\r\nB"},
        {"\x1Bk1\r\n\x1Bk2\r\n", -3, "\x1Bk-3.00\r\n\x1Bk2\r\n"},
        {"\x1Bk12,5 EUR", 12.5, "\x1Bk12,5 EUR"},
        {"\x1Bk5", 1, "\x1Bk5"},
        {"\x1Bk5\r", 1, "\x1Bk5\r"},
        {"no total\r\n", 1, "no total\r\n"},
        {"\x1Bk1\rX\r\n", 2, "\x1Bk2.00\r\n"},
    };
    for (const auto& c : cases) {
        Bill bill;
        bill.text = c.text;
        setBillTotal(bill, c.amount);
        EXPECT_EQ(bill.text, c.expected) << c.text;
    }
}
