// Receipt control and payment commands.
#include "skarn/FmDevice.h"
#include "skarn/Numbers.h"

namespace skarn {
namespace {

// Sends the commands that open, pay, close, cancel and repeat a receipt. Each method takes the
// device lock, fills a Frame in the field order of its command and passes it to sendFrame. The
// payment variants differ mainly in how amounts and the exchange rate become text, and most share
// paymentFields for that. The lock covers a single command, and no receipt state is kept here, so
// the order of begin, payments and end rests with the caller.
constexpr unsigned char kParagonBegin = 0x20;
constexpr unsigned char kParagonEnd = 0x22;
constexpr unsigned char kSellingDayBegin = 0x29;
constexpr unsigned char kRepeatParagon = 0x2A;
constexpr unsigned char kDestroyParagon = 0x2B;
constexpr unsigned char kPayment = 0x30;
constexpr unsigned char kPayment2 = 0x36;

// Only an exact zero goes as the single character "0".
std::string zeroOrFixed(double value, int decimals) {
    // The test is made before rounding: 0.0 and -0.0 give "0", but 0.001 with two decimals still
    // goes through fixedText.
    return value == 0.0 ? std::string("0") : fixedText(value, decimals);
}

// The payment description always goes as ten characters.
std::string description10(const std::string& description) {
    // Padding first guarantees at least ten characters, so substr can cut without a length check:
    // "CARD" gains six spaces, and a twelve-character text loses its last two. The count is in
    // bytes, so a multi-byte character can be cut in half.
    return (description + std::string(10, ' ')).substr(0, 10);
}

// Appends the six fields common to the numeric payment methods and leaves sending to the caller,
// so that payment2 can add one more. The total goes through amount(), so the zero shortcut applies
// to payedAmount but not to it. The rate arrives as finished text because payment1 formats it
// differently.
void paymentFields(Frame& frame, int row, int paymentNumber, double total, double payedAmount,
                   const std::string& exchangeRate, const std::string& description) {
    frame.integer(row)
        .integer(paymentNumber)
        .amount(total, 2)
        .text(zeroOrFixed(payedAmount, 2), false)
        .text(exchangeRate, false)
        .text(description10(description));
}

}  // namespace

void FmDevice::paragonBegin(std::uint8_t device, int row, int saleType, int commType, int paragonType,
                            int recapitulation, int graphicsHeader) {
    auto guard = lock();
    Frame frame(*this, device, kParagonBegin);
    frame.integer(row).integer(saleType).integer(commType).integer(paragonType).integer(recapitulation)
        .integer(graphicsHeader);
    sendFrame(frame);
}

void FmDevice::paragonEnd(std::uint8_t device, int row, int graphicsHeader) {
    auto guard = lock();
    Frame frame(*this, device, kParagonEnd);
    frame.integer(row).integer(graphicsHeader);
    sendFrame(frame);
}

void FmDevice::sellingDayBegin(std::uint8_t device, int saleMode) {
    auto guard = lock();
    Frame frame(*this, device, kSellingDayBegin);
    frame.integer(saleMode);
    sendFrame(frame);
}

void FmDevice::payment(std::uint8_t device, int row, int paymentNumber, double total, double payedAmount,
                       double exchangeRate, const std::string& description) {
    auto guard = lock();
    Frame frame(*this, device, kPayment);
    paymentFields(frame, row, paymentNumber, total, payedAmount, zeroOrFixed(exchangeRate, 4), description);
    sendFrame(frame);
}

// The total, paid amount and rate go out exactly as the caller wrote them, with no rounding and no
// shortening of zero; just the description is brought to ten characters.
void FmDevice::paymentStr(std::uint8_t device, int row, int paymentNumber, const std::string& total,
                          const std::string& payedAmount, const std::string& exchangeRate,
                          const std::string& description) {
    auto guard = lock();
    Frame frame(*this, device, kPayment);
    frame.integer(row)
        .integer(paymentNumber)
        .text(total, false)
        .text(payedAmount, false)
        .text(exchangeRate, false)
        .text(description10(description));
    sendFrame(frame);
}

void FmDevice::payment1(std::uint8_t device, int row, int paymentNumber, double total, double payedAmount,
                        double exchangeRate, const std::string& description) {
    auto guard = lock();
    Frame frame(*this, device, kPayment);
    // The plus sign in front of the rate is what sets this apart from payment: a zero rate goes as
    // "+0" instead of "0".
    paymentFields(frame, row, paymentNumber, total, payedAmount, "+" + zeroOrFixed(exchangeRate, 4), description);
    sendFrame(frame);
}

void FmDevice::payment2(std::uint8_t device, int row, int paymentNumber, double total, double payedAmount,
                        double exchangeRate, const std::string& description, double totalPayedAmount) {
    auto guard = lock();
    Frame frame(*this, device, kPayment2);
    paymentFields(frame, row, paymentNumber, total, payedAmount, zeroOrFixed(exchangeRate, 4), description);
    // Has to follow paymentFields, since fields go in the order they are appended and this one
    // belongs after the description.
    frame.text(zeroOrFixed(totalPayedAmount, 2), false);
    sendFrame(frame);
}

void FmDevice::destroyParagon(std::uint8_t device, int row, const std::string& description) {
    auto guard = lock();
    Frame frame(*this, device, kDestroyParagon);
    frame.integer(row).text(description);
    sendFrame(frame);
}

void FmDevice::repeatParagon(std::uint8_t device) {
    auto guard = lock();
    Frame frame(*this, device, kRepeatParagon);
    sendFrame(frame);
}

}  // namespace skarn
