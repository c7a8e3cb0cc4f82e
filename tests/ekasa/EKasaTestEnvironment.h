#pragma once
// Fixed surroundings for the eKasa tests: Central European time zone, the default VAT rates and
// a fixed clock in winter 2024.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "common/FmException.h"
#include "config/AppConfig.h"
#include "ekasa/EscAttributesLoader.h"
#include "platform/Clock.h"
#include "tests/support/TestTime.h"

namespace ekasatest {

using ::localInstant;
using ::setTimeZone;

/// The finished receipt of a bill text.
inline std::unique_ptr<EKasa::Receipt> loadBill(const std::string& text) {
    EKasa::EscAttributesLoader loader(text);
    return loader.load();
}

class EKasaTest : public ::testing::Test {
protected:
    void SetUp() override {
        zone_.emplace("Europe/Bratislava");
        resetGlobalConfiguration();
        globalConfiguration().dphRates = {20, 10, 0, 0, 0};
        clock_ = std::make_unique<platform::FixedClock>(localInstant(2024, 3, 5, 9, 7, 3));
    }

    void TearDown() override {
        clock_.reset();
        resetGlobalConfiguration();
        zone_.reset();
    }

    platform::FixedClock& clock() { return *clock_; }

private:
    std::optional<ZoneGuard> zone_;
    std::unique_ptr<platform::FixedClock> clock_;
};

}  // namespace ekasatest

/// Runs `statement`, expecting an FmException, and runs the checks of `error` that follow.
#define EKASA_EXPECT_FM_EXCEPTION(statement, ...)                                          \
    do {                                                                                     \
        try {                                                                                \
            statement;                                                                       \
            ADD_FAILURE() << "no FmException from " #statement;                              \
        } catch (const FmException& error) {                                                 \
            __VA_ARGS__;                                                                     \
        }                                                                                    \
    } while (0)

/// Runs `statement`, expecting FmException with `code` and `message`.
#define EXPECT_FM_ERROR(statement, expectedCode, expectedMessage)                          \
    EKASA_EXPECT_FM_EXCEPTION(statement, EXPECT_EQ(error.code(), expectedCode) << error.what(); \
                              EXPECT_EQ(std::string(error.what()), std::string(expectedMessage)))

/// Runs `statement`, expecting FmException with `code` (any message).
#define EXPECT_FM_CODE(statement, expectedCode)                                            \
    EKASA_EXPECT_FM_EXCEPTION(statement, EXPECT_EQ(error.code(), expectedCode) << error.what())
