// Exports of the receipt control and payment commands.
#include "skarn/ExportSupport.h"
#include "skarn/Numbers.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::hundredths;
using skarn::runOnDevice;
using skarn::tenThousandths;

namespace {

CallLine paymentLine(const char* logName, int device, int row, int paymentNumber) {
    CallLine line(logName);
    line.arg("device ", device).arg(", row ", row).arg(", paymentNumber ", paymentNumber);
    return line;
}

void logPayment(const char* logName, int device, int row, int paymentNumber, double total, double payedAmount,
                double exchangeRate, const char* description) {
    paymentLine(logName, device, row, paymentNumber)
        .arg(", total ", total).arg(", payedAmount ", payedAmount).arg(", exchangeRate ", exchangeRate)
        .arg(", description ", description).write();
}

}  // namespace

extern "C" {

SKARN_API int paragonBegin(int device, int row, int saleType, int commType, int paragonType, int recapitulation,
                           int graphicsHeader) {
    CallLine("paragonBegin ").arg("Device ", device).arg(", row ", row).arg(", sale type ", saleType)
        .arg(", comm type ", commType).arg(", paragon type ", paragonType).arg(", recapitulation ", recapitulation)
        .arg(", graphics header ", graphicsHeader).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.paragonBegin(device, row, saleType, commType, paragonType, recapitulation, graphicsHeader);
    });
}

SKARN_API int paragonEnd(int device, int row, int graphicsHeader) {
    CallLine("paragonEnd ").arg("Device ", device).arg(", row ", row).arg(", graphics header ", graphicsHeader)
        .write();
    return runOnDevice([&](FmDevice& fm) { fm.paragonEnd(device, row, graphicsHeader); });
}

SKARN_API int sellingDayBegin(int deviceNumber, int saleMode) {
    CallLine("sellingDayBegin").arg("deviceNumber ", deviceNumber).arg(", saleMode ", saleMode).write();
    return runOnDevice([&](FmDevice& fm) { fm.sellingDayBegin(deviceNumber, saleMode); });
}

SKARN_API int payment(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                      const char* description) {
    logPayment("payment ", device, row, paymentNumber, total, payedAmount, exchangeRate, description);
    return runOnDevice([&](FmDevice& fm) {
        fm.payment(device, row, paymentNumber, total, payedAmount, exchangeRate, description);
    });
}

SKARN_API int payment_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                          const char* description) {
    const double t = hundredths(total), p = hundredths(payedAmount), r = tenThousandths(exchangeRate);
    logPayment("payment_int ", device, row, paymentNumber, t, p, r, description);
    return runOnDevice([&](FmDevice& fm) { fm.payment(device, row, paymentNumber, t, p, r, description); });
}

SKARN_API int payment_str(int device, int row, int paymentNumber, const char* total, const char* payedAmount,
                          const char* exchangeRate, const char* description) {
    paymentLine("payment_str ", device, row, paymentNumber)
        .arg(", total ", total).arg(", payedAmount ", payedAmount).arg(", exchangeRate ", exchangeRate)
        .arg(", description ", description).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.paymentStr(device, row, paymentNumber, total, payedAmount, exchangeRate, description);
    });
}

SKARN_API int payment1(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                       const char* description) {
    logPayment("payment1", device, row, paymentNumber, total, payedAmount, exchangeRate, description);
    return runOnDevice([&](FmDevice& fm) {
        fm.payment1(device, row, paymentNumber, total, payedAmount, exchangeRate, description);
    });
}

SKARN_API int payment1_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                           const char* description) {
    const double t = hundredths(total), p = hundredths(payedAmount), r = tenThousandths(exchangeRate);
    logPayment("payment1_int", device, row, paymentNumber, t, p, r, description);
    return runOnDevice([&](FmDevice& fm) { fm.payment1(device, row, paymentNumber, t, p, r, description); });
}

SKARN_API int payment2(int device, int row, int paymentNumber, double total, double payedAmount, double exchangeRate,
                       const char* description, double totalPayedAmount) {
    paymentLine("payment2 ", device, row, paymentNumber)
        .arg(", total ", total).arg(", payedAmount ", payedAmount).arg(", exchangeRate ", exchangeRate)
        .arg(", description ", description).arg(", totalPayedAmount ", totalPayedAmount).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.payment2(device, row, paymentNumber, total, payedAmount, exchangeRate, description, totalPayedAmount);
    });
}

SKARN_API int payment2_int(int device, int row, int paymentNumber, int total, int payedAmount, int exchangeRate,
                           const char* description, int totalPayedAmount) {
    const double t = hundredths(total), p = hundredths(payedAmount), r = tenThousandths(exchangeRate);
    const double all = hundredths(totalPayedAmount);
    paymentLine("payment2_int", device, row, paymentNumber)
        .arg(", total ", t).arg(", payedAmount ", p).arg(", exchangeRate ", r).arg(", description ", description)
        .arg(", totalPayedAmount ", all).write();
    return runOnDevice([&](FmDevice& fm) { fm.payment2(device, row, paymentNumber, t, p, r, description, all); });
}

SKARN_API int destroyParagon(int device, int row, const char* description) {
    CallLine("destroyParagon").arg("device ", device).arg(", row ", row).arg(", description ", description).write();
    return runOnDevice([&](FmDevice& fm) { fm.destroyParagon(device, row, description); });
}

SKARN_API int repeatParagon(int device) {
    CallLine("repeatParagon").arg("device ", device).write();
    return runOnDevice([&](FmDevice& fm) { fm.repeatParagon(device); });
}

}  // extern "C"
