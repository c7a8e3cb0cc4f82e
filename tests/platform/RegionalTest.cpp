/*
 * Checks where decimalSeparator() takes its character from: a value fixed through
 * setDecimalSeparatorForTests(), or otherwise the locale variables of the environment, read anew
 * at each call.
 */
#include "platform/Regional.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace platform;

TEST(Regional, TestsCanSetTheSeparator) {
    setDecimalSeparatorForTests(',');
    EXPECT_EQ(decimalSeparator(), ',');
    setDecimalSeparatorForTests('.');
    EXPECT_EQ(decimalSeparator(), '.');
    // Zero drops the fixed separator; left at a character, it would hide the environment from the
    // next test.
    setDecimalSeparatorForTests(0);
}

TEST(Regional, SeparatorFollowsTheEnvironmentLocale) {
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    struct Case {
        const char* lang;
        const char* numeric;
        char separator;
    };
    const Case cases[] = {
        {"sk_SK.UTF-8", nullptr, ','},
        {"cs_CZ.UTF-8", nullptr, ','},
        {"de_DE@euro", nullptr, ','},
        {"en_US.UTF-8", nullptr, '.'},
        {"C", nullptr, '.'},
        {"C.UTF-8", nullptr, '.'},
        {"en_US.UTF-8", "sk_SK.UTF-8", ','},  // LC_NUMERIC wins over LANG
        {"sk_SK.UTF-8", "en_GB.UTF-8", '.'},
    };
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        // A null numeric has to remove the variable, because a leftover LC_NUMERIC would outrank
        // the LANG under test.
        if (c.numeric)
            setenv("LC_NUMERIC", c.numeric, 1);
        else
            unsetenv("LC_NUMERIC");
        EXPECT_EQ(decimalSeparator(), c.separator) << c.lang << " " << (c.numeric ? c.numeric : "");
    }
    setenv("LC_ALL", "C", 1);  // LC_ALL wins over both
    EXPECT_EQ(decimalSeparator(), '.');
}

}  // namespace
