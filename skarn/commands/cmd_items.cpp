// Receipt item commands: items, discounts, subtotal and cash movements.
#include "skarn/FmDevice.h"
#include "skarn/Numbers.h"

namespace skarn {
namespace {

constexpr unsigned char kSale = 0x24;
constexpr unsigned char kVoid = 0x25;
constexpr unsigned char kItemDiscount = 0x26;
constexpr unsigned char kSubTotal = 0x27;
constexpr unsigned char kReturn = 0x28;
constexpr unsigned char kSubTotalDiscount = 0x2C;
constexpr unsigned char kNegative = 0x2D;
constexpr unsigned char kDeposit = 0x2E;
constexpr unsigned char kItemDiscount2 = 0x34;
constexpr unsigned char kSubTotalDiscount2 = 0x35;

// The unit always goes as three characters: filled with blanks, then cut.
std::string unitField(const std::string& unit) {
    // "kg" gets one blank, an empty unit becomes three blanks, and "piece" is cut to "pie". The
    // blanks go on before the cut, so the result has three characters for any length.
    return (unit + "   ").substr(0, 3);
}

// Amounts of an item either formatted (plain and _int forms) or as the caller's texts (_str forms).
struct ItemAmounts {
    // The three members have the same type and are filled by position, as in {totalPrice, amount,
    // unitPrice}; a swapped pair still compiles and lands in the wrong field of the frame.
    std::string totalPrice;
    std::string amount;
    std::string unitPrice;
};

// The amount is formatted with precision 3, both prices with 2.
ItemAmounts formatted(double totalPrice, double amount, double unitPrice) {
    return {fixedText(totalPrice, 2), fixedText(amount, 3), fixedText(unitPrice, 2)};
}

// Common path of sale, void, return and negative items, told apart by the command byte. The
// receipt number comes as a pointer: null leaves the field out, as for sale and negative items,
// while an empty string still adds it. The name is taken by value because padItemText gets it
// before the frame is built.
void sendItem(FmDevice& fm, unsigned char command, std::uint8_t device, int row, std::string commodityName,
              const ItemAmounts& amounts, char vat, const std::string& unit, const std::string* receiptNumber) {
    auto guard = fm.lock();
    // Must run before the frame takes the name. It works on the local copy, so the caller's string
    // stays as it was.
    fm.padItemText(commodityName);
    Frame frame(fm, device, command);
    // The VAT character sits between the total and the amount, so these fields are not simply the
    // members of ItemAmounts in a row. The name and the unit take the default conversion, the
    // three numbers do not.
    frame.integer(row)
        .text(commodityName)
        .text(amounts.totalPrice, false)
        .character(vat)
        .text(amounts.amount, false)
        .text(amounts.unitPrice, false)
        .text(unitField(unit));
    if (receiptNumber)
        frame.text(*receiptNumber);
    fm.sendFrame(frame);
}

// The item discounts leave the VAT field empty for a blank VAT character.
void vatOrEmpty(Frame& frame, char vat) {
    // The field stays in place though empty, since sendItemDiscount2 adds the total after it.
    if (vat == ' ')
        frame.text("", false);
    else
        frame.character(vat);
}

// Serves both itemDiscount and itemDiscountStr, so the value arrives as finished text. The
// operation type is passed on as a plain integer, unchecked.
void sendItemDiscount(FmDevice& fm, std::uint8_t device, int row, const std::string& description, int operationType,
                      const std::string& value, char vat) {
    auto guard = fm.lock();
    Frame frame(fm, device, kItemDiscount);
    frame.integer(row).text(description).integer(operationType).text(value, false);
    vatOrEmpty(frame, vat);
    fm.sendFrame(frame);
}

// Like sendItemDiscount, with its own command and the total as an extra field behind the VAT.
void sendItemDiscount2(FmDevice& fm, std::uint8_t device, int row, const std::string& description,
                       int operationType, const std::string& value, char vat, const std::string& total) {
    auto guard = fm.lock();
    Frame frame(fm, device, kItemDiscount2);
    frame.integer(row).text(description).integer(operationType).text(value, false);
    vatOrEmpty(frame, vat);
    frame.text(total, false);
    fm.sendFrame(frame);
}

// Here a blank VAT character goes out as a character; vatOrEmpty serves the item discounts alone.
void sendSubTotalDiscount(FmDevice& fm, std::uint8_t device, int row, const std::string& description,
                          int operationType, const std::string& value, char vat) {
    auto guard = fm.lock();
    Frame frame(fm, device, kSubTotalDiscount);
    frame.integer(row).text(description).integer(operationType).text(value, false).character(vat);
    fm.sendFrame(frame);
}

// The total comes before the VAT character, the reverse of sendItemDiscount2.
void sendSubTotalDiscount2(FmDevice& fm, std::uint8_t device, int row, const std::string& description,
                           int operationType, const std::string& value, const std::string& total, char vat) {
    auto guard = fm.lock();
    Frame frame(fm, device, kSubTotalDiscount2);
    frame.integer(row).text(description).integer(operationType).text(value, false).text(total, false).character(vat);
    fm.sendFrame(frame);
}

// The amount goes as finished, unconverted text between the two integers operationType and
// paymentNumber.
void sendDeposit(FmDevice& fm, std::uint8_t device, int row, const std::string& description, int operationType,
                 const std::string& amount, int paymentNumber) {
    auto guard = fm.lock();
    Frame frame(fm, device, kDeposit);
    frame.integer(row).text(description).integer(operationType).text(amount, false).integer(paymentNumber);
    fm.sendFrame(frame);
}

}  // namespace

// Passes a null receipt number, so the frame ends with the unit. The name is moved on, as sendItem
// wants its own copy to pad.
void FmDevice::itemSale(std::uint8_t device, int row, std::string commodityName, double totalPrice, char vat,
                        double amount, double unitPrice, const std::string& unit) {
    sendItem(*this, kSale, device, row, std::move(commodityName), formatted(totalPrice, amount, unitPrice), vat, unit,
             nullptr);
}

// The three texts fill ItemAmounts by position and skip the formatting, so they reach the frame as
// the caller wrote them.
void FmDevice::itemSaleStr(std::uint8_t device, int row, std::string commodityName, const std::string& totalPrice,
                           char vat, const std::string& amount, const std::string& unitPrice, const std::string& unit) {
    sendItem(*this, kSale, device, row, std::move(commodityName), {totalPrice, amount, unitPrice}, vat, unit, nullptr);
}

// Passes the address of the receipt number, which sendItem reads during the call and does not
// keep.
void FmDevice::itemVoid(std::uint8_t device, int row, std::string commodityName, double totalPrice, char vat,
                        double amount, double unitPrice, const std::string& unit, const std::string& receiptNumber) {
    sendItem(*this, kVoid, device, row, std::move(commodityName), formatted(totalPrice, amount, unitPrice), vat, unit,
             &receiptNumber);
}

// Differs from itemVoid in the amounts alone: they come as texts and are not rounded or checked.
void FmDevice::itemVoidStr(std::uint8_t device, int row, std::string commodityName, const std::string& totalPrice,
                           char vat, const std::string& amount, const std::string& unitPrice, const std::string& unit,
                           const std::string& receiptNumber) {
    sendItem(*this, kVoid, device, row, std::move(commodityName), {totalPrice, amount, unitPrice}, vat, unit,
             &receiptNumber);
}

// Adds the receipt number like itemVoid; for equal arguments the two calls differ in the command
// byte.
void FmDevice::itemReturn(std::uint8_t device, int row, std::string commodityName, double totalPrice, char vat,
                          double amount, double unitPrice, const std::string& unit, const std::string& receiptNumber) {
    sendItem(*this, kReturn, device, row, std::move(commodityName), formatted(totalPrice, amount, unitPrice), vat,
             unit, &receiptNumber);
}

// Builds the same frame as itemReturn when given the texts that formatted() would make.
void FmDevice::itemReturnStr(std::uint8_t device, int row, std::string commodityName, const std::string& totalPrice,
                             char vat, const std::string& amount, const std::string& unitPrice,
                             const std::string& unit, const std::string& receiptNumber) {
    sendItem(*this, kReturn, device, row, std::move(commodityName), {totalPrice, amount, unitPrice}, vat, unit,
             &receiptNumber);
}

// No receipt number here: for equal arguments the call matches itemSale except for the command
// byte.
void FmDevice::itemNegative(std::uint8_t device, int row, std::string commodityName, double totalPrice, char vat,
                            double amount, double unitPrice, const std::string& unit) {
    sendItem(*this, kNegative, device, row, std::move(commodityName), formatted(totalPrice, amount, unitPrice), vat,
             unit, nullptr);
}

// Takes the caller's texts in place of formatted numbers, and again sends no receipt number.
void FmDevice::itemNegativeStr(std::uint8_t device, int row, std::string commodityName, const std::string& totalPrice,
                               char vat, const std::string& amount, const std::string& unitPrice,
                               const std::string& unit) {
    sendItem(*this, kNegative, device, row, std::move(commodityName), {totalPrice, amount, unitPrice}, vat, unit,
             nullptr);
}

// The value is formatted with precision 2 before the lock is taken. A blank vat leaves its field
// empty, see vatOrEmpty.
void FmDevice::itemDiscount(std::uint8_t device, int row, const std::string& description, int operationType,
                            double discountValue, char vat) {
    sendItemDiscount(*this, device, row, description, operationType, fixedText(discountValue, 2), vat);
}

void FmDevice::itemDiscountStr(std::uint8_t device, int row, const std::string& description, int operationType,
                               const std::string& discountValue, char vat) {
    sendItemDiscount(*this, device, row, description, operationType, discountValue, vat);
}

// Both the discount value and the total are formatted with precision 2. The total is taken from
// the caller, not worked out here.
void FmDevice::itemDiscount2(std::uint8_t device, int row, const std::string& description, int operationType,
                             double discountValue, char vat, double discountTotalValue) {
    sendItemDiscount2(*this, device, row, description, operationType, fixedText(discountValue, 2), vat,
                      fixedText(discountTotalValue, 2));
}

// Nothing compares the value with the total; both texts go out as given.
void FmDevice::itemDiscount2Str(std::uint8_t device, int row, const std::string& description, int operationType,
                                const std::string& discountValue, char vat, const std::string& discountTotalValue) {
    sendItemDiscount2(*this, device, row, description, operationType, discountValue, vat, discountTotalValue);
}

// Has no amount, so there is no text form and no helper: it locks and builds its frame itself.
void FmDevice::subTotal(std::uint8_t device, int row, const std::string& description, int operationType) {
    auto guard = lock();
    Frame frame(*this, device, kSubTotal);
    frame.integer(row).text(description).integer(operationType);
    sendFrame(frame);
}

// With a blank vat this sends the blank itself, where itemDiscount would leave the field empty.
void FmDevice::subTotalDiscount(std::uint8_t device, int row, const std::string& description, int operationType,
                                double discountValue, char vat) {
    sendSubTotalDiscount(*this, device, row, description, operationType, fixedText(discountValue, 2), vat);
}

void FmDevice::subTotalDiscountStr(std::uint8_t device, int row, const std::string& description, int operationType,
                                   const std::string& discountValue, char vat) {
    sendSubTotalDiscount(*this, device, row, description, operationType, discountValue, vat);
}

// The parameter order differs from itemDiscount2: here the total precedes vat, as it does in the
// frame.
void FmDevice::subTotalDiscount2(std::uint8_t device, int row, const std::string& description, int operationType,
                                 double discountValue, double discountTotalValue, char vat) {
    sendSubTotalDiscount2(*this, device, row, description, operationType, fixedText(discountValue, 2),
                          fixedText(discountTotalValue, 2), vat);
}

// Value and total are neighbouring strings, so the compiler does not catch a swap.
void FmDevice::subTotalDiscount2Str(std::uint8_t device, int row, const std::string& description, int operationType,
                                    const std::string& discountValue, const std::string& discountTotalValue, char vat) {
    sendSubTotalDiscount2(*this, device, row, description, operationType, discountValue, discountTotalValue, vat);
}

// The amount is formatted with precision 2; row, operation type and payment number pass through
// unchecked.
void FmDevice::depositeInDrawer(std::uint8_t device, int row, const std::string& description, int operationType,
                                double amount, int paymentNumber) {
    sendDeposit(*this, device, row, description, operationType, fixedText(amount, 2), paymentNumber);
}

// Sends the amount text as given, so a caller who needs two decimals must write them.
void FmDevice::depositeInDrawerStr(std::uint8_t device, int row, const std::string& description, int operationType,
                                   const std::string& amount, int paymentNumber) {
    sendDeposit(*this, device, row, description, operationType, amount, paymentNumber);
}

}  // namespace skarn
