#pragma once
// Turns one parsed eKasa receipt into the request sequence that registers and prints it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ekasa/Location.h"
#include "ekasa/Receipt.h"

namespace Qorv {

class Wrapper;

/// One request of a receipt, ready to go; whoever runs the receipt sends it and handles its failure.
struct ReceiptFrame {
    enum class Kind { opening, inside, closing };
    Kind kind;
    std::function<void()> send;
};

class InputProcessor {
public:
    InputProcessor(Wrapper* adapter, int32_t width) : wrapper(adapter), lineWidth(width) {}

    /// The receipt's requests in order, from its opening to its closing. Reads what they depend on
    /// (the firmware level, VAT payer, payment names) now; sends none of them. For types 1 and 6
    /// the receipt's amount becomes the invoice amount.
    std::vector<ReceiptFrame> frames(EKasa::Receipt& receipt, const std::string& header, const std::string& footer);
    /// Sends the whole receipt with the executor's own policy, holding the adapter's lock throughout
    /// so no request of another thread comes between. The program sends a receipt through its run
    /// (frames); this is kept for the adapter's sequence tests and the library's benchmarks.
    void process(EKasa::Receipt& receipt, const std::string& header, const std::string& footer);
    /// Sends the eKasa location, outside any receipt.
    void setLocation(const EKasa::Location& location);

    /// The opening; a receipt found open is cancelled and the opening sent once more.
    void beginReceipt(const EKasa::Receipt& receipt);
    void printText(const std::string& text);
    void processItem(const EKasa::ReceiptItem& item, bool vatPayer);
    void printTenderBreakdown(const EKasa::Receipt& receipt, bool oldFirmware);

    Wrapper* wrapper;
    int32_t lineWidth;

private:
    /// Sends the request now, or keeps it as the next frame while `frames` collects them.
    void put(std::function<void()> send, ReceiptFrame::Kind kind = ReceiptFrame::Kind::inside);
    /// Sends an opening; a receipt found open (a 52 with the state 2 or above) is cancelled, logged,
    /// and the opening sent once more.
    void sendOpening(const std::function<void()>& open);
    /// Prints one line (a barcode, a fiscal or a non-fiscal announcement), as put sends it.
    void line(const std::string& text, bool nonFiscal);

    std::vector<ReceiptFrame>* collecting_ = nullptr;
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
