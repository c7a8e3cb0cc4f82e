// eKasa receipt commands.
#include "skarn/FmDevice.h"
#include "skarn/Numbers.h"
#include "skarn/SimpleCommands.h"

namespace skarn {
namespace {

constexpr unsigned char kOpravaDokladu = 0x95;
constexpr unsigned char kSetSellerID = 0x96;
constexpr unsigned char kPopis0DPH = 0x9E;
constexpr unsigned char kSetV48 = 0xA4;
constexpr unsigned char kSetTransactionID = 0xAE;
constexpr unsigned char kGetParagonIDs = 0xAF;
constexpr unsigned char kDeductDownPayment = 0xB3;
constexpr unsigned char kRedeemVoucher = 0xC0;
constexpr unsigned char kSetInvoiceNumber = 0xC9;
constexpr unsigned char kPrintIssuedParagon = 0xCA;
constexpr unsigned char kSetClientID = 0xCB;
constexpr unsigned char kSetQRparm = 0xEC;
constexpr unsigned char kPrintQRCode = 0xED;

// Plain texts of these commands go unconverted on every link; only titles and the client number are converted.
constexpr bool kUnconverted = false;

// Shared by both voucher methods, which differ in how the amounts become text. The title takes the
// default conversion of text(), while the amounts and the voucher number go as given. The order of
// the calls is the order of the fields: title, amount, VAT character, price, voucher number.
void sendVoucher(FmDevice& fm, std::uint8_t device, const std::string& title, const std::string& amount, char vat,
                 const std::string& price, const std::string& voucherNumber) {
    // Held until return, so it covers building the frame as well as sending it.
    auto guard = fm.lock();
    Frame frame(fm, device, kRedeemVoucher);
    frame.text(title).text(amount, kUnconverted).character(vat).text(price, kUnconverted)
        .text(voucherNumber, kUnconverted);
    fm.sendFrame(frame);
}

// Same field order as sendVoucher, but ending at the price.
void sendDownPayment(FmDevice& fm, std::uint8_t device, const std::string& title, const std::string& amount, char vat,
                     const std::string& price) {
    auto guard = fm.lock();
    Frame frame(fm, device, kDeductDownPayment);
    frame.text(title).text(amount, kUnconverted).character(vat).text(price, kUnconverted);
    fm.sendFrame(frame);
}

}  // namespace

// The client number takes the default conversion, unlike the seller number in setSellerID, and
// stands before the type.
void FmDevice::setClientID(std::uint8_t device, const std::string& number, int type) {
    auto guard = lock();
    Frame frame(*this, device, kSetClientID);
    frame.text(number).integer(type);
    sendFrame(frame);
}

// The date and time go out as the caller wrote them; nothing here checks their format.
void FmDevice::printIssuedParagon(std::uint8_t device, int orderNumber, const std::string& dateTime) {
    auto guard = lock();
    Frame frame(*this, device, kPrintIssuedParagon);
    frame.integer(orderNumber).text(dateTime, kUnconverted);
    sendFrame(frame);
}

// One text is the whole content, so sendTextCommand does the work and no guard is taken here.
void FmDevice::setInvoiceNumber(std::uint8_t device, const std::string& invoiceNumber) {
    sendTextCommand(*this, device, kSetInvoiceNumber, {invoiceNumber}, kUnconverted);
}

// Turns the two numbers into text with fixedText and precision 2, then takes the same path as
// redeemVoucherStr.
void FmDevice::redeemVoucher(std::uint8_t device, const std::string& title, double amount, char vat, double price,
                             const std::string& voucherNumber) {
    sendVoucher(*this, device, title, fixedText(amount, 2), vat, fixedText(price, 2), voucherNumber);
}

// Passes the amounts on untouched, so the caller answers for their decimals and format.
void FmDevice::redeemVoucherStr(std::uint8_t device, const std::string& title, const std::string& amount, char vat,
                                const std::string& price, const std::string& voucherNumber) {
    sendVoucher(*this, device, title, amount, vat, price, voucherNumber);
}

// Formats both numbers as redeemVoucher does; the lock is taken later, in sendDownPayment.
void FmDevice::deductDownPayment(std::uint8_t device, const std::string& title, double amount, char vat,
                                 double price) {
    sendDownPayment(*this, device, title, fixedText(amount, 2), vat, fixedText(price, 2));
}

void FmDevice::deductDownPaymentStr(std::uint8_t device, const std::string& title, const std::string& amount,
                                    char vat, const std::string& price) {
    sendDownPayment(*this, device, title, amount, vat, price);
}

void FmDevice::setTransactionID(std::uint8_t device, const std::string& internalCode) {
    sendTextCommand(*this, device, kSetTransactionID, {internalCode}, kUnconverted);
}

// The password goes in through secretText, as in setAutKey, and not through text; keep that call
// when the frame changes.
void FmDevice::setV48(std::uint8_t device, const std::string& password, char v48) {
    auto guard = lock();
    Frame frame(*this, device, kSetV48);
    frame.secretText(password, kUnconverted).character(v48);
    sendFrame(frame);
}

// Number before type, the reverse of getParagonIDs, where the type character leads.
void FmDevice::setSellerID(std::uint8_t device, const std::string& number, char type) {
    auto guard = lock();
    Frame frame(*this, device, kSetSellerID);
    frame.text(number, kUnconverted).character(type);
    sendFrame(frame);
}

void FmDevice::opravaDokladu(std::uint8_t device, const std::string& errCode) {
    sendTextCommand(*this, device, kOpravaDokladu, {errCode}, kUnconverted);
}

void FmDevice::Popis0DPH(std::uint8_t device, char type) {
    auto guard = lock();
    Frame frame(*this, device, kPopis0DPH);
    frame.character(type);
    sendFrame(frame);
}

// Uses query instead of sendFrame because the caller needs the answer, which is returned as query
// gives it. The guard spans request and answer.
std::string FmDevice::getParagonIDs(std::uint8_t device, char inputType, const std::string& input) {
    auto guard = lock();
    Frame frame(*this, device, kGetParagonIDs);
    frame.character(inputType).text(input, kUnconverted);
    return query(frame);
}

// The five integers carry no names in the frame, so their order here is what tells them apart.
// Ranges are not checked.
void FmDevice::setQRparm(std::uint8_t device, int model, int moduleWidth, int errorCorrectionLevel, int leftMargin,
                         int viewMode) {
    auto guard = lock();
    Frame frame(*this, device, kSetQRparm);
    frame.integer(model).integer(moduleWidth).integer(errorCorrectionLevel).integer(leftMargin).integer(viewMode);
    sendFrame(frame);
}

// Sends a frame without fields first, then the text separately in blocks. One guard covers both
// steps, so the upload stays tied to its command. Unlike the texts sent unconverted above, this
// one passes through toDeviceText.
void FmDevice::printQRCode(std::uint8_t device, const std::string& text) {
    auto guard = lock();
    Frame frame(*this, device, kPrintQRCode);
    sendFrame(frame);
    // The text follows as upload blocks; an empty text sends none.
    sendBlocks(toDeviceText(text), true);
}

}  // namespace skarn
