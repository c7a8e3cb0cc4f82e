// Device setup and fiscalisation commands.
#include "skarn/FmDevice.h"
#include "skarn/Numbers.h"
#include "skarn/SimpleCommands.h"

#include <climits>

namespace skarn {
namespace {

// Configures the device: payment types, passwords, VAT rates, date, exchange rate, and the
// initialisation and fiscalisation steps. Single-text, single-password and field-less commands are
// delegated to the helpers in SimpleCommands.h; the others lock the device, fill a Frame and send
// it themselves. Numeric input is shaped on the way in: VAT values lose their fraction in
// wholeNumber, and the over-payment flag is inverted. The setAllVats methods share one command
// byte and differ in the type of the values and in whether a date follows.
constexpr unsigned char kSetAllVats = 0x90;
constexpr unsigned char kFiscalization = 0xB0;
constexpr unsigned char kSetEuroExchangeRate = 0xB2;
constexpr unsigned char kSetPrinterType = 0xB6;
constexpr unsigned char kSetPassword = 0xB7;
constexpr unsigned char kSetPaymentType2 = 0xB8;
constexpr unsigned char kSetPaymentType = 0xBB;
constexpr unsigned char kSetParameter = 0xBD;
constexpr unsigned char kSetVat = 0xBE;
constexpr unsigned char kSetDateTime = 0xBF;
constexpr unsigned char kSetEscapeSequence = 0xC7;
constexpr unsigned char kPrintJobCancel = 0xE0;
constexpr unsigned char kConfirmNote = 0xE1;
constexpr unsigned char kInitFP = 0xF0;
constexpr unsigned char kDefiscalizationFM = 0xF1;
constexpr unsigned char kInitELJ = 0xF3;
constexpr unsigned char kInitFM = 0xF4;
constexpr unsigned char kInspectionEnabled = 0xF6;

// A double truncated toward zero to a 32-bit int; NaN and values outside
// the int range give INT_MIN, as the x86 truncating conversion does.
long long wholeNumber(double value) {
    // The bounds are exclusive and one beyond the int range, so values that truncate into it still
    // pass: 2147483647.9 gives 2147483647 and -2147483648.9 gives -2147483648. The condition is
    // written as a negated range because comparisons with NaN are false, which sends NaN to
    // INT_MIN too. Without this check the cast below would be undefined for such values.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT_MIN;
    return static_cast<int>(value);
}

// The device takes "0" for an allowed over-payment.
std::string invertedFlag(bool flag) {
    return flag ? "0" : "1";
}

}  // namespace

void FmDevice::setEscapeSequence(std::uint8_t device, const std::string& sequence) {
    sendTextCommand(*this, device, kSetEscapeSequence, {sequence}, true);
}

void FmDevice::setPaymentType(std::uint8_t device, int paymentTypeNumber, double minCurrency, bool overPay) {
    auto guard = lock();
    Frame frame(*this, device, kSetPaymentType);
    // With overPay true the last field is "0", with false it is "1". The minimum amount goes with
    // two decimals.
    frame.integer(paymentTypeNumber).amount(minCurrency, 2).text(invertedFlag(overPay), false);
    sendFrame(frame);
}

// Like setPaymentType, but under its own command byte and with the type's name as an extra first
// field. The other three fields keep their order.
void FmDevice::setPaymentType2(std::uint8_t device, const std::string& paymentTypeName, int paymentTypeNumber,
                               double minCurrency, bool overPay) {
    auto guard = lock();
    Frame frame(*this, device, kSetPaymentType2);
    frame.text(paymentTypeName).integer(paymentTypeNumber).amount(minCurrency, 2)
        .text(invertedFlag(overPay), false);
    sendFrame(frame);
}

void FmDevice::setPassword(std::uint8_t device, const std::string& oldPassword, const std::string& newPassword) {
    auto guard = lock();
    Frame frame(*this, device, kSetPassword);
    // The old password must come first; both are strings, so swapping them would compile and send
    // the wrong request.
    frame.secretText(oldPassword).secretText(newPassword);
    sendFrame(frame);
}

void FmDevice::setPrinterType(std::uint8_t device, const std::string& servicePassword, int printerType,
                              int printFormat) {
    auto guard = lock();
    Frame frame(*this, device, kSetPrinterType);
    frame.secretText(servicePassword).integer(printerType).integer(printFormat);
    sendFrame(frame);
}

// The service password is the one field. initFM, inspectionEnabled, initELJ and defiscalizationFM
// send an identical layout, so the command byte alone decides which of these operations is
// requested.
void FmDevice::initFP(std::uint8_t device, const std::string& servicePassword) {
    sendPasswordCommand(*this, device, kInitFP, servicePassword, true);
}

void FmDevice::initFM(std::uint8_t device, const std::string& servicePassword) {
    sendPasswordCommand(*this, device, kInitFM, servicePassword, true);
}

void FmDevice::inspectionEnabled(std::uint8_t device, const std::string& servicePassword) {
    sendPasswordCommand(*this, device, kInspectionEnabled, servicePassword, true);
}

void FmDevice::initELJ(std::uint8_t device, const std::string& servicePassword) {
    sendPasswordCommand(*this, device, kInitELJ, servicePassword, true);
}

void FmDevice::defiscalizationFM(std::uint8_t device, const std::string& servicePassword) {
    sendPasswordCommand(*this, device, kDefiscalizationFM, servicePassword, true);
}

void FmDevice::fiscalization(std::uint8_t device, const std::string& password, const std::string& dkp) {
    auto guard = lock();
    Frame frame(*this, device, kFiscalization);
    // Only the password goes through secretText; dkp is sent as ordinary text.
    frame.secretText(password).text(dkp);
    sendFrame(frame);
}

// The date goes as the caller wrote it; neither its format nor its range is checked here.
void FmDevice::setDateTime(std::uint8_t device, const std::string& date) {
    sendTextCommand(*this, device, kSetDateTime, {date}, true);
}

void FmDevice::setVAT(std::uint8_t device, const std::string& password, char vat, double vatValue,
                      double reverseConstant) {
    auto guard = lock();
    Frame frame(*this, device, kSetVat);
    // A fraction in the rate is dropped, not rounded: 19.9 goes as 19.
    frame.secretText(password).character(vat).integer(wholeNumber(vatValue));
    // A negative (or not-a-number) reverse constant leaves its field empty.
    frame.text(reverseConstant >= 0 ? generalText(reverseConstant) : std::string(), false);
    sendFrame(frame);
}

// Sends one integer per value in the order given, truncated as in setVAT. The span's length is
// neither checked nor sent, so an empty span yields a frame holding the password alone.
void FmDevice::setAllVats(std::uint8_t device, const std::string& password, std::span<const double> values) {
    auto guard = lock();
    Frame frame(*this, device, kSetAllVats);
    frame.secretText(password);
    for (double value : values)
        frame.integer(wholeNumber(value));
    sendFrame(frame);
}

void FmDevice::setAllVats2(std::uint8_t device, const std::string& password, std::span<const double> values,
                           const std::string& date) {
    auto guard = lock();
    Frame frame(*this, device, kSetAllVats);
    frame.secretText(password);
    for (double value : values)
        frame.integer(wholeNumber(value));
    // The date has to follow the values. No count is sent, so its place after the last value is
    // all that marks it in the frame.
    frame.text(date);
    sendFrame(frame);
}

// Same frame as setAllVats2, but the values are already ints and therefore skip wholeNumber.
void FmDevice::setAllVats3(std::uint8_t device, const std::string& password, std::span<const int> values,
                           const std::string& date) {
    auto guard = lock();
    Frame frame(*this, device, kSetAllVats);
    frame.secretText(password);
    for (int value : values)
        frame.integer(value);
    frame.text(date);
    sendFrame(frame);
}

void FmDevice::setParameter(std::uint8_t device, const std::string& password, int paramNumber, int paramValue) {
    auto guard = lock();
    Frame frame(*this, device, kSetParameter);
    frame.secretText(password).integer(paramNumber).integer(paramValue);
    sendFrame(frame);
}

void FmDevice::setEuroExchangeRate(std::uint8_t device, double exchangeRate) {
    auto guard = lock();
    Frame frame(*this, device, kSetEuroExchangeRate);
    // The rate goes through amount() with four decimals, where money amounts in this file use two.
    frame.amount(exchangeRate, 4);
    sendFrame(frame);
}

void FmDevice::printJobCancel(std::uint8_t device) {
    // The empty list sends the command byte without fields; confirmNote does the same.
    sendIntegerCommand(*this, device, kPrintJobCancel, {});
}

void FmDevice::confirmNote(std::uint8_t device) {
    sendIntegerCommand(*this, device, kConfirmNote, {});
}

}  // namespace skarn
