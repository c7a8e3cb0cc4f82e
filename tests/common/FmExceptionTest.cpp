/*
 * Checks which error codes count as critical or fatal, and that type, code and text survive being
 * carried in an exception_ptr.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <iterator>

#include "common/FmException.h"

TEST(FmException, classifiesCodes) {
    EXPECT_TRUE(FmException(-1104, "x").isCritical());
    EXPECT_FALSE(FmException(-1104, "x").isFatal());
    EXPECT_TRUE(FmException(-1103, "x").isFatal());
    EXPECT_FALSE(FmException(-1103, "x").isCritical());
    // Mostly direct neighbours of listed codes, such as -1014 between -1015 and -1013, plus 1104
    // to show that the sign matters.
    for (int16_t code : {-1100, -1016, -1014, -1009, -1006, -556, 0, 1, 1104, 32767}) {
        FmException e(code, "");
        EXPECT_FALSE(e.isCritical()) << code;
        EXPECT_FALSE(e.isFatal()) << code;
    }
}

TEST(FmException, criticalAndFatalListsAreExact) {
    const int16_t critical[] = {-1227, -1124, -1104, -1015, -1013, -1010, -1008, -1007, -557};
    const int16_t fatal[] = {-1103, -1102, -1101};
    // The counter is an int because an int16_t could never exceed 32767 and the loop would not
    // end. ASSERT stops at the first wrong code instead of reporting thousands.
    for (int code = -32768; code <= 32767; ++code) {
        FmException e(static_cast<int16_t>(code), "x");
        bool isCritical = std::find(std::begin(critical), std::end(critical), code) != std::end(critical);
        bool isFatal = std::find(std::begin(fatal), std::end(fatal), code) != std::end(fatal);
        ASSERT_EQ(e.isCritical(), isCritical) << code;
        ASSERT_EQ(e.isFatal(), isFatal) << code;
    }
}

TEST(FmException, survivesExceptionPtrWithTypeCodeAndText) {
    std::exception_ptr p = std::make_exception_ptr(FmException(-1008, "Chdu"));
    try {
        std::rethrow_exception(p);
    } catch (const FmException& e) {
        EXPECT_EQ(e.code(), -1008);
        EXPECT_STREQ(e.what(), "Chdu");
    }
    EXPECT_STREQ(FmException(-5, std::string()).what(), "");
}
