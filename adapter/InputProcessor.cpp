/*
 * Translates a receipt into an ordered series of Wrapper calls, each held in a closure. While
 * frames runs, collecting_ points at its local list and put appends there instead of sending, so
 * line, printText and processItem serve both collecting and direct sending. process takes the
 * lock, collects the frames and sends them in order, with a second try for the opening alone. The
 * closures run after frames has returned, so they must own copies of the receipt's data, and the
 * Wrapper must outlive them.
 */
#include "adapter/InputProcessor.h"

#include <vector>

#include "adapter/RuntimeTexts.h"
#include "adapter/Wrapper.h"
#include "common/FormattedAmount.h"
#include "common/Utilities.h"

namespace Qorv {

namespace {

constexpr double kNoCash = -9999.0;

}  // namespace

std::pair<int, int> openingTypes(int receiptType)
{
    using namespace EKasa::ReceiptType;
    switch (receiptType) {
        case invoicePayment: case paragonInvoicePayment: return {9, 1};
        case invalidDocument: return {4, 1};
        case withdrawal: case deposit: return {5, 0};
        default: return {0, 1};
    }
}

char vatLetter(int itemType, int vatRateIndex, bool vatPayer)
{
    // Tested before the payer check, so these two item types get 'X' even when the business is no
    // VAT payer.
    if (itemType == EKasa::ItemType::returnablePackaging || itemType == EKasa::ItemType::uncoded9)
        return 'X';
    if (!vatPayer)
        return 'C';
    switch (vatRateIndex) {
        case 1: case 4: return 'B';
        case 2: return 'C';
        default: return 'A';
    }
}

std::string prepareItemName(const std::string& name)
{
    // The cut comes after the conversion, so the 40 bytes are counted in the converted text. The
    // loop replaces byte for byte and keeps that length.
    std::string prepared = withModuleCharacters(name).substr(0, 40);
    for (char& c : prepared) {
        // Where char is signed, bytes from 0x80 up would compare as below 0x20 and be blanked
        // without this cast.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || byte == 0xA7 || c == '>')
            c = ' ';
    }
    return prepared;
}

std::vector<ReceiptFrame> InputProcessor::frames(EKasa::Receipt& receipt, const std::string& header,
                                                 const std::string& footer)
{
    std::vector<ReceiptFrame> collected;
    collecting_ = &collected;
    try {
        std::string pendingIdLine;
        // Must come before the VAT payer and firmware level are read from the wrapper below.
        if (!wrapper->isOpen())
            wrapper->openFM();
        const int type = receipt.getType();
        const bool vatPayer = wrapper->isVatPayer();
        // Kept from before the invoice branch changes the receipt's amount; both invoice requests
        // need the original value as well.
        const double openingAmount = receipt.getAmount();
        const int level = stoiText(wrapper->getFirmwareLevel());

        const auto [saleType, commType] = openingTypes(type);
        put([w = wrapper, saleType, commType] { w->paragonBegin(saleType, commType); }, ReceiptFrame::Kind::opening);
        if (receipt.isParagon()) {
            const unsigned number = static_cast<unsigned>(receipt.getParagonNumber());
            const std::tm time = parseIsoDateTime(receipt.getParagonDate());
            put([w = wrapper, number, time] { w->printIssuedParagon(number, time); });
        }
        if (!header.empty())
            printText(header);

        const int idType = receipt.getCustomerIdType();
        if (idType != 4) {
            // At level 115 no setClientID is sent; the ID becomes a printed line after the
            // payments and before the footer.
            if (level == 115)
                pendingIdLine = "ID: " + receipt.getCustomerId();
            else
                put([w = wrapper, id = receipt.getCustomerId(), idType] { w->setClientID(id, idType < 4 ? idType + 1 : 0); });
        }
        if (!receipt.getEmail().empty())
            put([w = wrapper, email = receipt.getEmail()] { w->setEmail(email); });

        const EKasa::ItemList& items = receipt.getItems();
        if (type == EKasa::ReceiptType::invoicePayment || type == EKasa::ReceiptType::paragonInvoicePayment) {
            double priced = 0;
            // Entries with a text are print lines and add nothing. An amount of 50 with one item
            // priced 10 leaves an invoice amount of 40.
            for (const auto& [item, line] : items)
                priced += line.empty() ? item.getPrice().value : 0.0;
            const double invoiceAmount = receipt.getAmount() - priced;
            receipt.setAmount(invoiceAmount);
            put([w = wrapper, number = receipt.getInvoiceNumber()] { w->setInvoiceNumber(number); });
            if (receipt.invoiceReversal)
                put([w = wrapper, invoiceAmount, openingAmount] {
                    w->itemReturn("Storno FA", FormattedAmount(invoiceAmount), 'C', FormattedAmount(1.0),
                                  FormattedAmount(openingAmount), "", "");
                });
            else
                put([w = wrapper, invoiceAmount, openingAmount] {
                    w->itemSale("Úhrada FA", FormattedAmount(invoiceAmount), 'C', FormattedAmount(1.0),
                                FormattedAmount(openingAmount), "");
                });
        }

        // Vouchers go after all other entries, in their own order. The pointers lead into the
        // receipt's item list, which must not change until the second loop is done.
        std::vector<const EKasa::ReceiptItem*> deferred;
        for (const auto& [item, text] : items) {
            if (!text.empty())
                line(text, true);
            else if (item.type == EKasa::ItemType::voucher)
                deferred.push_back(&item);
            else
                processItem(item, vatPayer);
        }
        for (const EKasa::ReceiptItem* item : deferred)
            processItem(*item, vatPayer);

        // Withdrawals and deposits send tag 1 as slot 16; other tags are their own slot.
        const auto slotOf = [](uint8_t tag) { return tag == 1 ? 16 : static_cast<int>(tag); };
        const auto pay = [this](int slot, double total, double paid) {
            put([w = wrapper, slot, total, paid] { w->payment(slot, total, paid, 0); });
        };
        if (type == EKasa::ReceiptType::withdrawal) {
            for (const auto& [tag, amount] : receipt.tenderSums)
                put([w = wrapper, slot = slotOf(tag), amount] { w->withdrawal(slot, amount); });
        } else if (type == EKasa::ReceiptType::deposit) {
            for (const auto& [tag, amount] : receipt.tenderSums)
                put([w = wrapper, slot = slotOf(tag), amount] { w->deposit(slot, amount); });
        } else if (!deferred.empty() && receipt.getAmount() == 0.0) {
            // Vouchers alone paid the receipt: no payment at all.
        } else if (level < 121) {
            // Below level 121 a single payment with zero amounts replaces the separate tenders.
            pay(1, 0.0, 0.0);
        } else if (!receipt.tenderSums.empty()) {
            // Tag 1 is held back so that its payment comes last. Its amount only shows that it
            // occurred, since the request goes to slot 16 with zeros: tags 1 and 3 give slot 3
            // with its amount, then slot 16.
            double cash = kNoCash;
            for (const auto& [tag, amount] : receipt.tenderSums) {
                if (tag == 1)
                    cash = amount;
                else
                    pay(tag, amount, amount);
            }
            if (cash != kNoCash)
                pay(16, 0.0, 0.0);
        }

        printTenderBreakdown(receipt, level < 121);
        if (!pendingIdLine.empty())
            line(pendingIdLine, false);
        if (!footer.empty())
            printText(footer);
        put([w = wrapper] { w->paragonEnd(); }, ReceiptFrame::Kind::closing);
    } catch (...) {
        // The list dies with this call. A pointer left behind would make the next put write into a
        // destroyed vector.
        collecting_ = nullptr;
        throw;
    }
    collecting_ = nullptr;
    return collected;
}

void InputProcessor::process(EKasa::Receipt& receipt, const std::string& header, const std::string& footer)
{
    auto guard = wrapper->lock();
    for (ReceiptFrame& frame : frames(receipt, header, footer)) {
        // Only the opening may be repeated here. A failure of a later frame leaves the loop, and
        // the remaining frames are not sent.
        if (frame.kind == ReceiptFrame::Kind::opening)
            sendOpening(frame.send);
        else
            frame.send();
    }
}

void InputProcessor::put(std::function<void()> send, ReceiptFrame::Kind kind)
{
    if (collecting_)
        collecting_->push_back({kind, std::move(send)});
    else
        send();
}

void InputProcessor::line(const std::string& text, bool nonFiscal)
{
    // Text and width are copied now, so a later change of lineWidth does not affect lines already
    // collected.
    put([w = wrapper, text, width = lineWidth, nonFiscal] { w->printBC(text, width, nonFiscal); });
}

void InputProcessor::beginReceipt(const EKasa::Receipt& receipt)
{
    const auto [saleType, commType] = openingTypes(receipt.getType());
    // Capturing by reference is enough, as the request is sent before this call returns and never
    // becomes a frame.
    sendOpening([&] { wrapper->paragonBegin(saleType, commType); });
    if (receipt.isParagon())
        wrapper->printIssuedParagon(static_cast<unsigned>(receipt.getParagonNumber()),
                                    parseIsoDateTime(receipt.getParagonDate()));
}

void InputProcessor::sendOpening(const std::function<void()>& open)
{
    try {
        open();
    } catch (const InvalidStateError& error) {
        // When destroyParagon returns false, the original error goes on to the caller. After a
        // cancel the opening is sent once more, and a failure of that second try is not caught
        // here.
        if (!wrapper->destroyParagon(error))
            throw;
        const int64_t last = wrapper->lastReceiptNumber();
        wrapper->logCancelAtOpening(last, last);
        open();
    }
}

void InputProcessor::printText(const std::string& text)
{
    // Empty lines in the middle are printed, but a final '\n' adds none: "a\n\nb\n" gives "a", ""
    // and "b".
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            line(text.substr(start), false);
            break;
        }
        line(text.substr(start, end - start), false);
        start = end + 1;
    }
}

void InputProcessor::processItem(const EKasa::ReceiptItem& item, bool vatPayer)
{
    const std::string name = prepareItemName(item.getName());
    const FormattedAmount price = item.getPrice();
    const FormattedAmount quantity = item.quantity;
    const FormattedAmount unitPrice = item.getUnitPrice();
    const char vat = vatLetter(item.type, item.getVatRateIndex(), vatPayer);

    using namespace EKasa::ItemType;
    // A local copy of the pointer lets the closures below do without this; the [=] captures also
    // copy the string behind the reference unit.
    Wrapper* const w = wrapper;
    const std::string& unit = item.unit;
    switch (item.type) {
        case returnablePackaging:
            put([=] { w->itemNegative(name, price, vat, quantity, unitPrice, unit); });
            break;
        case returnedGoods:
            put([=, reference = item.getReferenceReceiptId()] {
                w->itemReturn(name, price, vat, quantity, unitPrice, reference, unit);
            });
            break;
        case corrected:
            put([=, reference = item.getReferenceReceiptId()] {
                // Quantity and price stand in the opposite order from the sale and return calls.
                w->itemFix(name, quantity, vat, price, unitPrice, reference, unit);
            });
            break;
        case discount:
            put([=] {
                // A captured value is const inside the closure, so the call gets a modifiable
                // copy, made afresh at every send.
                std::string description = name;
                w->subTotalDiscount(description, price, vat);
            });
            break;
        case advanceDeduction:
            put([=, amount = quantity.value, value = price.value] { w->deductDownPayment(name, amount, vat, value); });
            break;
        case voucher:
            put([=, number = item.voucherNumber, amount = quantity.value, value = price.value] {
                w->redeemVoucher(number, amount, vat, value);
            });
            break;
        // Sends no item request, but a seller ID set on the item still follows below.
        case uncoded8:
            break;
        default:
            put([=] { w->itemSale(name, price, vat, quantity, unitPrice, unit); });
            // The announcement is a frame of its own right after the sale, for type positive alone
            // and not for other types that reach this default.
            if (item.type == positive && item.getSequence() == "3NNP")
                put([w, width = lineWidth] { w->printAnnouncementNF("Prenesenie daňovej povinnosti", width); });
            break;
    }
    // Follows the item's own request. Type 0 sends nothing, type 1 sends '0' and every other type
    // '1'.
    if (item.sellerIdType != 0)
        put([w, id = item.sellerId, kind = item.sellerIdType == 1 ? '0' : '1'] { w->setSellerId(id, kind); });
}

void InputProcessor::setLocation(const EKasa::Location& location)
{
    auto guard = wrapper->lock();
    if (!wrapper->isOpen())
        wrapper->openFM();
    // The casts are unchecked, so kind() must agree with the object's real class. An unknown kind
    // sends no location, though the module may have been opened by then.
    switch (location.kind()) {
        case 0: {
            const auto& gps = static_cast<const EKasa::Gps&>(location);
            wrapper->setLocationGps(gps.getAxisX(), gps.getAxisY());
            break;
        }
        case 1: {
            const auto& address = static_cast<const EKasa::Address&>(location);
            wrapper->setLocationAddress(address.getMunicipality(), address.getStreetName(),
                                        address.getPropertyRegistrationNumber(), address.getBuildingNumber(),
                                        address.getPostalCode());
            break;
        }
        case 2:
            wrapper->setLocationOther(static_cast<const EKasa::Other&>(location).getText());
            break;
        default:
            break;
    }
}

}  // namespace Qorv
