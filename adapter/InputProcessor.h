#pragma once
// Turns one parsed eKasa receipt into the request sequence that registers and prints it.

#include <cstdint>
#include <functional>
#include <string>

#include "ekasa/Location.h"
#include "ekasa/Receipt.h"

namespace Qorv {

class Wrapper;
struct ReceiptUnderWay;

class InputProcessor {
public:
    InputProcessor(Wrapper* adapter, int32_t width) : wrapper(adapter), lineWidth(width) {}

    /// Sends the whole receipt, holding the adapter's lock throughout so no request of another
    /// thread comes between. For types 1 and 6 the receipt's amount becomes the invoice amount.
    void process(EKasa::Receipt& receipt, const std::string& header, const std::string& footer);
    /// Sends the eKasa location, outside any receipt.
    void setLocation(const EKasa::Location& location);

    void beginReceipt(const EKasa::Receipt& receipt);
    void printText(const std::string& text);
    void processItem(const EKasa::ReceiptItem& item, bool vatPayer);
    void printTenderBreakdown(const EKasa::Receipt& receipt, bool oldFirmware);

    Wrapper* wrapper;
    int32_t lineWidth;
    /// Called by process with the module's last receipt number, after it was read and before the
    /// receipt's first frame; what it throws ends process with nothing sent.
    std::function<void(int64_t lastNumber)> beforeFirstFrame;
    /// Called by process right before the closing is sent; what it throws ends process with the
    /// closing not sent (the receipt left open).
    std::function<void()> beforeClosing;
    /// The receipt's facts, owned by its run (its mark before a cancel included); process keeps its
    /// own when none is given.
    ReceiptUnderWay* underWay = nullptr;

private:
    /// Inside process: the number before the receipt, read again after a receipt found open at the
    /// opening was cancelled (beforeFirstFrame is then called with it).
    std::function<int64_t(bool again)> receiptNumber_;
};

/// Sale type and communication type of the document opening for a receipt type.
std::pair<int, int> openingTypes(int receiptType);
/// VAT letter of an item: 'C' for a business that is no VAT payer, else by the rate index; 'X'
/// for item types 2 and 9.
char vatLetter(int itemType, int vatRateIndex, bool vatPayer);
/// The first 40 bytes of an item name with its look-alikes put in (withModuleCharacters), then
/// control bytes, '"', '§' and '>' made blanks.
std::string prepareItemName(const std::string& name);

}  // namespace Qorv
