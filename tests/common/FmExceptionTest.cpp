#include <gtest/gtest.h>

#include <exception>

#include "common/FmException.h"

TEST(FmException, classifiesCodes) {
    EXPECT_TRUE(FmException(-1104, "x").isCritical());
    EXPECT_FALSE(FmException(-1104, "x").isFatal());
    EXPECT_TRUE(FmException(-1103, "x").isFatal());
    EXPECT_FALSE(FmException(-1103, "x").isCritical());
    for (int16_t code : {-1100, -1016, -1014, -1009, -1006, -556, 0, 1, 1104, 32767}) {
        FmException e(code, "");
        EXPECT_FALSE(e.isCritical()) << code;
        EXPECT_FALSE(e.isFatal()) << code;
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
