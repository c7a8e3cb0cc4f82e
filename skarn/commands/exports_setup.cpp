// Exports of the device setup and fiscalisation commands.
#include "skarn/ExportSupport.h"
#include "skarn/Numbers.h"

#include <array>

using skarn::CallLine;
using skarn::FmDevice;
using skarn::firstChar;
using skarn::runOnDevice;

namespace {

// Shared body of the five exports that take nothing but a device and a service password. They
// differ in the logged name and in the FmDevice method, which arrives as a member pointer and must
// match this exact signature.
int servicePasswordCommand(const char* logName, int device, const char* servicePassword,
                           void (FmDevice::*method)(std::uint8_t, const std::string&)) {
    CallLine(logName).arg("Device ", device).password(", servicePassword ").write();
    // The C string becomes a temporary std::string for the method's reference parameter. It lives
    // until the method returns, so the method must not keep the reference. The conversion runs
    // inside the lambda and so within runOnDevice.
    return runOnDevice([&](FmDevice& fm) { (fm.*method)(device, servicePassword); });
}

// Common end of the three single VAT exports. Each brings its arguments to one char and two
// doubles first, so one device method serves them all, and logName alone tells in the log which
// export was called.
int vatCommand(const char* logName, int device, const char* password, char vat, double vatValue,
               double reverseConstant) {
    CallLine(logName).arg("device ", device).password(", password ").arg(", vat ", vat).arg(", vatValue ", vatValue)
        .arg(", reverseConstant ", reverseConstant).write();
    return runOnDevice([&](FmDevice& fm) { fm.setVAT(device, password, vat, vatValue, reverseConstant); });
}

// Labels of the value pairs of setAllVats*: the pairs after the fifth repeat the labels of the fifth.
template <typename T, std::size_t N>
void logVatPairs(CallLine& line, const std::array<T, N>& values) {
    // Even indexes hold value labels and odd ones hold reverse constant labels. The arrays built
    // by the setAllVats exports must keep that alternation, or numbers would be logged under the
    // wrong kind of label.
    static const char* const kLabels[] = {", vatValueA ", ", reverseConstantA ", ", vatValueB ", ", reverseConstantB ",
                                          ", vatValueC ", ", reverseConstantC ", ", vatValueD ", ", reverseConstantD ",
                                          ", vatValueE ", ", reverseConstantE "};
    // From index 10 on, the parity of i picks one of the last two labels. Index 12, the value of
    // G, gives 8 + 0 and is logged as vatValueE, and index 13 gives 9, reverseConstantE. Later
    // pairs are thus told apart by their position in the line. With ten values the second branch
    // is not reached.
    for (std::size_t i = 0; i < values.size(); ++i)
        line.arg(kLabels[i < 10 ? i : 8 + i % 2], values[i]);
}

}  // namespace

extern "C" {

SKARN_API int setEscapeSequence(int device, const char* sequence) {
    CallLine("setEscapeSequence").arg("Device ", device).arg(", sequence ", sequence).write();
    return runOnDevice([&](FmDevice& fm) { fm.setEscapeSequence(device, sequence); });
}

// Takes the amount as a double and the flag as a bool, and passes both on unchanged. C linkage
// allows no overloads, so the variant with integer arguments needs a name of its own.
SKARN_API int setPaymentType(int device, int paymentTypeNumber, double minCurrency, bool overPay) {
    CallLine("setPaymentType").arg("Device ", device).arg(", paymentTypeNumber ", paymentTypeNumber)
        .arg(", minCurrency ", minCurrency).arg(", overPay ", overPay).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPaymentType(device, paymentTypeNumber, minCurrency, overPay); });
}

// Integer form of setPaymentType for callers that pass neither double nor bool. It converts both
// arguments and ends in the same device method.
SKARN_API int setPaymentType_int(int device, int paymentTypeNumber, int minCurrency, int overPay) {
    // Converted once, so that the log line and the device get the same double.
    const double minimum = skarn::hundredths(minCurrency);
    // Just the value 1 means true: 0, 2 and -1 all turn into false, unlike the usual C rule that
    // any nonzero number is true.
    const bool allowed = overPay == 1;
    // The line shows the converted amount and flag, not the integers the caller passed.
    CallLine("setPaymentType_int").arg("Device ", device).arg(", paymentTypeNumber ", paymentTypeNumber)
        .arg(", minCurrency ", minimum).arg(", overPay ", allowed).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPaymentType(device, paymentTypeNumber, minimum, allowed); });
}

// Like setPaymentType with a name for the type added. The name goes to the device method as the
// caller's pointer and is logged as given.
SKARN_API int setPaymentType2(int device, const char* paymentTypeName, int paymentTypeNumber, double minCurrency,
                              bool overPay) {
    CallLine("setPaymentType2").arg("Device ", device).arg(", paymentTypeName ", paymentTypeName)
        .arg(", paymentTypeNumber ", paymentTypeNumber).arg(", minCurrency ", minCurrency)
        .arg(", overPay ", overPay).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.setPaymentType2(device, paymentTypeName, paymentTypeNumber, minCurrency, overPay);
    });
}

// Integer form of setPaymentType2, with the same conversions as setPaymentType_int. Both integer
// forms must treat overPay alike, so a change to one belongs in the other.
SKARN_API int setPaymentType2_int(int device, const char* paymentTypeName, int paymentTypeNumber, int minCurrency,
                                  int overPay) {
    const double minimum = skarn::hundredths(minCurrency);
    const bool allowed = overPay == 1;
    CallLine("setPaymentType2_int").arg("Device ", device).arg(", paymentTypeName ", paymentTypeName)
        .arg(", paymentTypeNumber ", paymentTypeNumber).arg(", minCurrency ", minimum)
        .arg(", overPay ", allowed).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.setPaymentType2(device, paymentTypeName, paymentTypeNumber, minimum, allowed);
    });
}

// Both passwords are represented in the log by their labels alone. The order of the two arguments
// matters to the device method: old first, then new.
SKARN_API int setPassword(int device, const char* oldPassword, const char* newPassword) {
    CallLine("setPassword").arg("Device ", device).password(", oldPassword ").password(", newPassword ").write();
    return runOnDevice([&](FmDevice& fm) { fm.setPassword(device, oldPassword, newPassword); });
}

// The service password is needed here too, but the two extra integers do not fit the signature
// servicePasswordCommand expects, so the call is written out in full.
SKARN_API int setPrinterType(int device, const char* servicePassword, int printerType, int printFormat) {
    CallLine("setPrinterType").arg("Device ", device).password(", servicePassword ")
        .arg(", printerType ", printerType).arg(", printFormat ", printFormat).write();
    return runOnDevice([&](FmDevice& fm) { fm.setPrinterType(device, servicePassword, printerType, printFormat); });
}

// The log name and the method pointer are given separately, and nothing checks that they agree.
// When copying this export for a new command, change both.
SKARN_API int initFP(int device, const char* servicePassword) {
    return servicePasswordCommand("initFP", device, servicePassword, &FmDevice::initFP);
}

SKARN_API int initFM(int device, const char* servicePassword) {
    return servicePasswordCommand("initFM", device, servicePassword, &FmDevice::initFM);
}

SKARN_API int inspectionEnabled(int device, const char* servicePassword) {
    return servicePasswordCommand("inspectionEnabled", device, servicePassword, &FmDevice::inspectionEnabled);
}

SKARN_API int initELJ(int device, const char* servicePassword) {
    return servicePasswordCommand("initELJ", device, servicePassword, &FmDevice::initELJ);
}

SKARN_API int defiscalizationFM(int device, const char* servicePassword) {
    return servicePasswordCommand("defiscalizationFM", device, servicePassword, &FmDevice::defiscalizationFM);
}

// Unlike the password, dkp is logged with its value.
SKARN_API int fiscalization(int device, const char* password, const char* dkp) {
    CallLine("fiscalization").arg("device ", device).password(", password ").arg(", dkp ", dkp).write();
    return runOnDevice([&](FmDevice& fm) { fm.fiscalization(device, password, dkp); });
}

// The date travels as text. It is neither parsed nor checked here, so its format is a matter for
// the device method.
SKARN_API int setDateTime(int device, const char* date) {
    CallLine("setDateTime").arg("device ", device).arg(", date ", date).write();
    return runOnDevice([&](FmDevice& fm) { fm.setDateTime(device, date); });
}

// The arguments already have the types vatCommand wants, so nothing is converted.
SKARN_API int setVAT(int device, const char* password, char vat, double vatValue, double reverseConstant) {
    return vatCommand("setVAT", device, password, vat, vatValue, reverseConstant);
}

// For callers that cannot pass a single char: vat arrives as a string and firstChar reduces it to
// the one char that vatCommand takes. The rates stay doubles.
SKARN_API int setVAT_str(int device, const char* password, const char* vat, double vatValue, double reverseConstant) {
    return vatCommand("setVAT_str", device, password, firstChar(vat), vatValue, reverseConstant);
}

// Combines the string form of vat with integer rates. Both numbers are converted before vatCommand
// sees them, so the log shows the resulting doubles.
SKARN_API int setVAT_int(int device, const char* password, const char* vat, int vatValue, int reverseConstant) {
    return vatCommand("setVAT_int", device, password, firstChar(vat), skarn::hundredths(vatValue),
                      skarn::hundredths(reverseConstant));
}

SKARN_API int setAllVats(int device, const char* password, double vatValueA, double reverseConstantA,
                         double vatValueB, double reverseConstantB, double vatValueC, double reverseConstantC,
                         double vatValueD, double reverseConstantD, double vatValueE, double reverseConstantE) {
    // Each letter takes two neighbouring places, value first and reverse constant second. Counting
    // A as 0, letter n sits at 2n and 2n + 1, so the pair of C is at 4 and 5. The device method
    // receives the array in this order, as does logVatPairs.
    const std::array<double, 10> values{vatValueA, reverseConstantA, vatValueB, reverseConstantB, vatValueC,
                                     reverseConstantC, vatValueD, reverseConstantD, vatValueE, reverseConstantE};
    // A named object, because logVatPairs takes the line by non-const reference and adds to it
    // between the other parts. The line is complete only at write(), which must come last.
    CallLine line("setAllVats");
    line.arg("device ", device).password(", password ");
    logVatPairs(line, values);
    line.write();
    return runOnDevice([&](FmDevice& fm) { fm.setAllVats(device, password, values); });
}

// Eight pairs, A to H, and a date, where setAllVats has five pairs and none. The array size is
// part of its type, so the two sets cannot be mixed up when calling the device.
SKARN_API int setAllVats2(int device, const char* password, double vatValueA, double reverseConstantA,
                          double vatValueB, double reverseConstantB, double vatValueC, double reverseConstantC,
                          double vatValueD, double reverseConstantD, double vatValueE, double reverseConstantE,
                          double vatValueF, double reverseConstantF, double vatValueG, double reverseConstantG,
                          double vatValueH, double reverseConstantH, const char* date) {
    // Same layout as in setAllVats, carried on to H at indexes 14 and 15.
    const std::array<double, 16> values{vatValueA, reverseConstantA, vatValueB, reverseConstantB, vatValueC,
                                     reverseConstantC, vatValueD, reverseConstantD, vatValueE, reverseConstantE,
                                     vatValueF, reverseConstantF, vatValueG, reverseConstantG, vatValueH,
                                     reverseConstantH};
    CallLine line("setAllVats2");
    line.arg("device ", device).password(", password ");
    logVatPairs(line, values);
    // The date follows the pairs, so write() waits until it has been added.
    line.arg(", date ", date).write();
    return runOnDevice([&](FmDevice& fm) { fm.setAllVats2(device, password, values, date); });
}

// Integer counterpart of setAllVats2 with its own device method. Unlike setVAT_int it does not
// convert the numbers: they are logged and passed on as the integers the caller gave.
SKARN_API int setAllVats3(int device, const char* password, int vatValueA, int reverseConstantA, int vatValueB,
                          int reverseConstantB, int vatValueC, int reverseConstantC, int vatValueD,
                          int reverseConstantD, int vatValueE, int reverseConstantE, int vatValueF,
                          int reverseConstantF, int vatValueG, int reverseConstantG, int vatValueH,
                          int reverseConstantH, const char* date) {
    // An array of int, so logVatPairs is instantiated for int and logs whole numbers. The order of
    // the pairs is that of setAllVats2.
    const std::array<int, 16> values{vatValueA, reverseConstantA, vatValueB, reverseConstantB, vatValueC,
                                  reverseConstantC, vatValueD, reverseConstantD, vatValueE, reverseConstantE,
                                  vatValueF, reverseConstantF, vatValueG, reverseConstantG, vatValueH,
                                  reverseConstantH};
    CallLine line("setAllVats3");
    line.arg("device ", device).password(", password ");
    logVatPairs(line, values);
    line.arg(", date ", date).write();
    return runOnDevice([&](FmDevice& fm) { fm.setAllVats3(device, password, values, date); });
}

// Number and value are forwarded without a range check here. A value the device side refuses can
// show up in the return code alone.
SKARN_API int setParameter(int device, const char* password, int paramNumber, int paramValue) {
    CallLine("setParameter").arg("device ", device).password(", password ").arg(", paramNumber ", paramNumber)
        .arg(", paramValue ", paramValue).write();
    return runOnDevice([&](FmDevice& fm) { fm.setParameter(device, password, paramNumber, paramValue); });
}

// Takes the rate as a double and passes it on as it is.
SKARN_API int setEuroExchangeRate(int device, double exchangeRate) {
    CallLine("setEuroExchangeRate ").arg("device ", device).arg(", exchangeRate ", exchangeRate).write();
    return runOnDevice([&](FmDevice& fm) { fm.setEuroExchangeRate(device, exchangeRate); });
}

// Integer form of setEuroExchangeRate, ending in the same device method. It scales by
// tenThousandths, not by the hundredths used for amounts and VAT, so the two helpers must not be
// swapped.
SKARN_API int setEuroExchangeRate_int(int device, int exchangeRate) {
    const double rate = skarn::tenThousandths(exchangeRate);
    // The converted rate is logged, under a label of its own that sets it apart from the rate in
    // the double form.
    CallLine("setEuroExchangeRate_int ").arg("device ", device).arg(", exchangeRate_2 ", rate).write();
    return runOnDevice([&](FmDevice& fm) { fm.setEuroExchangeRate(device, rate); });
}

// Needs nothing but the device, and goes through runOnDevice like any other command here.
SKARN_API int printJobCancel(int device) {
    CallLine("printJobCancel ").arg("device ", device).write();
    return runOnDevice([&](FmDevice& fm) { fm.printJobCancel(device); });
}

// Has the same shape as printJobCancel: no password and no further arguments, and the result is
// the return code.
SKARN_API int confirmNote(int device) {
    CallLine("confirmNote ").arg("device ", device).write();
    return runOnDevice([&](FmDevice& fm) { fm.confirmNote(device); });
}

}  // extern "C"
