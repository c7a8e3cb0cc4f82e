/*
 * Checks two ways of handling amounts. roundMoney and toCents round to two decimals by the decimal
 * text of the double, while FormattedAmount keeps the value as given and rounds just its text.
 */
#include <gtest/gtest.h>

#include "common/FormattedAmount.h"
#include "common/Money.h"

TEST(Money, roundsHalfAwayFromZeroFromTheShortestText) {
    struct Case {
        double in;
        double out;
        // 64 bits are needed: 99999999.995 becomes 10000000000 cents, beyond the range of int32_t.
        int64_t cents;
    };
    // The double nearest to 1.005 lies slightly below it, so rounding the binary value would give
    // 1.00. Its shortest text is "1.005", a half, which goes away from zero to 1.01; -1.005
    // becomes -1.01.
    const Case cases[] = {
        {1.005, 1.01, 101},           {0.285, 0.29, 29},
        {12.345, 12.35, 1235},        {1234567.891, 1234567.89, 123456789},
        {-1.005, -1.01, -101},        {-0.285, -0.29, -29},
        {0.0, 0.0, 0},                {2.5, 2.5, 250},
        {0.994, 0.99, 99},            {9.995, 10.0, 1000},
        {-9.995, -10.0, -1000},       {167772.17, 167772.17, 16777217},
        {99999999.995, 100000000.0, 10000000000},
    };
    for (const Case& c : cases) {
        // An exact comparison: the result must be the very double that the literal stands for.
        EXPECT_EQ(roundMoney(c.in), c.out) << c.in;
        EXPECT_EQ(toCents(c.in), c.cents) << c.in;
    }
}

TEST(FormattedAmount, keepsValueAndWritesTwoDecimals) {
    FormattedAmount a(1.005);
    EXPECT_EQ(a.value, 1.005);
    EXPECT_EQ(FormattedAmount(-3.5).text, "-3.50");
    EXPECT_EQ(FormattedAmount(1234567.891).text, "1234567.89");
    EXPECT_EQ(FormattedAmount().text, "0.00");
}

TEST(FormattedAmount, textRoundsButValueStaysAsGiven) {
    FormattedAmount a(4.999);
    EXPECT_EQ(a.value, 4.999);
    EXPECT_EQ(a.text, "5.00");
    EXPECT_EQ(FormattedAmount(-3).text, "-3.00");
    EXPECT_EQ(FormattedAmount(0.125).text, "0.12");  // the exact binary half, as fixed output gives it
    FormattedAmount copy = a;
    EXPECT_EQ(copy.text, "5.00");
}
