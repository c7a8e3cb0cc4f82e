#pragma once
// Fixed surroundings for the eKasa tests: Central European time zone, the default VAT rates and
// a fixed clock in winter 2024.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "common/FmException.h"
#include "config/AppConfig.h"
#include "ekasa/EscAttributesLoader.h"
#include "platform/Clock.h"

namespace ekasatest {

inline void setTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

/// Seconds since the epoch of a local date-time in the current time zone (not in a gap).
inline std::time_t localInstant(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

/// The finished receipt of a bill text.
inline std::unique_ptr<EKasa::Receipt> loadBill(const std::string& text) {
    EKasa::EscAttributesLoader loader(text);
    return loader.load();
}

class EKasaTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        if (zone)
            savedZone_ = zone;
        setTimeZone("Europe/Bratislava");
        resetGlobalConfiguration();
        globalConfiguration().dphRates = {20, 10, 0, 0, 0};
        clock_ = std::make_unique<platform::FixedClock>(localInstant(2024, 3, 5, 9, 7, 3));
    }

    void TearDown() override {
        clock_.reset();
        resetGlobalConfiguration();
        if (savedZone_)
            setTimeZone(savedZone_->c_str());
        else {
            unsetenv("TZ");
            tzset();
        }
    }

    platform::FixedClock& clock() { return *clock_; }

private:
    std::optional<std::string> savedZone_;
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
