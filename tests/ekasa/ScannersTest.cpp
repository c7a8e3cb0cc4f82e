/*
 * Feeds short texts to the stream readers and checks the result together with the next character
 * left in the stream. That position matters because a following reader continues from it. Where a
 * terminator or number is missing, the readers must throw instead of returning a partial result,
 * whereas an item text may end with the stream.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/EKasaTestEnvironment.h"
#include "ekasa/Scanners.h"

using namespace EKasa;

TEST(Scanners, readDelimitedTakesEverythingBeforeTheTerminator) {
    // The first "^" is followed by "b", so it belongs to the text and does not end it.
    std::istringstream in("a^b^krest");
    EXPECT_EQ(readDelimited(in, "^k"), "a^b");
    EXPECT_EQ(in.get(), 'r');
    std::istringstream blanks(" x\r\n\033y^k^k");
    EXPECT_EQ(readDelimited(blanks, "^k"), " x\r\n\033y");
    EXPECT_EQ(readDelimited(blanks, "^k"), "");
    // Half a terminator at the end of the input counts as none.
    for (const char* text : {"abc", "", "abc^", "^"}) {
        std::istringstream missing(text);
        EXPECT_FM_ERROR(readDelimited(missing, "^k"), -1003, "CHYBA,Ukoncovacia sekvencia ^k nenajdena");
    }
}

TEST(Scanners, readNumberTable) {
    struct Case {
        const char* text;
        double value;
        const char* numberText;
        int nextCharacter;  // what is left after the number
    };
    // Text before the number is skipped and a comma becomes a point. One character after the
    // number is consumed as well: "1.2.3" stops at the second point and leaves "3".
    const Case cases[] = {
        {"SUMA: 12,50 EUR", 12.5, "12.50", 'E'},
        {"x-5", -5, "-5", EOF},
        {"1.2.3", 1.2, "1.2", '3'},
        {"0.50^k", 0.5, "0.50", 'k'},
        {"a-b7", 7, "7", EOF},
        {"--3x", -3, "-3", EOF},
        {"10000000.01\r\n", 10000000.01, "10000000.01", '\n'},
        {"x12-3 ", 12, "12-3", EOF},    // read as far as it is a number
        {"-5-3;", -53, "-5-3", EOF},    // a later minus is ignored
        {"0,1;", 0.1, "0.1", EOF},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        FormattedAmount number = readNumber(in);
        EXPECT_DOUBLE_EQ(number.value, c.value) << c.text;
        EXPECT_EQ(number.text, c.numberText) << c.text;
        EXPECT_EQ(in.get(), c.nextCharacter) << c.text;
    }
    for (const char* text : {"abc-", "", "-", "SUMA: EUR"}) {
        std::istringstream in(text);
        EXPECT_FM_ERROR(readNumber(in), -1003, "Cislo v blocku nenajdene");
    }
}

TEST(Scanners, readItemTextEndsAtTheLineOfTheSequence) {
    // The line feed is consumed but not returned, while the carriage return stays in the text.
    std::istringstream in("^DRohlik^k^Q-2^k\0331NNN 1.00\r\nmore");
    EXPECT_EQ(readItemText(in), "^DRohlik^k^Q2^k\0331NNN 1.00\r");
    EXPECT_EQ(in.get(), 'm');

    std::istringstream unfinished("^DRohlik^k\0331NNN");
    EXPECT_EQ(readItemText(unfinished), "^DRohlik^k\0331NNN");

    // Only the minus right after "^Q" goes; an ESC not followed by a digit is item text.
    std::istringstream other("^J-1^k^Q5^k\033x\r\n\0332NNN -3\nX");
    EXPECT_EQ(readItemText(other), "^J-1^k^Q5^k\033x\r\n\0332NNN -3");
    EXPECT_EQ(other.get(), 'X');
}
