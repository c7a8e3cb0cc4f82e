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
    std::string prepared = withModuleCharacters(name).substr(0, 40);
    for (char& c : prepared) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || c == '"' || byte == 0xA7 || c == '>')
            c = ' ';
    }
    return prepared;
}

void InputProcessor::process(EKasa::Receipt& receipt, const std::string& header, const std::string& footer)
{
    auto guard = wrapper->lock();
    std::string pendingIdLine;
    if (!wrapper->isOpen())
        wrapper->openFM();
    const int type = receipt.getType();
    const bool vatPayer = wrapper->isVatPayer();
    const double openingAmount = receipt.getAmount();
    const int level = stoiText(wrapper->getFirmwareLevel());

    // A close sends nothing after the request under way: not the opening, nor a frame after it (a
    // receipt left open is settled by the next start).
    const Wrapper::CloseEndsRequests closeEnds(*wrapper);
    ReceiptUnderWay own;
    Wrapper::ReceiptScope scope(*wrapper, underWay ? *underWay : own);
    if (beforeFirstFrame)
        beforeFirstFrame(scope.lastNumber());
    receiptNumber_ = [&scope](bool again) { return again ? scope.readNumberAgain() : scope.lastNumber(); };
    try {
        beginReceipt(receipt);
    } catch (...) {
        receiptNumber_ = nullptr;
        throw;
    }
    receiptNumber_ = nullptr;
    if (!header.empty())
        printText(header);

    const int idType = receipt.getCustomerIdType();
    if (idType != 4) {
        if (level == 115)
            pendingIdLine = "ID: " + receipt.getCustomerId();
        else
            wrapper->setClientID(receipt.getCustomerId(), idType < 4 ? idType + 1 : 0);
    }
    if (!receipt.getEmail().empty())
        wrapper->setEmail(receipt.getEmail());

    const EKasa::ItemList& items = receipt.getItems();
    if (type == EKasa::ReceiptType::invoicePayment || type == EKasa::ReceiptType::paragonInvoicePayment) {
        double priced = 0;
        for (const auto& [item, line] : items)
            priced += line.empty() ? item.getPrice().value : 0.0;
        const double invoiceAmount = receipt.getAmount() - priced;
        receipt.setAmount(invoiceAmount);
        wrapper->setInvoiceNumber(receipt.getInvoiceNumber());
        if (receipt.invoiceReversal)
            wrapper->itemReturn("Storno FA", FormattedAmount(invoiceAmount), 'C', FormattedAmount(1.0),
                                FormattedAmount(openingAmount), "", "");
        else
            wrapper->itemSale("Úhrada FA", FormattedAmount(invoiceAmount), 'C', FormattedAmount(1.0),
                              FormattedAmount(openingAmount), "");
    }

    std::vector<const EKasa::ReceiptItem*> deferred;
    for (const auto& [item, line] : items) {
        if (!line.empty())
            wrapper->printBC(line, lineWidth, true);
        else if (item.type == EKasa::ItemType::voucher)
            deferred.push_back(&item);
        else
            processItem(item, vatPayer);
    }
    for (const EKasa::ReceiptItem* item : deferred)
        processItem(*item, vatPayer);

    const auto slotOf = [](uint8_t tag) { return tag == 1 ? 16 : static_cast<int>(tag); };
    if (type == EKasa::ReceiptType::withdrawal) {
        for (const auto& [tag, amount] : receipt.tenderSums)
            wrapper->withdrawal(slotOf(tag), amount);
    } else if (type == EKasa::ReceiptType::deposit) {
        for (const auto& [tag, amount] : receipt.tenderSums)
            wrapper->deposit(slotOf(tag), amount);
    } else if (!deferred.empty() && receipt.getAmount() == 0.0) {
        // Vouchers alone paid the receipt: no payment at all.
    } else if (level < 121) {
        wrapper->payment(1, 0.0, 0.0, 0);
    } else if (!receipt.tenderSums.empty()) {
        double cash = kNoCash;
        for (const auto& [tag, amount] : receipt.tenderSums) {
            if (tag == 1)
                cash = amount;
            else
                wrapper->payment(tag, amount, amount, 0);
        }
        if (cash != kNoCash)
            wrapper->payment(16, 0.0, 0.0, 0);
    }

    printTenderBreakdown(receipt, level < 121);
    if (!pendingIdLine.empty())
        wrapper->printBC(pendingIdLine, lineWidth, false);
    if (!footer.empty())
        printText(footer);
    if (beforeClosing)
        beforeClosing();
    wrapper->paragonEnd();
}

void InputProcessor::beginReceipt(const EKasa::Receipt& receipt)
{
    const auto [saleType, commType] = openingTypes(receipt.getType());
    try {
        wrapper->paragonBegin(saleType, commType);
    } catch (const InvalidStateError& error) {
        const int64_t before = receiptNumber_ ? receiptNumber_(false) : -1;
        if (!wrapper->destroyParagon(error))
            throw;
        if (receiptNumber_) {
            // A module that numbers its cancels gave the cancelled receipt a number: this receipt is
            // recorded anew after it, before its opening goes again.
            const int64_t after = receiptNumber_(true);
            wrapper->logCancelAtOpening(before, after);
            if (beforeFirstFrame)
                beforeFirstFrame(after);
        } else {
            const int64_t last = wrapper->lastReceiptNumber();
            wrapper->logCancelAtOpening(last, last);
        }
        wrapper->paragonBegin(saleType, commType);
    }
    if (receipt.isParagon())
        wrapper->printIssuedParagon(static_cast<unsigned>(receipt.getParagonNumber()),
                                    parseIsoDateTime(receipt.getParagonDate()));
}

void InputProcessor::printText(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            wrapper->printBC(text.substr(start), lineWidth, false);
            break;
        }
        wrapper->printBC(text.substr(start, end - start), lineWidth, false);
        start = end + 1;
    }
}

void InputProcessor::processItem(const EKasa::ReceiptItem& item, bool vatPayer)
{
    const std::string name = prepareItemName(item.getName());
    const FormattedAmount price = item.getPrice();
    const FormattedAmount& quantity = item.quantity;
    const FormattedAmount& unitPrice = item.getUnitPrice();
    const char vat = vatLetter(item.type, item.getVatRateIndex(), vatPayer);

    using namespace EKasa::ItemType;
    switch (item.type) {
        case returnablePackaging:
            wrapper->itemNegative(name, price, vat, quantity, unitPrice, item.unit);
            break;
        case returnedGoods:
            wrapper->itemReturn(name, price, vat, quantity, unitPrice, item.getReferenceReceiptId(), item.unit);
            break;
        case corrected:
            wrapper->itemFix(name, quantity, vat, price, unitPrice, item.getReferenceReceiptId(), item.unit);
            break;
        case discount: {
            std::string description = name;
            wrapper->subTotalDiscount(description, price, vat);
            break;
        }
        case advanceDeduction:
            wrapper->deductDownPayment(name, quantity.value, vat, price.value);
            break;
        case voucher:
            wrapper->redeemVoucher(item.voucherNumber, quantity.value, vat, price.value);
            break;
        case uncoded8:
            break;
        default:
            wrapper->itemSale(name, price, vat, quantity, unitPrice, item.unit);
            if (item.type == positive && item.getSequence() == "3NNP")
                wrapper->printAnnouncementNF("Prenesenie daňovej povinnosti", lineWidth);
            break;
    }
    if (item.sellerIdType != 0)
        wrapper->setSellerId(item.sellerId, item.sellerIdType == 1 ? '0' : '1');
}

void InputProcessor::setLocation(const EKasa::Location& location)
{
    auto guard = wrapper->lock();
    if (!wrapper->isOpen())
        wrapper->openFM();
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
