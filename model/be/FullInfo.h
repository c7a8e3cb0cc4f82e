#pragma once
// The status snapshot: state code, identity and amounts of the last receipt, and when the snapshot
// was made. Its text form is the content of "info.txt", which point-of-sale programs read.

#include <cstdint>
#include <string>

namespace tolmar::pn8100::be {

struct FullInfo {
    /// Dates and times of "now" in local time; every other member takes its default.
    FullInfo();
    FullInfo(const FullInfo&) = default;
    FullInfo& operator=(const FullInfo&) = default;
    /// Member by member; the source keeps its numbers and its texts are left empty.
    FullInfo(FullInfo&& other) noexcept;
    FullInfo& operator=(FullInfo&& other) noexcept;
    ~FullInfo() = default;

    /// False only when stateCode is 1 and the six identifying texts are all empty.
    bool hasData() const;

    /// Sixteen lines each ended by CR LF, then the byte 0x03.
    std::string toText() const;

    int16_t stateCode = 1;
    std::string receiptNumber = "00000000000";
    std::string monthNumber = "00000";
    std::string receiptId = "NONE";
    std::string okp = "NONE";
    double grossRate1 = 0;
    double grossRate2 = 0;
    double grossRate3 = 0;
    double voAmount = 0;
    double statedAmount = 0;
    std::string roundingText = "0.00";
    double vatAmount1 = 0;
    double vatAmount2 = 0;
    double roundingPlus = 0;
    double roundingMinus = 0;
    double totalAmount = 0;
    std::string dateText;
    std::string timeText;
    std::string receiptExtra = "0";
    std::string receiptKind = "NONE";
    int32_t connectionState = 0;
};

}  // namespace tolmar::pn8100::be
