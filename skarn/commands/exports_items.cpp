// Exports of the receipt item commands.
#include "skarn/ExportSupport.h"
#include "skarn/Numbers.h"

using skarn::CallLine;
using skarn::FmDevice;
using skarn::firstChar;
using skarn::hundredths;
using skarn::tenThousandths;
using skarn::thousandths;
using skarn::runOnDevice;

namespace {

// Builds the fields that open an item line and returns it unwritten, so that logItem can append
// the rest. Nothing is logged until write() is called.
CallLine itemLine(const char* logName, int device, int row, const char* commodityName) {
    CallLine line(logName);
    line.arg("Device ", device).arg(", row ", row).arg(", commodityName ", commodityName);
    return line;
}

// Amounts come as doubles (plain and _int forms) or as texts (_str forms).
template <typename Amount>
void logItem(const char* logName, int device, int row, const char* commodityName, Amount totalPrice, char vat,
             Amount amount, Amount unitPrice, const char* unit, const char* receiptNumber = nullptr) {
    // Amount is deduced from three parameters at once, so total price, amount and unit price must
    // have the same type: all double or all const char*. A mixed call does not compile.
    CallLine line = itemLine(logName, device, row, commodityName);
    line.arg(", total price ", totalPrice).arg(", vat ", vat).arg(", amount ", amount).arg(", unit price ", unitPrice)
        .arg(", unit ", unit);
    // Sales and negative items leave out the argument and get no such field. A void or return
    // called with a null receiptNumber is logged without it too, though the null is still passed
    // to the device method.
    if (receiptNumber)
        line.arg(", receiptNumber ", receiptNumber);
    // logItem finishes its line itself, unlike discountLine, whose callers have to call write().
    line.write();
}

// Start of the log line for discounts, subtotals and drawer operations, which share the fields
// row, description and operationType. The result must be completed with write() by the caller,
// usually after adding its own amounts.
CallLine discountLine(const char* logName, int device, int row, const char* description, int operationType) {
    CallLine line(logName);
    line.arg("Device ", device).arg(", row ", row).arg(", description ", description)
        .arg(", operationType ", operationType);
    return line;
}

}  // namespace

extern "C" {

// ---- items

SKARN_API int itemSale(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                       double unitPrice, const char* unit) {
    // Written before the device call, so the item is on record even if the command then fails. The
    // other item exports keep the same order.
    logItem("itemSale ", device, row, commodityName, totalPrice, vat, amount, unitPrice, unit);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemSale(device, row, commodityName, totalPrice, vat, amount, unitPrice, unit);
    });
}

// Integer form for callers that avoid floating point in their interface. Note that vat is a text
// here, while itemSale takes a char.
SKARN_API int itemSale_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                           int amount, int unitPrice, const char* unit) {
    // Each integer has its own scale: the total goes through hundredths, the quantity through
    // thousandths and the unit price through tenThousandths. Mixing up the helpers would compile
    // and shift the value by powers of ten. Scaling comes before logging, so the log shows the
    // same doubles that the device method receives.
    const double total = hundredths(totalPrice), quantity = thousandths(amount), price = tenThousandths(unitPrice);
    logItem("itemSale_int ", device, row, commodityName, total, firstChar(vat), quantity, price, unit);
    return runOnDevice([&](FmDevice& fm) {
        // Calls the same method as the double form, so both integer and double callers share the
        // device-side behaviour from here on.
        fm.itemSale(device, row, commodityName, total, firstChar(vat), quantity, price, unit);
    });
}

// Text form of the sale. The three amounts are neither parsed nor checked here; whatever the
// caller wrote appears in the log and goes to the device method.
SKARN_API int itemSale_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                           const char* amount, const char* unitPrice, const char* unit) {
    logItem("itemSale_str ", device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit);
    return runOnDevice([&](FmDevice& fm) {
        // Needs the separate Str method because the amounts are still texts. A change made to
        // itemSale alone would therefore not reach callers of this form.
        fm.itemSaleStr(device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit);
    });
}

// Takes the same item fields as itemSale plus receiptNumber, which is passed last to both the log
// and the device method.
SKARN_API int itemVoid(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                       double unitPrice, const char* unit, const char* receiptNumber) {
    logItem("itemVoid", device, row, commodityName, totalPrice, vat, amount, unitPrice, unit, receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemVoid(device, row, commodityName, totalPrice, vat, amount, unitPrice, unit, receiptNumber);
    });
}

SKARN_API int itemVoid_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                           int amount, int unitPrice, const char* unit, const char* receiptNumber) {
    // Same three scales as in itemSale_int. Keep them equal across the integer forms, so that a
    // caller can void an item with the integers used to sell it.
    const double total = hundredths(totalPrice), quantity = thousandths(amount), price = tenThousandths(unitPrice);
    logItem("itemVoid_int", device, row, commodityName, total, firstChar(vat), quantity, price, unit, receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemVoid(device, row, commodityName, total, firstChar(vat), quantity, price, unit, receiptNumber);
    });
}

SKARN_API int itemVoid_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                           const char* amount, const char* unitPrice, const char* unit, const char* receiptNumber) {
    logItem("itemVoid_str", device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit,
               receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemVoidStr(device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit,
                       receiptNumber);
    });
}

// Has the same parameter list as itemVoid, so only the method called in the lambda separates a
// return from a void. Take care when copying one to the other.
SKARN_API int itemReturn(int device, int row, const char* commodityName, double totalPrice, char vat, double amount,
                         double unitPrice, const char* unit, const char* receiptNumber) {
    logItem("itemReturn", device, row, commodityName, totalPrice, vat, amount, unitPrice, unit, receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemReturn(device, row, commodityName, totalPrice, vat, amount, unitPrice, unit, receiptNumber);
    });
}

SKARN_API int itemReturn_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                             int amount, int unitPrice, const char* unit, const char* receiptNumber) {
    // The scaled values live in locals and are used for both the log and the command, which keeps
    // the two from drifting apart.
    const double total = hundredths(totalPrice), quantity = thousandths(amount), price = tenThousandths(unitPrice);
    logItem("itemReturn_int", device, row, commodityName, total, firstChar(vat), quantity, price, unit,
            receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemReturn(device, row, commodityName, total, firstChar(vat), quantity, price, unit, receiptNumber);
    });
}

SKARN_API int itemReturn_str(int device, int row, const char* commodityName, const char* totalPrice, const char* vat,
                             const char* amount, const char* unitPrice, const char* unit, const char* receiptNumber) {
    logItem("itemReturn_str", device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit,
               receiptNumber);
    return runOnDevice([&](FmDevice& fm) {
        // vat is cut to its first character while the amounts, the unit and the receipt number
        // stay complete texts.
        fm.itemReturnStr(device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit,
                         receiptNumber);
    });
}

// Uses the parameter list of itemSale, without a receipt number. The sign of the amounts is not
// touched here; they are forwarded as given.
SKARN_API int itemNegative(int device, int row, const char* commodityName, double totalPrice, char vat,
                           double amount, double unitPrice, const char* unit) {
    logItem("itemNegative", device, row, commodityName, totalPrice, vat, amount, unitPrice, unit);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemNegative(device, row, commodityName, totalPrice, vat, amount, unitPrice, unit);
    });
}

SKARN_API int itemNegative_int(int device, int row, const char* commodityName, int totalPrice, const char* vat,
                               int amount, int unitPrice, const char* unit) {
    // The conversions keep the sign handling out of this layer: the integers are only scaled, as
    // in the other integer forms.
    const double total = hundredths(totalPrice), quantity = thousandths(amount), price = tenThousandths(unitPrice);
    logItem("itemNegative_int", device, row, commodityName, total, firstChar(vat), quantity, price, unit);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemNegative(device, row, commodityName, total, firstChar(vat), quantity, price, unit);
    });
}

SKARN_API int itemNegative_str(int device, int row, const char* commodityName, const char* totalPrice,
                               const char* vat, const char* amount, const char* unitPrice, const char* unit) {
    logItem("itemNegative_str", device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit);
    return runOnDevice([&](FmDevice& fm) {
        fm.itemNegativeStr(device, row, commodityName, totalPrice, firstChar(vat), amount, unitPrice, unit);
    });
}

// ---- discounts on the last item

SKARN_API int itemDiscount(int device, int row, const char* description, int operationType, double discountValue,
                           char vat) {
    // discountLine returns a temporary that lives to the end of this statement, so the fields and
    // write() have to be chained in one expression.
    discountLine("itemDiscount", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", vat).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.itemDiscount(device, row, description, operationType, discountValue, vat);
    });
}

SKARN_API int itemDiscount_int(int device, int row, const char* description, int operationType, int discountValue,
                               const char* vat) {
    // The discount value goes through hundredths whatever operationType says; the scale does not
    // depend on the kind of operation.
    const double value = hundredths(discountValue);
    CallLine("itemDiscount_int").write();
    discountLine("itemDiscount_int", device, row, description, operationType)
        .arg(", discountValue ", value).arg(", vat ", firstChar(vat)).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.itemDiscount(device, row, description, operationType, value, firstChar(vat));
    });
}

SKARN_API int itemDiscount_str(int device, int row, const char* description, int operationType,
                               const char* discountValue, const char* vat) {
    discountLine("itemDiscount_str", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", firstChar(vat)).write();
    return runOnDevice([&](FmDevice& fm) {
        // The value stays a text and takes the route of the Str method, while itemDiscount and
        // itemDiscount_int meet in the double method.
        fm.itemDiscountStr(device, row, description, operationType, discountValue, firstChar(vat));
    });
}

// Extends itemDiscount with discountTotalValue. The order is value, vat, total here, whereas
// subTotalDiscount2 expects value, total, vat.
SKARN_API int itemDiscount2(int device, int row, const char* description, int operationType, double discountValue,
                            char vat, double discountTotalValue) {
    discountLine("itemDiscount2", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", vat)
        .arg(", discountTotalValue ", discountTotalValue).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.itemDiscount2(device, row, description, operationType, discountValue, vat, discountTotalValue);
    });
}

SKARN_API int itemDiscount2_int(int device, int row, const char* description, int operationType, int discountValue,
                                const char* vat, int discountTotalValue) {
    // Both integers use the same scale, so discountValue and discountTotalValue can be given in
    // the same unit.
    const double value = hundredths(discountValue), total = hundredths(discountTotalValue);
    discountLine("itemDiscount2_int", device, row, description, operationType)
        .arg(", discountValue ", value).arg(", vat ", firstChar(vat)).arg(", discountTotalValue ", total).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.itemDiscount2(device, row, description, operationType, value, firstChar(vat), total);
    });
}

SKARN_API int itemDiscount2_str(int device, int row, const char* description, int operationType,
                                const char* discountValue, const char* vat, const char* discountTotalValue) {
    discountLine("itemDiscount2_str", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", firstChar(vat))
        .arg(", discountTotalValue ", discountTotalValue).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.itemDiscount2Str(device, row, description, operationType, discountValue, firstChar(vat),
                            discountTotalValue);
    });
}

// ---- subtotal

SKARN_API int subTotal(int device, int row, const char* description, int operationType) {
    // Has no amount to add, so the common fields are already the complete line and only need
    // writing.
    discountLine("subTotal", device, row, description, operationType).write();
    return runOnDevice([&](FmDevice& fm) { fm.subTotal(device, row, description, operationType); });
}

SKARN_API int subTotalDiscount(int device, int row, const char* description, int operationType, double discountValue,
                               char vat) {
    discountLine("subTotalDiscount", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", vat).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.subTotalDiscount(device, row, description, operationType, discountValue, vat);
    });
}

// vat is a plain char here, although itemDiscount_int takes it as a text. Callers cannot reuse one
// declaration for both, and the name of a C export does not reveal the difference.
SKARN_API int subTotalDiscount_int(int device, int row, const char* description, int operationType, int discountValue,
                                   char vat) {
    const double value = hundredths(discountValue);
    discountLine("subTotalDiscount_int", device, row, description, operationType)
        .arg(", discountValue ", value).arg(", vat ", vat).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.subTotalDiscount(device, row, description, operationType, value, vat);
    });
}

SKARN_API int subTotalDiscount_str(int device, int row, const char* description, int operationType,
                                   const char* discountValue, const char* vat) {
    // The text form does take vat as a string, so firstChar is needed here and not in
    // subTotalDiscount_int.
    discountLine("subTotalDiscount_str", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", vat ", firstChar(vat)).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.subTotalDiscountStr(device, row, description, operationType, discountValue, firstChar(vat));
    });
}

// discountTotalValue comes before vat, the reverse of itemDiscount2. In C++ a char and a double
// convert to each other implicitly, so swapped arguments would compile without an error; the log
// line and the device call follow the order of this signature.
SKARN_API int subTotalDiscount2(int device, int row, const char* description, int operationType, double discountValue,
                                double discountTotalValue, char vat) {
    discountLine("subTotalDiscount2", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", discountTotalValue ", discountTotalValue).arg(", vat ", vat)
        .write();
    return runOnDevice([&](FmDevice& fm) {
        fm.subTotalDiscount2(device, row, description, operationType, discountValue, discountTotalValue, vat);
    });
}

SKARN_API int subTotalDiscount2_int(int device, int row, const char* description, int operationType,
                                    int discountValue, int discountTotalValue, char vat) {
    // Scaled once, before logging, so the line shows the doubles that subTotalDiscount2 gets and
    // not the caller's integers.
    const double value = hundredths(discountValue), total = hundredths(discountTotalValue);
    discountLine("subTotalDiscount2_int", device, row, description, operationType)
        .arg(", discountValue ", value).arg(", discountTotalValue ", total).arg(", vat ", vat).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.subTotalDiscount2(device, row, description, operationType, value, total, vat);
    });
}

SKARN_API int subTotalDiscount2_str(int device, int row, const char* description, int operationType,
                                    const char* discountValue, const char* discountTotalValue, const char* vat) {
    discountLine("subTotalDiscount2_str", device, row, description, operationType)
        .arg(", discountValue ", discountValue).arg(", discountTotalValue ", discountTotalValue)
        .arg(", vat ", firstChar(vat)).write();
    return runOnDevice([&](FmDevice& fm) {
        // Keeps the order value, total, vat of the other subTotalDiscount2 forms. Here the first
        // two are texts and vat is a char, so the compiler would reject a swap with vat but not
        // one between the two texts.
        fm.subTotalDiscount2Str(device, row, description, operationType, discountValue, discountTotalValue,
                                firstChar(vat));
    });
}

// ---- cash deposits and withdrawals

SKARN_API int depositeInDrawer(int device, int row, const char* description, int operationType, double amount,
                               int paymentNumber) {
    // Reuses discountLine although this is no discount, because the leading fields are the same.
    // The amount and paymentNumber follow as its own fields.
    discountLine("depositeInDrawer", device, row, description, operationType)
        .arg(", amount ", amount).arg(", paymentNumber ", paymentNumber).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.depositeInDrawer(device, row, description, operationType, amount, paymentNumber);
    });
}

SKARN_API int depositeInDrawer_int(int device, int row, const char* description, int operationType, int amount,
                                   int paymentNumber) {
    // Only the amount is scaled; row, operationType and paymentNumber are plain integers and pass
    // through unchanged.
    const double value = hundredths(amount);
    discountLine("depositeInDrawer_int", device, row, description, operationType)
        .arg(", amount ", value).arg(", paymentNumber ", paymentNumber).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.depositeInDrawer(device, row, description, operationType, value, paymentNumber);
    });
}

// Only the amount changes type in this form. paymentNumber remains an int, as in the other two
// drawer exports.
SKARN_API int depositeInDrawer_str(int device, int row, const char* description, int operationType,
                                   const char* amount, int paymentNumber) {
    discountLine("depositeInDrawer_str", device, row, description, operationType)
        .arg(", amount ", amount).arg(", paymentNumber ", paymentNumber).write();
    return runOnDevice([&](FmDevice& fm) {
        fm.depositeInDrawerStr(device, row, description, operationType, amount, paymentNumber);
    });
}

}  // extern "C"
