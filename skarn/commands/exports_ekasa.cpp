// Exports of the eKasa receipt commands.
#include "skarn/QueryHandOut.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::firstChar;
using skarn::runOnDevice;

namespace {

// Success status that the hand-out lambdas of both paragon ID helpers return once the answer has
// been passed to the caller.
constexpr int kOk = skarn::codes::kSuccess;

// Shared body of getParagonIDs and getParagonIDs_str. Both reduce inputType to a single char
// before calling, so the query itself exists in one form only. buffer belongs to the caller and
// must stay valid for the whole call.
int paragonIDsToBuffer(const char* logName, int device, char inputType, const char* input, char* buffer,
                       int bufferSize) {
    // Written before the query, so the request is on record even when the device call fails. The
    // buffer and its size are not part of the line.
    CallLine(logName).arg("device ", device).arg("inputType ", inputType).arg("input ", input).write();
    // The work is split in two: the first lambda asks the device and yields the answer, the second
    // delivers it. Both capture by reference, which works only while they run inside this call.
    return skarn::queryAndHandOut([&](FmDevice& fm) { return fm.getParagonIDs(device, inputType, input); },
                                  [&](const std::string& answer) {
                                      // bufferSize travels with the pointer because copyText has
                                      // no other way to learn how much room the caller provided.
                                      skarn::copyText(answer, buffer, bufferSize);
                                      // The status is fixed here, so a code other than kOk has to
                                      // come from queryAndHandOut and not from this step.
                                      return kOk;
                                  });
}

// Counterpart of paragonIDsToBuffer for callers that pass a SkarnResultObject instead of a sized
// buffer. The query is the same and only the delivery differs, so a change to the request has to
// be made in both helpers.
int paragonIDsToResult(const char* logName, int device, char inputType, const char* input,
                       SkarnResultObject* result) {
    CallLine(logName).arg("device ", device).arg("inputType ", inputType).arg("input ", input).write();
    return skarn::queryAndHandOut([&](FmDevice& fm) { return fm.getParagonIDs(device, inputType, input); },
                                  [&](std::string& answer) {
                                      // The answer is taken by non-const reference so that it can
                                      // be moved from; with a const reference std::move could not
                                      // give the string away. Do not read answer after this line.
                                      skarn::fillResultObject(result, std::move(answer));
                                      return kOk;
                                  });
}

}  // namespace

extern "C" {

// Shows the pattern of the plain commands here: write the call line first, then run one FmDevice
// method through runOnDevice and return its status. The lambda captures by reference and the texts
// are passed on as raw pointers, so the caller has to keep them alive until the call returns.
SKARN_API int setClientID(int device, const char* number, int type) {
    CallLine("setClientID").arg("device ", device).arg("number ", number).arg("type ", type).write();
    return runOnDevice([&](FmDevice& fm) { fm.setClientID(device, number, type); });
}

SKARN_API int printIssuedParagon(int device, int orderNumber, const char* dateTime) {
    CallLine("printIssuedParagon").arg("device ", device).arg("orderNumber ", orderNumber)
        .arg("dateTime ", dateTime).write();
    return runOnDevice([&](FmDevice& fm) { fm.printIssuedParagon(device, orderNumber, dateTime); });
}

SKARN_API int setInvoiceNumber(int device, const char* invoiceNumber) {
    CallLine("setInvoiceNumber").arg("device ", device).arg("invoiceNumber ", invoiceNumber).write();
    return runOnDevice([&](FmDevice& fm) { fm.setInvoiceNumber(device, invoiceNumber); });
}

SKARN_API int setTransactionID(int device, const char* internalCode) {
    CallLine("setTransactionID").arg("device ", device).arg("internalCode ", internalCode).write();
    return runOnDevice([&](FmDevice& fm) { fm.setTransactionID(device, internalCode); });
}

SKARN_API int opravaDokladu(int device, const char* errCode) {
    CallLine("opravaDokladu").arg("device ", device).arg("errCode ", errCode).write();
    return runOnDevice([&](FmDevice& fm) { fm.opravaDokladu(device, errCode); });
}

// The double and char form. It has its own device method, separate from the one behind
// redeemVoucher_str, so a change in behaviour has to be made for both.
SKARN_API int redeemVoucher(int device, const char* title, double amount, char vat, double price,
                            const char* voucherNumber) {
    CallLine("redeemVoucher").arg("device ", device).arg("title ", title).arg("amount ", amount).arg("vat ", vat)
        .arg("price ", price).arg("voucherNumber ", voucherNumber).write();
    return runOnDevice([&](FmDevice& fm) { fm.redeemVoucher(device, title, amount, vat, price, voucherNumber); });
}

// Logs under the name redeemVoucher, so the two forms share one command name in the log. The
// amount and price texts are logged exactly as received.
SKARN_API int redeemVoucher_str(int device, const char* title, const char* amount, const char* vat, const char* price,
                                const char* voucherNumber) {
    CallLine("redeemVoucher").arg("device ", device).arg("title ", title).arg("amount ", amount)
        .arg("vat ", firstChar(vat)).arg("price ", price).arg("voucherNumber ", voucherNumber).write();
    return runOnDevice([&](FmDevice& fm) {
        // amount and price go on as texts and are not parsed here, so no conversion to double
        // happens in this layer. Only vat is reduced to one char.
        fm.redeemVoucherStr(device, title, amount, firstChar(vat), price, voucherNumber);
    });
}

SKARN_API int deductDownPayment(int device, const char* title, double amount, char vat, double price) {
    CallLine("deductDownPayment").arg("device ", device).arg("title ", title).arg("amount ", amount)
        .arg("vat ", vat).arg("price ", price).write();
    return runOnDevice([&](FmDevice& fm) { fm.deductDownPayment(device, title, amount, vat, price); });
}

// Follows redeemVoucher_str: texts stay texts, vat becomes its first char, and the log uses the
// name without the suffix.
SKARN_API int deductDownPayment_str(int device, const char* title, const char* amount, const char* vat,
                                    const char* price) {
    CallLine("deductDownPayment").arg("device ", device).arg("title ", title).arg("amount ", amount)
        .arg("vat ", firstChar(vat)).arg("price ", price).write();
    return runOnDevice([&](FmDevice& fm) { fm.deductDownPaymentStr(device, title, amount, firstChar(vat), price); });
}

SKARN_API int setV48(int device, const char* password, char v48) {
    // This form takes a small number and turns it into a digit character: v48 = 1 gives '0' + 1 =
    // '1'. Only 0 to 9 yield digits. A caller who passes the character '1' (49 in ASCII) gets 48 +
    // 49 = 97, which is 'a'; characters belong in setV48_str. The unsigned char cast keeps the
    // operand from being negative where char is signed.
    const char sent = static_cast<char>('0' + static_cast<unsigned char>(v48));
    // password() receives only the label, not the value, so the secret stays out of the call. The
    // logged v48 is the converted character, matching what the device method gets.
    CallLine("setV48").arg("device ", device).password("password ").arg("v48 ", sent).write();
    return runOnDevice([&](FmDevice& fm) { fm.setV48(device, password, sent); });
}

SKARN_API int setV48_str(int device, const char* password, const char* v48) {
    CallLine("setV48").arg("device ", device).password("password ").arg("v48 ", firstChar(v48)).write();
    // No '0' is added here because the text already holds the character: "1" is sent as '1', the
    // same as setV48 with the number 1.
    return runOnDevice([&](FmDevice& fm) { fm.setV48(device, password, firstChar(v48)); });
}

SKARN_API int setSellerID(int device, const char* number, char type) {
    CallLine("setSellerID").arg("device ", device).arg("number ", number).arg("type ", type).write();
    return runOnDevice([&](FmDevice& fm) { fm.setSellerID(device, number, type); });
}

// Ends in the same device method as setSellerID. The text form exists for callers that pass
// strings instead of single chars, and only the first character of type counts.
SKARN_API int setSellerID_str(int device, const char* number, const char* type) {
    CallLine("setSellerID").arg("device ", device).arg("number ", number).arg("type ", firstChar(type)).write();
    return runOnDevice([&](FmDevice& fm) { fm.setSellerID(device, number, firstChar(type)); });
}

SKARN_API int Popis0DPH(int device, char type) {
    CallLine("Popis0DPH").arg("device ", device).arg("type ", type).write();
    return runOnDevice([&](FmDevice& fm) { fm.Popis0DPH(device, type); });
}

SKARN_API int Popis0DPH_str(int device, const char* type) {
    CallLine("Popis0DPH").arg("device ", device).arg("type ", firstChar(type)).write();
    return runOnDevice([&](FmDevice& fm) { fm.Popis0DPH(device, firstChar(type)); });
}

SKARN_API int getParagonIDs(int device, char inputType, const char* input, char* buffer, int bufferSize) {
    return paragonIDsToBuffer("getParagonIDs", device, inputType, input, buffer, bufferSize);
}

// Passes its full export name to the log, unlike getParagonIDs_str, which logs as getParagonIDs.
SKARN_API int getParagonIDs_ResultObject(int device, char inputType, const char* input, SkarnResultObject* result) {
    return paragonIDsToResult("getParagonIDs_ResultObject", device, inputType, input, result);
}

SKARN_API int getParagonIDs_str(int device, const char* inputType, const char* input, char* buffer, int bufferSize) {
    return paragonIDsToBuffer("getParagonIDs", device, firstChar(inputType), input, buffer, bufferSize);
}

SKARN_API int getParagonIDs_str_ResultObject(int device, const char* inputType, const char* input,
                                             SkarnResultObject* result) {
    return paragonIDsToResult("getParagonIDs_str_ResultObject", device, firstChar(inputType), input, result);
}

// All six parameters are int, so swapping two of them still compiles. Keep the order identical in
// the signature, the log line and the device call.
SKARN_API int setQRparm(int device, int model, int moduleWidth, int errorCorrectionLevel, int leftMargin,
                        int viewMode) {
    CallLine("setQRparm").arg("device ", device).arg("model ", model).arg("moduleWidth ", moduleWidth)
        .arg("errorCorrectionLevel ", errorCorrectionLevel).arg("leftMargin ", leftMargin)
        .arg("viewMode ", viewMode).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.setQRparm(device, model, moduleWidth, errorCorrectionLevel, leftMargin, viewMode);
    });
}

SKARN_API int printQRCode(int device, const char* text) {
    CallLine("printQRCode").arg("device ", device).arg("text ", text).write();
    return runOnDevice([&](FmDevice& fm) { fm.printQRCode(device, text); });
}

}  // extern "C"
