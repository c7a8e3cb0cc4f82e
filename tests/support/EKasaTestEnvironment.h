#pragma once
// Fixed surroundings for the tests that read bills into eKasa receipts: Central European time zone,
// the default VAT rates and a fixed clock in winter 2024.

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

/// Central European time, the default VAT rates and a fixed clock at 2024-03-05 09:07:03 local
/// time while it lives; the zone and the configuration are restored afterwards.
class EKasaSurroundings {
public:
    EKasaSurroundings() : zone_("Europe/Bratislava"), clock_(localInstant(2024, 3, 5, 9, 7, 3)) {
        resetGlobalConfiguration();
        globalConfiguration().dphRates = {20, 10, 0, 0, 0};
    }
    ~EKasaSurroundings() { resetGlobalConfiguration(); }
    EKasaSurroundings(const EKasaSurroundings&) = delete;
    EKasaSurroundings& operator=(const EKasaSurroundings&) = delete;

    platform::FixedClock& clock() { return clock_; }

private:
    ZoneGuard zone_;
    platform::FixedClock clock_;
};

class EKasaTest : public ::testing::Test {
protected:
    void SetUp() override { surroundings_.emplace(); }
    void TearDown() override { surroundings_.reset(); }

    platform::FixedClock& clock() { return surroundings_->clock(); }

private:
    std::optional<EKasaSurroundings> surroundings_;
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
