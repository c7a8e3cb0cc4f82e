// One method per device request of the adapter.

#include <iomanip>
#include <sstream>

#include "adapter/EmailPictures.h"
#include "adapter/ResultObject.h"
#include "adapter/Wrapper.h"
#include "platform/Files.h"
#include "skarn/skarn.h"
#include "skarn/skarn_commands.h"

namespace Qorv {

namespace {

const char kCancelText[] = "Ukoncenie blocku";

std::string withoutMinus(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '-')
            out += c;
    return out;
}

// The five amount texts of an item line: written with single blanks and read back as words.
std::array<std::string, 5> itemTexts(const FormattedAmount& first, char vat, const FormattedAmount& second,
                                     const FormattedAmount& unitPrice, const std::string& unit)
{
    std::ostringstream line;
    line << withoutMinus(first.text) << ' ' << vat << ' ' << withoutMinus(second.text) << ' '
         << withoutMinus(unitPrice.text) << ' ' << unit.substr(0, 3);
    std::istringstream words(line.str());
    std::array<std::string, 5> texts;
    for (std::string& text : texts)
        words >> text;
    return texts;
}

double magnitude(double value)
{
    return value < 0 ? -value : value;
}

}  // namespace

std::string cleanLine(const std::string& text, int width)
{
    std::string line;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20)
            line += c;
    std::size_t tildes = 0;
    for (char c : line)
        if (c == '~')
            ++tildes;
    const long long limit = static_cast<long long>(width) + 3 * static_cast<long long>(tildes);
    if (limit < 0)
        return std::string();
    if (line.size() > static_cast<std::size_t>(limit))
        line.resize(static_cast<std::size_t>(limit));
    return line;
}

void Wrapper::setSMTP()
{
    const std::string folder = getEmailFolder() + "/";
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, const char*, short, const char*> request("setSMTP", &::setSMTP, config->devNum, "1",
                                                                          "", static_cast<short>(0), folder.c_str());
    exec(request);
}

void Wrapper::printAnnouncement(const std::string& text, int width)
{
    const std::string line = cleanLine(text, width);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int16_t&, const char*> request("printAnnouncemet", &::printAnnouncement, config->devNum,
                                                    config->rowNum, line.c_str());
    exec(request);
}

void Wrapper::printAnnouncementNF(const std::string& text, int width)
{
    const std::string line = cleanLine(text, width - 1);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int16_t&, const char*> request("printAnnouncemetNF", &::printAnnouncementNF, config->devNum,
                                                    config->rowNum, line.c_str());
    exec(request);
}

std::string Wrapper::getLastParagon()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ResultObjectPtr result = makeResultObject();
    Action<int16_t&, SkarnResultObject*> request("getLastParagon", &::getLastParagonResultObject, config->devNum,
                                                 result.get());
    exec(request);
    return resultText(result.get());
}

void Wrapper::printReport()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, char, int> request("printReport", &::printReport, config->devNum, 'Z', 1);
    exec(request);
}

void Wrapper::printReportIntermediate()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, char, int> request("printReport", &::printReport, config->devNum, 'X', 1);
    exec(request);
}

void Wrapper::printIntervalFPCDaily()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, char, int> request("printIntervalFPC", &::printReport, config->devNum, 'Z', 5);
    exec(request);
}

void Wrapper::printIntervalFPD(const std::string& dateFrom, const std::string& dateTo)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int, const char*, const char*> request("printIntervalFPD", &::printIntervalFPD, config->devNum,
                                                            1, dateFrom.c_str(), dateTo.c_str());
    exec(request);
}

void Wrapper::printIntervalFPC(int numberFrom, int numberTo)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int, int, int> request("printIntervalFPC", &::printIntervalFPC, config->devNum, 1, numberFrom,
                                            numberTo);
    exec(request);
}

void Wrapper::repeatParagon()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&> request("repeatParagon", &::repeatParagon, config->devNum);
    exec(request);
}

void Wrapper::printJournalStructU(const std::string& receiptSn)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("printJournalStructU", &::printJournalStructU, config->devNum,
                                          receiptSn.c_str());
    exec(request);
}

std::string Wrapper::getParagonIDs(std::string& input)
{
    if (input.size() >= 12)
        input.resize(11);
    constexpr int kBufferSize = 192;
    char buffer[kBufferSize] = {};
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        Action<int16_t&, char, const char*, char*, int> request("getParagonIDs", &::getParagonIDs, config->devNum, '4',
                                                                input.c_str(), buffer, kBufferSize);
        exec(request);
    }
    std::size_t length = kBufferSize;
    while (length > 0 && buffer[length - 1] == '\0')
        --length;
    if (length == 0)
        return std::string();
    const std::vector<std::string> fields = split(std::string(buffer, length), ';');
    const std::string& last = fields.back();
    if (last == "null" || last == "nu")
        return "OFFLINE";
    return last;
}

std::string Wrapper::getJournalStructU(const std::string& receiptSn)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    ResultObjectPtr result = makeResultObject();
    Action<int16_t&, const char*, SkarnResultObject*> request("getJournalStructU", &::getJournalStructU_ResultObject,
                                                              config->devNum, receiptSn.c_str(), result.get());
    exec(request);
    return resultText(result.get());
}

void Wrapper::depositRequest(int slot, double amount, int operationType)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string name = paymentName(slot - 1);
    Action<int16_t&, int16_t&, const char*, int, double, int> request(
        "deposit", &::depositeInDrawer, config->devNum, config->rowNum, name.c_str(), operationType,
        magnitude(amount), slot);
    exec(request);
}

void Wrapper::deposit(int slot, double amount)
{
    depositRequest(slot, amount, 0);
}

void Wrapper::withdrawal(int slot, double amount)
{
    depositRequest(slot, amount, 1);
}

void Wrapper::setAuth(const std::string& filePath, const std::string& password)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, Secret, const char*> request("setAuth", &::setAutKey, config->devNum, Secret{password.c_str()},
                                                  filePath.c_str());
    exec(request);
}

void Wrapper::setIdent(const std::string& filePath)
{
    std::string content;
    platform::readFile(filePath, content);
    const std::size_t start = content.find('<');
    if (start != std::string::npos && start > 0)
        platform::writeFileAtomic(filePath, std::string_view(content).substr(start));
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("setIdent", &::setSubjectIDData, config->devNum, filePath.c_str());
    exec(request);
}

void Wrapper::setEmail(const std::string& address)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("setEmail", &::setEmail, config->devNum, address.c_str());
    exec(request);
}

void Wrapper::paragonBegin(int saleType, int commType)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int32_t&, int32_t&, int32_t&, int32_t&> parameters(
        "setBCparm", &::setBCparm, config->devNum, config->barcodeParams[0], config->barcodeParams[1],
        config->barcodeParams[2], config->barcodeParams[3]);
    exec(parameters);
    Action<int16_t&, int16_t&, int, int, int, int, int16_t&> begin("paragonBegin", &::paragonBegin, config->devNum,
                                                                   config->rowNum, saleType, commType, 0, 0,
                                                                   config->graphicHeader);
    exec(begin);
}

void Wrapper::itemRequest(const char* name, const std::string& commodity, const FormattedAmount& total, char vat,
                          const FormattedAmount& amount, const FormattedAmount& unitPrice, const std::string& unit,
                          const std::string* receiptNumber, int kind)
{
    const std::array<std::string, 5> texts = itemTexts(total, vat, amount, unitPrice, unit);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (receiptNumber) {
        auto target = kind == 0x28 ? &::itemReturn_str : &::itemVoid_str;
        Action<int16_t&, int16_t&, const char*, const char*, const char*, const char*, const char*, const char*,
               const char*>
            request(name, target, config->devNum, config->rowNum, commodity.c_str(), texts[0].c_str(),
                    texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str(), receiptNumber->c_str());
        exec(request);
        return;
    }
    auto target = kind == 0x2D ? &::itemNegative_str : &::itemSale_str;
    Action<int16_t&, int16_t&, const char*, const char*, const char*, const char*, const char*, const char*> request(
        name, target, config->devNum, config->rowNum, commodity.c_str(), texts[0].c_str(), texts[1].c_str(),
        texts[2].c_str(), texts[3].c_str(), texts[4].c_str());
    exec(request);
}

void Wrapper::itemSale(const std::string& name, const FormattedAmount& total, char vat, const FormattedAmount& amount,
                       const FormattedAmount& unitPrice, const std::string& unit)
{
    itemRequest("itemSale", name, total, vat, amount, unitPrice, unit, nullptr, 0x24);
}

void Wrapper::itemReturn(const std::string& name, const FormattedAmount& total, char vat,
                         const FormattedAmount& amount, const FormattedAmount& unitPrice,
                         const std::string& receiptNumber, const std::string& unit)
{
    itemRequest("itemReturn", name, total, vat, amount, unitPrice, unit, &receiptNumber, 0x28);
}

void Wrapper::itemNegative(const std::string& name, const FormattedAmount& total, char vat,
                           const FormattedAmount& amount, const FormattedAmount& unitPrice, const std::string& unit)
{
    itemRequest("itemNegative", name, total, vat, amount, unitPrice, unit, nullptr, 0x2D);
}

void Wrapper::itemFix(const std::string& name, const FormattedAmount& amount, char vat, const FormattedAmount& total,
                      const FormattedAmount& unitPrice, const std::string& receiptNumber, const std::string& unit)
{
    itemRequest("itemFix", name, amount, vat, total, unitPrice, unit, &receiptNumber, 0x25);
}

void Wrapper::subTotalDiscount(std::string& description, const FormattedAmount& value, char vat)
{
    if (description.size() >= 18)
        description.resize(17);
    std::ostringstream line;
    line << withoutMinus(value.text) << ' ' << vat;
    std::istringstream words(line.str());
    std::string valueText;
    std::string vatText;
    words >> valueText >> vatText;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int16_t&, const char*, int, const char*, const char*> request(
        "subTotalDiscount", &::subTotalDiscount_str, config->devNum, config->rowNum, description.c_str(), 0,
        valueText.c_str(), vatText.c_str());
    exec(request);
}

void Wrapper::redeemVoucher(const std::string& voucherNumber, double amount, char vat, double price)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, double, char, double, const char*> request(
        "redeemVoucher", &::redeemVoucher, config->devNum, "Poukaz", magnitude(amount), vat, magnitude(price),
        voucherNumber.c_str());
    exec(request);
}

void Wrapper::deductDownPayment(const std::string& title, double amount, char vat, double price)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, double, char, double> request("deductDownPayment", &::deductDownPayment,
                                                                config->devNum, title.c_str(), magnitude(amount), vat,
                                                                magnitude(price));
    exec(request);
}

void Wrapper::payment(int slot, double total, double paid, int row)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string name = paymentName(slot - 1);
    Action<int16_t&, int, int, double, double, int, const char*> request(
        "payment", &::payment, config->devNum, row, slot, magnitude(total), magnitude(paid), 0, name.c_str());
    exec(request);
}

void Wrapper::printBC(const std::string& text, int width, bool nonFiscal)
{
    const std::size_t p = text.find("^b");
    const std::size_t q = text.find("^k");
    // A barcode only when both markers are there and the code type and the code lie between them.
    if (p != std::string::npos && q != std::string::npos && p + 2 < text.size() && q >= p + 3) {
        const int codeType = text[p + 2] - '0';
        const std::string code = text.substr(p + 3, q - p - 3);
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        Action<int16_t&, int, const char*> request("printBC", &::printBC, config->devNum, codeType, code.c_str());
        exec(request);
        return;
    }
    if (nonFiscal) {
        printAnnouncementNF(text, width);
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const int state = getVarWrapper().get<int>("F11", 5);
    if (state == 4 || state == 10 || state == 34)
        printAnnouncement(text, width);
    else
        printAnnouncementNF(text, width);
}

void Wrapper::paragonEnd()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int16_t&, int> request("paragonEnd", &::paragonEnd, config->devNum, config->rowNum, 0);
    exec(request);
}

void Wrapper::cancelParagon()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, int16_t&, const char*> request("destroyParagon", &::destroyParagon, config->devNum,
                                                    config->rowNum, kCancelText);
    exec(request);
}

void Wrapper::setPrinterType(int type)
{
    int code = 9;
    int format = 2;
    switch (type) {
        case 2: code = 0; break;
        case 3: code = 33; break;
        case 4: code = 44; break;
        case 5: case 6: case 9: code = 45; break;
        case 7: case 8: code = 9; break;
        case 10: code = 41; format = 4; break;
        default: break;
    }
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string password = config->cfgPass;
    Action<int16_t&, Secret, int, int> request("setPrinterType", &::setPrinterType, config->devNum,
                                               Secret{password.c_str()}, code, format);
    exec(request);
    config->printerType = type;
}

void Wrapper::setPCHDU(const std::string& port, uint32_t baud)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    config->port = port;
    config->baud = baud;
    const std::string title = port + ":" + std::to_string(baud);
    Action<int16_t&, char, const char*> request("setPCHDU", &::setPCHDU, config->devNum, '0', title.c_str());
    exec(request);
}

void Wrapper::setClientID(const std::string& number, int type)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, int> request("setClientID", &::setClientID, config->devNum, number.c_str(), type);
    exec(request);
}

void Wrapper::setSellerId(const std::string& id, char type)
{
    const std::string cut = id.substr(0, 12);
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, char> request("setSellerId", &::setSellerID, config->devNum, cut.c_str(), type);
    exec(request);
}

void Wrapper::setV48(bool flag)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string password = config->cfgPass;
    Action<int16_t&, Secret, bool> request("setV48", &::setV48, config->devNum, Secret{password.c_str()}, flag);
    exec(request);
}

void Wrapper::opravaDokladu(const std::string& errCode)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("opravaDokladu", &::opravaDokladu, config->devNum, errCode.c_str());
    exec(request);
}

void Wrapper::setInvoiceNumber(const std::string& number)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("setInvoiceNumber", &::setInvoiceNumber, config->devNum, number.c_str());
    exec(request);
}

void Wrapper::setLocationGps(double x, double y)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, double, double> request("setLocationGps", &::setLocationGPS, config->devNum, x, y);
    exec(request);
}

void Wrapper::setLocationAddress(const std::string& municipality, const std::string& street,
                                 const std::string& number, const std::string& subNumber, const std::string& zip)
{
    const std::string numberText = number.empty() ? "1" : number;
    const std::string subNumberText = subNumber.empty() ? "1" : subNumber;
    const std::string zipText = zip.empty() ? "1" : zip;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*, const char*, const char*, const char*, const char*> request(
        "setLocationAddress", &::setLocationAddress, config->devNum, municipality.c_str(), street.c_str(),
        numberText.c_str(), subNumberText.c_str(), zipText.c_str());
    exec(request);
}

void Wrapper::setLocationOther(const std::string& text)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("setLocationOther", &::setLocationOther, config->devNum, text.c_str());
    exec(request);
}

void Wrapper::setEscSeq(const std::string& sequence)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, const char*> request("setEscSeq", &::setEscapeSequence, config->devNum, sequence.c_str());
    exec(request);
}

void Wrapper::printIssuedParagon(unsigned number, const std::tm& time)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::setfill('0') << std::setw(2) << time.tm_mday << std::setw(2) << time.tm_mon + 1 << std::setw(4)
         << time.tm_year + 1900 << std::setw(2) << time.tm_hour << std::setw(2) << time.tm_min << std::setw(2)
         << time.tm_sec;
    const std::string stamp = text.str();
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&, unsigned, const char*> request("printIssuedParagon", &::printIssuedParagon, config->devNum,
                                                    number, stamp.c_str());
    exec(request);
}

void Wrapper::printUnsentSFPacket()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&> request("printUnsentSFPacket", &::printUnsentSFSpackets, config->devNum);
    exec(request);
}

void Wrapper::sendUnsentSFPacket()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    Action<int16_t&> request("sendUnsentSFPacket", &::sendUnsentSFSpacket, config->devNum);
    exec(request);
}

void Wrapper::setParameter(bool hasIcDph)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string password = config->cfgPass;
    Action<int16_t&, Secret, int, int> request("setParameter", &::setParameter, config->devNum,
                                               Secret{password.c_str()}, 0, hasIcDph ? 0 : 1);
    exec(request);
}

}  // namespace Qorv
