/*
 * Builds the status snapshot and turns it into the line-based text that other programs read. A new
 * object stamps itself with the local date and time, while the amounts keep their defaults until a
 * caller fills them in. Moving empties the source's texts but not its numbers, so hasData() can
 * tell a moved-from snapshot with state code 1 from a live one.
 */
#include "model/be/FullInfo.h"

#include <ctime>
#include <utility>

#include "common/LocalTime.h"
#include "common/Utilities.h"

namespace tolmar::pn8100::be {

namespace {

std::string formatTime(const std::tm& time, const char* format) {
    char text[64];
    // strftime returns 0 when the result does not fit the buffer; the string is then empty and the
    // buffer's contents are not used.
    const std::size_t length = std::strftime(text, sizeof text, format, &time);
    return std::string(text, length);
}

// Moves the text out and leaves the source empty, whatever the library does with moved strings.
std::string takeText(std::string& text) {
    std::string taken = std::move(text);
    text.clear();
    return taken;
}

}  // namespace

FullInfo::FullInfo() {
    // One reading serves both texts, so the date and the time cannot fall on different sides of
    // midnight.
    const std::tm now = localTimeNow();
    dateText = formatTime(now, "%d.%m.%Y");
    timeText = formatTime(now, "%H:%M");
}

// The members first take their defaults from the struct, then the move assignment overwrites them,
// so the list of moved members exists only once.
FullInfo::FullInfo(FullInfo&& other) noexcept { *this = std::move(other); }

FullInfo& FullInfo::operator=(FullInfo&& other) noexcept {
    if (this == &other) return *this;
    // The list is kept by hand: a member added to the struct must be added here too, or moves drop
    // it while the defaulted copies still carry it.
    stateCode = other.stateCode;
    receiptNumber = takeText(other.receiptNumber);
    monthNumber = takeText(other.monthNumber);
    receiptId = takeText(other.receiptId);
    okp = takeText(other.okp);
    grossRate1 = other.grossRate1;
    grossRate2 = other.grossRate2;
    grossRate3 = other.grossRate3;
    voAmount = other.voAmount;
    statedAmount = other.statedAmount;
    roundingText = takeText(other.roundingText);
    vatAmount1 = other.vatAmount1;
    vatAmount2 = other.vatAmount2;
    roundingPlus = other.roundingPlus;
    roundingMinus = other.roundingMinus;
    totalAmount = other.totalAmount;
    dateText = takeText(other.dateText);
    timeText = takeText(other.timeText);
    receiptExtra = takeText(other.receiptExtra);
    receiptKind = takeText(other.receiptKind);
    connectionState = other.connectionState;
    return *this;
}

bool FullInfo::hasData() const {
    // The default texts such as "NONE" and "00000" count as data, so a freshly built snapshot
    // answers true even with state code 1.
    return stateCode != 1 || !receiptId.empty() || !receiptNumber.empty() || !monthNumber.empty() ||
           !dateText.empty() || !timeText.empty() || !okp.empty();
}

std::string FullInfo::toText() const {
    // Readers find values by line position: an empty text still produces its line, and the order
    // of the appends below is the format.
    static const std::string lineEnd = "\r\n";
    const auto amount = [](double value) { return formatFixed(value, 2) + lineEnd; };
    const auto orNone = [](const std::string& text) { return (text.empty() ? std::string("NONE") : text) + lineEnd; };

    std::string text = std::to_string(stateCode) + lineEnd;
    text += orNone(receiptId);
    text += orNone(okp);
    text += receiptNumber + lineEnd;
    text += monthNumber + lineEnd;
    text += amount(grossRate1);
    text += amount(grossRate2);
    // The third gross amount is written with both roundings included, while the field itself stays
    // unchanged. roundingMinus is added, so it needs a negative sign to lower the sum: 5.00 + 0.00
    // + -0.02 gives 4.98.
    text += amount(grossRate3 + roundingPlus + roundingMinus);
    text += amount(voAmount);
    text += amount(statedAmount);
    text += amount(vatAmount1);
    text += amount(vatAmount2);
    text += amount(roundingPlus);
    text += amount(roundingMinus);
    text += dateText + lineEnd;
    text += timeText + lineEnd;
    text += '\x03';
    return text;
}

}  // namespace tolmar::pn8100::be
