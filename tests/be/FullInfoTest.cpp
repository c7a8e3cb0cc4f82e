/*
 * Checks the text form of a receipt snapshot, its test for having data, and what a move leaves
 * behind. A new snapshot takes its date and time from the clock, so the fixture fixes both zone
 * and instant before each test body builds one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/be/FullInfo.h"
#include "platform/Clock.h"
#include "tests/support/TestTime.h"

using tolmar::pn8100::be::FullInfo;

namespace {

// Central European time and a fixed "now": 14 December 2026, 09:05:30 local time.
class FullInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone comes first because localInstant turns local time into an instant; TearDown
        // undoes the two in reverse order.
        zone_.emplace("Europe/Bratislava");
        clock_ = std::make_unique<platform::FixedClock>(localInstant(2026, 12, 14, 9, 5, 30));
    }
    void TearDown() override {
        clock_.reset();
        zone_.reset();
    }

private:
    std::optional<ZoneGuard> zone_;
    std::unique_ptr<platform::FixedClock> clock_;
};

}  // namespace

TEST_F(FullInfoTest, defaultSnapshotTextIsSixteenLinesAndEtx) {
    const FullInfo info;
    EXPECT_EQ(info.dateText, "14.12.2026");
    EXPECT_EQ(info.timeText, "09:05");
    EXPECT_EQ(info.connectionState, 0);
    EXPECT_TRUE(info.hasData());
    // Five header lines, nine amounts, then date and time make sixteen lines; the closing ETX byte
    // has no line break after it.
    std::string expected = "1\r\nNONE\r\nNONE\r\n00000000000\r\n00000\r\n";
    for (int i = 0; i < 9; ++i) expected += "0.00\r\n";
    expected += "14.12.2026\r\n09:05\r\n\x03";
    EXPECT_EQ(info.toText(), expected);
}

TEST_F(FullInfoTest, amountsAndTextsGoToTheirLines) {
    FullInfo info;
    info.stateCode = -500;
    // An empty receiptId or okp is written as NONE, but an empty receiptNumber leaves an empty
    // line.
    info.receiptId = "";
    info.okp = "";
    info.receiptNumber = "";
    info.monthNumber = "12345";
    info.grossRate1 = 1.25;
    info.grossRate2 = -3.5;
    // The third amount line is 10.02: this 10 plus the roundingPlus of 0.02, which also has a line
    // of its own further down.
    info.grossRate3 = 10;
    info.roundingPlus = 0.02;
    info.roundingMinus = 0;
    info.voAmount = 4;
    info.statedAmount = 5;
    info.vatAmount1 = 6.25;
    info.vatAmount2 = 7;
    // roundingText, totalAmount and receiptKind are set to values that must not show up in the
    // text.
    info.roundingText = "x";
    info.totalAmount = 99;
    info.receiptKind = "PD";
    const std::string text = info.toText();
    const std::string expected =
        "-500\r\nNONE\r\nNONE\r\n\r\n12345\r\n1.25\r\n-3.50\r\n10.02\r\n4.00\r\n5.00\r\n6.25\r\n7.00\r\n0.02\r\n0.00\r\n"
        "14.12.2026\r\n09:05\r\n\x03";
    EXPECT_EQ(text, expected);
    std::size_t pairs = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++pairs;
    EXPECT_EQ(pairs, 16u);
}

TEST_F(FullInfoTest, hasDataDependsOnTheStateCodeAndSixTexts) {
    // The state code keeps its default of 1, which does not count as data. receiptKind and
    // roundingText are filled to show that they do not count either.
    const auto emptied = [] {
        FullInfo info;
        info.receiptId.clear();
        info.receiptNumber.clear();
        info.monthNumber.clear();
        info.dateText.clear();
        info.timeText.clear();
        info.okp.clear();
        info.receiptKind = "PD";
        info.roundingText = "1.00";
        return info;
    };
    EXPECT_FALSE(emptied().hasData());

    const std::pair<const char*, std::string FullInfo::*> texts[] = {
        {"receiptId", &FullInfo::receiptId}, {"receiptNumber", &FullInfo::receiptNumber},
        {"monthNumber", &FullInfo::monthNumber}, {"dateText", &FullInfo::dateText},
        {"timeText", &FullInfo::timeText}, {"okp", &FullInfo::okp}};
    for (const auto& [name, member] : texts) {
        FullInfo info = emptied();
        // One filled text at a time, so each of the six has to be enough by itself.
        info.*member = "x";
        EXPECT_TRUE(info.hasData()) << name;
    }
    FullInfo failed = emptied();
    failed.stateCode = -500;
    EXPECT_TRUE(failed.hasData());
}

TEST_F(FullInfoTest, movedFromSnapshotKeepsNumbersAndLosesTexts) {
    FullInfo source;
    source.grossRate1 = 12.5;
    source.connectionState = 1;
    source.receiptKind = "UF";
    FullInfo target(std::move(source));
    EXPECT_EQ(target.receiptKind, "UF");
    EXPECT_EQ(target.dateText, "14.12.2026");
    // The standard leaves a moved-from string unspecified, so empty texts here are a promise of
    // FullInfo itself. Numbers are merely copied and stay in the source.
    EXPECT_FALSE(source.hasData());
    EXPECT_EQ(source.grossRate1, 12.5);
    EXPECT_EQ(source.connectionState, 1);
    EXPECT_TRUE(source.receiptKind.empty());

    FullInfo assigned;
    // The first move's target now serves as the source, which covers move assignment as well.
    assigned = std::move(target);
    EXPECT_EQ(assigned.receiptKind, "UF");
    EXPECT_FALSE(target.hasData());
    EXPECT_TRUE(target.receiptExtra.empty());
}
