/*
 * Checks how the bytes of a bill become a Bill: the command is found, its code and the terminator
 * are cut, raw blocks are dropped, '^' and ESC pairs are translated, and receipts and locations
 * are read. Most tests go through parse(), which loads a text with the fixture's escape map;
 * others call the single text walks directly. SetUp fills that map anew for each test, so a
 * replacement for ^B, ^H, ^N or ^Z must be set before the text is parsed. Byte strings are split,
 * as in "\x1B" "e", because a C++ hex escape swallows every hex digit that follows it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/Utilities.h"
#include "config/AppConfig.h"
#include "intake/BillLoader.h"
#include "intake/BillParser.h"
#include "IntakeTestSupport.h"

using namespace tolmar::pn8100::dal;

namespace {

// The eKasa reader needs VAT rates, a time zone and a date after eKasa began.
class BillParserTest : public ekasatest::EKasaTest {
protected:
    void SetUp() override {
        EKasaTest::SetUp();
        // The base fixture is set up first, then its clock is moved. 1709625600 is 08:00 UTC,
        // which is 09:00 local at UTC+1.
        clock().set(std::chrono::system_clock::from_time_t(1709625600));  // 2024-03-05 09:00 local
        buildEscapeReplacements(map_);
    }

    // The map is handed over at the call, so a replacement set earlier in the same test takes
    // effect here.
    std::unique_ptr<Bill> parse(const std::string& text) { return BufferBillLoader(text).load(map_); }

    EscapeReplacementMap map_;
};

// Expected with code -1001, when no ESC is followed by a command letter.
const std::string noCommand = "Inicializacna sekvencia nebola najdena";
// Expected with code -553, when the text holds ESC '#'.
const std::string forbidden = "Nepovolená sekvencia v doklade";

}  // namespace

TEST_F(BillParserTest, commandBillIsTranslatedAndLosesItsCodeAndTerminator) {
    // ESC n is cut from the front and ESC e from the end, and "^1" becomes the single byte 1,
    // which leaves "\x01\r\n".
    const auto bill = parse("\x1Bn^1\r\n\x1B" "e");
    EXPECT_EQ(bill->command().code(), "\x1Bn");
    EXPECT_EQ(bill->text, "\x01\r\n");
    EXPECT_EQ(billKind(*bill), 0);
    EXPECT_EQ(bill->receipt, nullptr);

    // The terminator is optional: without it only the code is cut.
    EXPECT_EQ(parse("\x1BnLine\r\n")->text, "Line\r\n");
    // Text and a UTF-8 byte order mark ahead of the command are dropped. Unlike ESC n, the code
    // ESC q stays in the text.
    EXPECT_EQ(parse("junk\r\n\xEF\xBB\xBF\x1Bq42\r\n\x1B" "e")->text, "\x1Bq42\r\n");
}

TEST_F(BillParserTest, refusalsOfTheFormat) {
    // ESC e is the terminator and no command, so a bill of nothing else counts as having none.
    EXPECT_FM_ERROR(parse("\x1B" "e"), -1001, noCommand);
    EXPECT_FM_ERROR(parse("\x1B"), -1001, noCommand);
    EXPECT_FM_ERROR(parse("no escape at all"), -1001, noCommand);
    // Neither N nor k is a command letter, and the last ESC has no letter after it.
    EXPECT_FM_ERROR(parse("\x1BN\x1Bk\x1B"), -1001, noCommand);
    EXPECT_FM_ERROR(parse("\x1Bn#\x1B#"), -553, forbidden);
    // The ban also reaches into the raw block of an ESC F bill, whose bytes are otherwise kept as
    // they are.
    EXPECT_FM_ERROR(parse("\x1B" "FA\x1B#\x03\x1B" "e"), -553, forbidden);
    // There is no command here either, yet the error is -553: the forbidden sequence is reported
    // ahead of the missing command.
    EXPECT_FM_ERROR(parse("\x1B#"), -553, forbidden);
    // a text parseBill refuses has no command
    for (const char* text : {"\x1B" "e", "\x1B", "no escape at all", "\x1BN\x1Bk\x1B", "\x1Bn#\x1B#", "\x1B#"})
        EXPECT_EQ(commandOf(text).code(), "") << text;
}

TEST_F(BillParserTest, commandIsTheFirstEscWithACommandLetter) {
    // Z is no command letter, so the search goes on to ESC o. The skipped pair still stays at the
    // front of the text.
    const auto drawer = parse("\x1BZ\x1Bo");
    EXPECT_EQ(drawer->command().code(), "\x1Bo");
    EXPECT_EQ(drawer->text.substr(0, 2), "\x1BZ");

    // After X the next letter belongs to the code: "XS" followed by digits gives ESC XS, while X
    // alone gives the two-character code. ESC '!' takes in its next letter in the same way.
    EXPECT_EQ(parse("\x1BX")->command().code(), "\x1BX");
    EXPECT_EQ(parse("\x1BXS12345678901\r12345678902")->command().code(), "\x1BXS");
    EXPECT_EQ(parse("\x1BXQ")->command().code(), "\x1BXQ");
    const auto query = parse("\x1B!");
    EXPECT_EQ(query->command().code(), "\x1B!");
    EXPECT_TRUE(query->command().wantsAnswer());
    EXPECT_EQ(parse("\x1B!v\x1B" "e")->command().code(), "\x1B!v");
}

TEST_F(BillParserTest, rawBlocksAreRemovedExceptFromAnEscFBill) {
    // The ESC e in the middle is data of the raw block. Only the last one ends the bill, so body()
    // gives the bytes from \x01 to \x03.
    const std::string raw = "\x1B" "F\x01\x1B" "e\x02\x03\x1B" "e";
    const auto bill = parse(raw);
    EXPECT_EQ(bill->text, raw);
    EXPECT_EQ(bill->body(), "\x01\x1B" "e\x02\x03");

    // A block runs from the 'F' or '>' after an ESC through the next ETX (\x03). The ESC in front
    // is not part of it, so "A ESC >AB ETX B" leaves "A ESC B".
    EXPECT_EQ(stripRawBlocks("A\x1B>AB\x03" "B"), "A\x1B" "B");
    // After ESC ETX inside a block the next 'F' still follows an ESC and opens a block at once.
    EXPECT_EQ(stripRawBlocks("\x1B>A\x1B\x03" "FB\x03" "C"), "\x1B" "C");
    // An ETX outside a block is ordinary text.
    EXPECT_EQ(stripRawBlocks("x\x03y"), "x\x03y");
}

TEST_F(BillParserTest, escapePairsAreTranslated) {
    // Pair by pair: "^5" gives byte 5, "^^" gives '^', "^x" is no code and stays, ESC Z stays, and
    // ESC n and ESC e vanish.
    EXPECT_EQ(translateEscapes(map_, "^5^^^x\x1BZ\x1Bn\x1B" "e"), std::string("\x05^^x\x1BZ"));
    // "^t" gives nothing, and a '^' at the very end has no partner and is kept.
    EXPECT_EQ(translateEscapes(map_, "^F^L^C^E^t^"), "\x0C\x0A\x0D\x1B^");
    EXPECT_EQ(translateEscapes(map_, "a^"), "a^");

    // The replacement is stored as tilde hex text, and "^B" puts out that text, not the three
    // bytes.
    setEscBReplacement(map_, toTildeHex(hexListToBytes("0x1B,0x45,0x01")));
    EXPECT_EQ(translateEscapes(map_, "^B"), "~1B~45~01");
    setEscZReplacement(map_, "Z");
    setEscHReplacement(map_, "H");
    setEscNReplacement(map_, "N");
    // The length is given because "^0" yields a NUL byte, at which a plain C string would end.
    EXPECT_EQ(translateEscapes(map_, "^Z^H^N^0"), std::string("ZHN\0", 4));
    // The flag tells whether both characters were used up. With false only the first one is done,
    // and the caller must look at the second again as the start of the next pair.
    EXPECT_EQ(translateEscapePair(map_, '^', '7'), std::make_pair(std::string("\x07"), true));
    EXPECT_EQ(translateEscapePair(map_, '\x1B', 'q'), std::make_pair(std::string("\x1B"), false));
}

TEST_F(BillParserTest, everyCaretCodeOfTheTableIsTranslated) {
    std::vector<std::pair<std::string, std::string>> cases = {
        {"^/", "^/"}, {"^:", "^:"},  // either side of the digits: no code
        {"^t", ""},   {"^F", "\x0C"}, {"^L", "\x0A"}, {"^C", "\x0D"}, {"^E", "\x1B"},
        {"^^", "^"},  {"^H", ""},     {"^N", ""},     {"^B", ""},     {"^Z", ""},
    };
    // Each digit gives the byte of its value, not its character: "^7" becomes \x07 and "^0" a NUL.
    for (char digit = '0'; digit <= '9'; ++digit) cases.push_back({std::string("^") + digit, std::string(1, digit - '0')});
    // The letters on both sides show that a translation uses up no neighbour. "^H", "^N", "^B" and
    // "^Z" give nothing here because no replacement has been set.
    for (const auto& [pair, text] : cases) EXPECT_EQ(translateEscapes(map_, "a" + pair + "b"), "a" + text + "b") << pair;
}

// The parse strips raw blocks and translates the pairs in one pass; it gives what the two
// walks one after the other give, also where a pair spans a removed block.
TEST_F(BillParserTest, printableTextIsBothWalksInOnePass) {
    // The two walks, character by character.
    const auto stripped = [](const std::string& text) {
        std::string out;
        char previous = 0;
        bool inBlock = false;
        for (const char c : text) {
            if (inBlock) {
                if (c == '\x03') {
                    inBlock = false;
                    // Skipping the update of previous matters: it keeps the character before the
                    // ETX. In "ESC >A ESC ETX FB ETX C" that is the ESC, so the F opens a second
                    // block and "ESC C" is left.
                    continue;
                }
            } else if (previous == '\x1B' && (c == 'F' || c == '>')) {
                inBlock = true;
            } else {
                out += c;
            }
            // Characters inside a block are remembered too, although they are not put out.
            previous = c;
        }
        return out;
    };
    const auto translated = [this](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size();) {
            // The last character has no partner, so it is copied without a lookup.
            if (i + 1 == text.size()) {
                out += text[i++];
                break;
            }
            const auto [replacement, consumed] = translateEscapePair(map_, text[i], text[i + 1]);
            out += replacement;
            // A pair that was not used up moves on by one, so its second character can begin the
            // next pair: in "^x^5" the x is read again and "^5" is still found.
            i += consumed ? 2 : 1;
        }
        return out;
    };
    // With an empty replacement a lost "^B" would go unnoticed. This one also holds 'B' and '5',
    // which must not be translated again.
    setEscBReplacement(map_, "~1B~45~01");
    std::vector<std::string> texts = {
        "\x1B" "F12\x03n",  "^\x1B>x\x03" "5", "\x1B>A\x1B\x03" "FB\x03" "C", "ab^", "\x1B", "^^^B^q",
        "x\x1B" "Fno end",   "\x1B\x1B" "F\x03" "e",      "plain text\r\n", "",
    };
    // And every text of up to five characters of an alphabet that holds each role.
    const std::string alphabet = std::string("\x1B\x03^F>neB5x", 10);
    std::vector<std::string> level = {""};
    // Each round appends every character of the alphabet to the texts of the round before: 10 +
    // 100 + 1000 + 10000 + 100000 = 111110 texts.
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> longer;
        for (const std::string& text : level)
            for (const char c : alphabet)
                longer.push_back(text + c);
        level = std::move(longer);
        texts.insert(texts.end(), level.begin(), level.end());
    }
    for (const std::string& text : texts) {
        // ASSERT ends the test at the first difference, so one fault does not print many thousands
        // of failures.
        ASSERT_EQ(stripRawBlocks(text), stripped(text)) << toTildeHex(text);
        ASSERT_EQ(translateEscapes(map_, text), translated(text)) << toTildeHex(text);
        ASSERT_EQ(printableText(map_, text), translated(stripped(text))) << toTildeHex(text);
    }
}

TEST_F(BillParserTest, fiscalReceiptIsReadByTheEKasaReader) {
    const auto bill = parse("\x1B" "b^DRohlik^k^Q3^k^J0.50^k\x1B" "1NNN 0\r\nA\x1B>AB\x03z\r\n\x1Bk1.50\r\n\x1B" "e");
    ASSERT_NE(bill->receipt, nullptr);
    EXPECT_EQ(billKind(*bill), 2);
    EXPECT_EQ(bill->receipt->getItems().size(), 2u);
    EXPECT_DOUBLE_EQ(bill->receipt->getAmount(), 1.5);
    // The raw block inside the text line is gone, but the ESC that introduced it remains.
    EXPECT_NE(bill->text.find("A\x1Bz\r\n"), std::string::npos);
    EXPECT_EQ(bill->text.find("\x1B" "e"), std::string::npos);

    // The highest accepted total is 10000000.00; one cent more is refused.
    EXPECT_NO_THROW(parse("\x1Bv\r\n\x1Bk10000000.0\r\n"));
    EXPECT_FM_ERROR(parse("\x1Bv\r\n\x1Bk10000000.01\r\n"), -507, "Total amount is not valid");
}

TEST_F(BillParserTest, invoicePaymentStartsAtItsEsc9Line) {
    // The line break in front is dropped, but the text begins at ESC 9, ahead of the ESC B that is
    // the command.
    const auto bill = parse("\r\n\x1B" "9ANN\x1B" "B^t\r\nc. ^Iinv1^k \r\n\x1Bk5\r\n");
    EXPECT_EQ(bill->command().code(), "\x1B" "B");
    EXPECT_EQ(bill->text.substr(0, 2), "\x1B" "9");
    EXPECT_NE(bill->receipt, nullptr);
}

TEST_F(BillParserTest, locationBillIsReadUntranslated) {
    const std::string text = "\x1BG^OStand 4^k\r\n\x1B" "e";
    const auto bill = parse(text);
    ASSERT_NE(bill->location, nullptr);
    EXPECT_EQ(bill->location->kind(), 2);
    // The field codes ^O and ^k and even the terminator are still there: the text of a location
    // bill is kept as it came.
    EXPECT_EQ(bill->text, text);
    EXPECT_EQ(billKind(*bill), 1);
    EXPECT_EQ(bill->receipt, nullptr);

    // Without fields no location is made, and the kind is still 1 because the command alone
    // decides it.
    const auto empty = parse("\x1BG\r\n");
    EXPECT_EQ(empty->location, nullptr);
    EXPECT_EQ(billKind(*empty), 1);
}

TEST_F(BillParserTest, everyCommandCodeGivesItsKind) {
    const std::string sale = "^DRohlik^k^Q1^k^J1.50^k\x1B" "1NNN 1.50\r\n\x1Bk1.50\r\n\x1B" "e";
    const struct {
        std::string text;
        std::string code;
        int kind;
        int receiptType;  // -1: no receipt
    } cases[] = {
        {"\x1B" "b" + sale, "\x1B" "b", 2, 0},
        {"\x1B" "9ANN\x1B" "B^t\r\nc. ^Iinv1^k \r\n\x1Bk5\r\n", "\x1B" "B", 2, 1},
        {"\x1BV\r\n\x1Bk10\r\n", "\x1BV", 2, 4},
        {"\x1Bv\r\n\x1Bk10\r\n", "\x1Bv", 2, 3},
        {"\x1Bt\x1Bv\r\n\x1Bk10\r\n", "\x1Bt", 2, 3},
        {"\x1Bp" + sale, "\x1Bp", 2, 0},
        {"\x1BG^OStand^k\r\n\x1B" "e", "\x1BG", 1, -1},
        {"\x1BnText\r\n\x1B" "e", "\x1Bn", 0, -1},
        {"\x1B" "FAB\x03\x1B" "e", "\x1B" "F", 0, -1},
        {"\x1B>AB\x03\x1B" "e", "\x1B>", 0, -1},
        {"\x1Bo\x1B" "e", "\x1Bo", 0, -1},
        {"\x1B" "d\x1B" "e", "\x1B" "d", 0, -1},
        {"\x1Bx\x1B" "e", "\x1Bx", 0, -1},
        {"\x1Bm\x1B" "e", "\x1Bm", 0, -1},
        {"\x1BXS12345678901\r12345678902\x1B" "e", "\x1BXS", 0, -1},
        {"\x1BXD20240101\r20240131\x1B" "e", "\x1BXD", 0, -1},
        {"\x1B" "c\x1B" "e", "\x1B" "c", 0, -1},
        {"\x1B\x11\x1B" "e", "\x1B\x11", 0, -1},
        {"\x1B!v\x1B" "e", "\x1B!v", 0, -1},
        {"\x1Bi\x1B" "e", "\x1Bi", 0, -1},
        {"\x1BI\x1B" "e", "\x1BI", 0, -1},
        {"\x1BQ\x1B" "e", "\x1BQ", 0, -1},
        {"\x1Bq12\r\n\x1B" "e", "\x1Bq", 0, -1},
        {"\x1B" "C12\r\n\x1B" "e", "\x1B" "C", 0, -1},
        {"\x1BU12\r\n\x1B" "e", "\x1BU", 0, -1},
        {"\x1B+T1\x1B" "e", "\x1B+", 0, -1},
        {"\x1Bg\x1B" "e", "\x1Bg", 0, -1},
        {"\x1BL\x1B" "e", "\x1BL", 0, -1},
    };
    for (const auto& c : cases) {
        const auto bill = parse(c.text);
        EXPECT_EQ(bill->command().code(), c.code) << c.text;
        EXPECT_EQ(commandOf(c.text).code(), c.code) << c.text;  // read without parsing the bill
        EXPECT_EQ(billKind(*bill), c.kind) << c.text;
        // ASSERT, because the receipt is used right after this check.
        ASSERT_EQ(bill->receipt != nullptr, c.receiptType >= 0) << c.text;
        if (bill->receipt) {
            EXPECT_EQ(bill->receipt->getType(), c.receiptType) << c.text;
        }
    }
}

TEST_F(BillParserTest, commandBillOtherThanEscFLosesItsRawBlocksAndTranslates) {
    // ESC n is cut, the block "xy" goes but leaves its ESC, "^L" becomes a line feed, and "^B" is
    // empty because no replacement is set.
    EXPECT_EQ(parse("\x1BnA\x1B>xy\x03" "B^L^B\x1B" "e")->text, "A\x1B" "B\n");
    EXPECT_EQ(parse("\x1B>AB\x03\x1B" "e")->text, "\x1B");
    // Escape pairs in front of the command stay in the text and are translated with it.
    EXPECT_EQ(parse("\x1BZ^5\x1Bo")->text, "\x1BZ\x05\x1Bo");
}

TEST_F(BillParserTest, receiptAttributesSurviveThePrintableTranslation) {
    // The four replacements must be in the map before parse(), since the bill's text is translated
    // while it is loaded.
    setEscBReplacement(map_, "~1B~45~01");
    setEscHReplacement(map_, "~1B~45~01");
    setEscNReplacement(map_, "~1B~45~00");
    setEscZReplacement(map_, "~1B~70~00~20~80");
    const std::string text =
        "\x1B" "b^P20240131120000123^k\r\n"
        "^c3SK1234567890^k^eana@example.sk^k^t\r\n"
        "^BHeader^N^H^Z\r\n"
        "^DRohlik^k^MKs^k^Q2^k^J0.50^k^S1CZ12345^k\x1B" "1NNN 1.00\r\n"
        "^DVratka^k^RA1^k\x1B" "4ANN -1.00\r\n"
        "\x1BP01.00\n"
        "\x1Bl\x1Bk0.00\r\n\x1B" "e";
    const auto bill = parse(text);
    ASSERT_NE(bill->receipt, nullptr);
    const auto& receipt = *bill->receipt;
    EXPECT_EQ(receipt.getType(), 5);  // a sale turned into a paragon sale
    // The ^P field is 20240131120000123: after the 14 digits of date and time comes the number
    // 123.
    EXPECT_EQ(receipt.getParagonNumber(), 123);
    EXPECT_EQ(receipt.getCustomerIdType(), 2);  // the kind of "^c3"
    EXPECT_EQ(receipt.getCustomerId(), "SK1234567890");
    EXPECT_EQ(receipt.getEmail(), "ana@example.sk");
    // An entry of getItems() pairs an item with a line. Those with a line are text, so only
    // entries with an empty line are collected.
    std::vector<const EKasa::ReceiptItem*> items;
    for (const auto& [item, line] : receipt.getItems())
        if (line.empty()) items.push_back(&item);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->getName(), "Rohlik");
    EXPECT_EQ(items[0]->getSequence(), "1NNN");
    EXPECT_EQ(items[1]->getReferenceReceiptId(), "A1");
    // The line "^BHeader^N^H^Z" with each code replaced in its place; the two item lines did not
    // disturb it.
    EXPECT_NE(bill->text.find("~1B~45~01Header~1B~45~00~1B~45~01~1B~70~00~20~80\r\n"), std::string::npos) << bill->text;
    EXPECT_EQ(bill->text.find("^t"), std::string::npos);
}
