// One method per device request of the adapter.

#include <algorithm>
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

// Drops each '-' wherever it stands, so "-12.50" becomes "12.50". The sign of an item or discount
// is not sent in its amounts; the request chosen carries the direction.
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
    // The look-alikes go in before the cut to 3 bytes, because one character can grow: a unit of
    // one euro sign becomes "EUR" and still fits, while cutting first could let a longer text
    // through.
    line << withoutMinus(first.text) << ' ' << vat << ' ' << withoutMinus(second.text) << ' '
         << withoutMinus(unitPrice.text) << ' ' << withModuleCharacters(unit).substr(0, 3);
    // Reading by words strips blanks around the texts, but it also sets a precondition: the three
    // amounts must be non-empty and free of inner blanks, or the texts after them move to the
    // wrong places. An empty unit does no harm to the others; the last read fails and texts[4]
    // stays empty.
    std::istringstream words(line.str());
    std::array<std::string, 5> texts;
    for (std::string& text : texts)
        words >> text;
    return texts;
}

// Requests that take numbers get their amounts without a sign, as withoutMinus does for those that
// take texts: -5.0 and 5.0 are sent alike.
double magnitude(double value)
{
    return value < 0 ? -value : value;
}

}  // namespace

// Works byte by byte on single-byte text, so UTF-8 input would have its lead and continuation
// bytes treated as separate characters. The result can be longer than the input, which is why
// cleanLine and itemTexts cut after this call and not before it.
std::string withModuleCharacters(std::string_view text)
{
    // The 24 characters of Windows-1250 that code page 852 lacks; passed on, the module would
    // print and register the code page 852 letter of the same byte.
    static constexpr std::pair<unsigned char, std::string_view> kLookAlikes[] = {
        {0x80, "EUR"}, {0x82, ","},  {0x84, "\""},  {0x85, "..."}, {0x86, "+"},   {0x87, "+"},
        {0x89, "o/oo"}, {0x8B, "<"}, {0x91, "'"},   {0x92, "'"},   {0x93, "\""},  {0x94, "\""},
        {0x95, "*"},   {0x96, "-"},  {0x97, "-"},   {0x99, "TM"},  {0x9B, ">"},   {0xA6, "|"},
        {0xA9, "(C)"}, {0xAE, "(R)"}, {0xB1, "+/-"}, {0xB5, "u"},  {0xB6, "P"},   {0xB7, "."},
    };
    std::string out;
    // A first size and no limit: the text grows past it when a look-alike has several characters.
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, byte 0x80 reads as -128 and would not equal the table's 128; the
        // cast makes the comparison hold for the upper half of the code page.
        const auto byte = static_cast<unsigned char>(c);
        const auto* found = std::find_if(std::begin(kLookAlikes), std::end(kLookAlikes),
                                         [byte](const auto& entry) { return entry.first == byte; });
        // A byte without an entry passes unchanged, accented letters and control bytes included;
        // cleanLine removes the latter afterwards.
        if (found == std::end(kLookAlikes))
            out += c;
        else
            out += found->second;
    }
    return out;
}

std::string cleanLine(const std::string& text, int width)
{
    std::string line;
    // The comparison is made unsigned so that letters from 0x80 up, negative in a signed char, are
    // not taken for control bytes. Tabs and line ends are dropped and not replaced by a blank, so
    // "a\nb" becomes "ab".
    for (char c : withModuleCharacters(text))
        if (static_cast<unsigned char>(c) >= 0x20)
            line += c;
    // Counted over the whole cleaned line before the cut, so a '~' beyond the width raises the
    // limit too.
    std::size_t tildes = 0;
    for (char c : line)
        if (c == '~')
            ++tildes;
    // With width 40 and two '~' the limit is 40 + 3 * 2 = 46 bytes. The sum is signed because the
    // width may be negative: printAnnouncementNF passes width - 1, which is -1 for a width of 0.
    const long long limit = static_cast<long long>(width) + 3 * static_cast<long long>(tildes);
    // Must come before the cast below: a negative limit turned into size_t would be huge, and the
    // line would pass uncut.
    if (limit < 0)
        return std::string();
    if (line.size() > static_cast<std::size_t>(limit))
        line.resize(static_cast<std::size_t>(limit));
    return line;
}

// The leading :: here and in the other methods picks the library's function; without it the name
// would find the Wrapper method of the same name.
void Wrapper::setSMTP()
{
    // Kept in a local because the request receives just a pointer to the text, which has to stay
    // valid until send returns. The named strings in the methods below serve the same purpose.
    const std::string folder = getEmailFolder() + "/";
    send<int16_t&, const char*, const char*, short, const char*>("setSMTP", &::setSMTP, config->devNum, "1", "",
                                                                 static_cast<short>(0), folder.c_str());
}

// config->rowNum is handed over by reference, so the library can change the adapter's own row
// number while the request runs.
void Wrapper::printAnnouncement(const std::string& text, int width)
{
    const std::string line = cleanLine(text, width);
    send<int16_t&, int16_t&, const char*>("printAnnouncemet", &::printAnnouncement, config->devNum, config->rowNum,
                                          line.c_str());
}

void Wrapper::printAnnouncementNF(const std::string& text, int width)
{
    // A non-fiscal line gets one character less than the fiscal one: width 40 leaves 39, plus 3
    // for each '~'.
    const std::string line = cleanLine(text, width - 1);
    send<int16_t&, int16_t&, const char*>("printAnnouncemetNF", &::printAnnouncementNF, config->devNum, config->rowNum,
                                          line.c_str());
}

std::string Wrapper::getLastParagon()
{
    return query<int16_t&>("getLastParagon", &::getLastParagonResultObject, config->devNum);
}

void Wrapper::printReport()
{
    send<int16_t&, char, int>("printReport", &::printReport, config->devNum, 'Z', 1);
}

// Shares its request name with printReport; in a described request the argument 'X' against 'Z'
// tells the two apart.
void Wrapper::printReportIntermediate()
{
    send<int16_t&, char, int>("printReport", &::printReport, config->devNum, 'X', 1);
}

void Wrapper::printIntervalFPCDaily()
{
    // Runs the library's printReport with 5 as its last argument, although the request is named
    // like the one of printIntervalFPC. Whoever searches a log by that name finds both and must go
    // by the arguments.
    send<int16_t&, char, int>("printIntervalFPC", &::printReport, config->devNum, 'Z', 5);
}

void Wrapper::printIntervalFPD(const std::string& dateFrom, const std::string& dateTo)
{
    send<int16_t&, int, const char*, const char*>("printIntervalFPD", &::printIntervalFPD, config->devNum, 1,
                                                  dateFrom.c_str(), dateTo.c_str());
}

void Wrapper::printIntervalFPC(int numberFrom, int numberTo)
{
    send<int16_t&, int, int, int>("printIntervalFPC", &::printIntervalFPC, config->devNum, 1, numberFrom, numberTo);
}

void Wrapper::repeatParagon()
{
    send<int16_t&>("repeatParagon", &::repeatParagon, config->devNum);
}

void Wrapper::printJournalStructU(const std::string& receiptSn)
{
    send<int16_t&, const char*>("printJournalStructU", &::printJournalStructU, config->devNum, receiptSn.c_str());
}

std::string Wrapper::getParagonIDs(std::string& input)
{
    // The caller's own string is shortened: 12 characters become 11, while 11 or fewer stay as
    // they are.
    if (input.size() >= 12)
        input.resize(11);
    constexpr int kBufferSize = 192;
    // Zeroed so that bytes the library leaves unwritten can be told from the answer when the
    // length is worked out below.
    char buffer[kBufferSize] = {};
    send<int16_t&, char, const char*, char*, int>("getParagonIDs", &::getParagonIDs, config->devNum, '4', input.c_str(),
                                                  buffer, kBufferSize);
    // The length is found from the end of the buffer, so a zero byte inside the answer does not
    // cut it short. A buffer left all zero gives length 0 and the empty result.
    std::size_t length = kBufferSize;
    while (length > 0 && buffer[length - 1] == '\0')
        --length;
    if (length == 0)
        return std::string();
    // The wanted identifier is the last of the fields parted by ';': an answer "a;b;c" yields "c".
    const std::vector<std::string> fields = split(std::string(buffer, length), ';');
    const std::string& last = fields.back();
    // Either spelling in the last field counts as a receipt without an identifier; any other text
    // is returned as it came.
    if (last == "null" || last == "nu")
        return "OFFLINE";
    return last;
}

std::string Wrapper::getJournalStructU(const std::string& receiptSn)
{
    return query<int16_t&, const char*>("getJournalStructU", &::getJournalStructU_ResultObject, config->devNum,
                                        receiptSn.c_str());
}

void Wrapper::depositRequest(int slot, double amount, int operationType)
{
    // Held across the name lookup and the request, so another thread can neither change the
    // payment names nor send a request between them. send locks again, which the recursive mutex
    // allows.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Slots count from 1 and payment names from 0: slot 1 uses name 0, while the request itself
    // still carries the slot as given.
    const std::string name = paymentName(slot - 1);
    send<int16_t&, int16_t&, const char*, int, double, int>("deposit", &::depositeInDrawer, config->devNum,
                                                            config->rowNum, name.c_str(), operationType,
                                                            magnitude(amount), slot);
}

void Wrapper::deposit(int slot, double amount)
{
    depositRequest(slot, amount, 0);
}

// The 1 makes it a withdrawal, not the sign: amounts 20.0 and -20.0 both take out 20.0, and a
// negative deposit does not turn into a withdrawal.
void Wrapper::withdrawal(int slot, double amount)
{
    depositRequest(slot, amount, 1);
}

// The request takes the password ahead of the path, the reverse of this method's parameters.
void Wrapper::setAuth(const std::string& filePath, const std::string& password)
{
    send<int16_t&, Secret, const char*>("setAuth", &::setAutKey, config->devNum, Secret{password.c_str()},
                                        filePath.c_str());
}

void Wrapper::setIdent(const std::string& filePath)
{
    std::string content;
    platform::readFile(filePath, content);
    // Bytes ahead of the first '<', such as a byte order mark, are cut off in the file itself,
    // since the library is given the path and not the content. The caller's file is therefore
    // changed for good.
    const std::size_t start = content.find('<');
    // A file that already starts with '<', or holds none, is not rewritten and goes to the library
    // as it is.
    if (start != std::string::npos && start > 0)
        platform::writeFileAtomic(filePath, std::string_view(content).substr(start));
    send<int16_t&, const char*>("setIdent", &::setSubjectIDData, config->devNum, filePath.c_str());
}

void Wrapper::setEmail(const std::string& address)
{
    send<int16_t&, const char*>("setEmail", &::setEmail, config->devNum, address.c_str());
}

void Wrapper::paragonBegin(int saleType, int commType)
{
    // One lock covers both requests, so no other thread's request falls between the barcode
    // settings and the opening. If the first one fails, send throws and the receipt is not opened.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    send<int16_t&, int32_t&, int32_t&, int32_t&, int32_t&>("setBCparm", &::setBCparm, config->devNum,
                                                           config->barcodeParams[0], config->barcodeParams[1],
                                                           config->barcodeParams[2], config->barcodeParams[3]);
    // Row number and graphic header go by reference into the settings, so the library can update
    // both during the opening.
    send<int16_t&, int16_t&, int, int, int, int, int16_t&>("paragonBegin", &::paragonBegin, config->devNum,
                                                           config->rowNum, saleType, commType, 0, 0,
                                                           config->graphicHeader);
}

// Common path of the four item requests. `receiptNumber` and `kind` together select the library
// function: with a number, 0x28 means itemReturn_str and another kind itemVoid_str; without one,
// 0x2D means itemNegative_str and another kind itemSale_str. A new kind must be added to these
// tests, or it silently falls to the second function of its pair.
void Wrapper::itemRequest(const char* name, const std::string& commodity, const FormattedAmount& total, char vat,
                          const FormattedAmount& amount, const FormattedAmount& unitPrice, const std::string& unit,
                          const std::string* receiptNumber, int kind)
{
    // Order of the result: total, VAT letter, amount, unit price, unit. The array must outlive
    // send, which gets pointers into it.
    const std::array<std::string, 5> texts = itemTexts(total, vat, amount, unitPrice, unit);
    using Text = const char*;
    // A null pointer means an item without a reference to an earlier receipt. The two functions
    // here take the receipt number as one more text, so they need a separate argument list.
    if (receiptNumber) {
        send<int16_t&, int16_t&, Text, Text, Text, Text, Text, Text, Text>(
            name, kind == 0x28 ? &::itemReturn_str : &::itemVoid_str, config->devNum, config->rowNum,
            commodity.c_str(), texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(),
            texts[4].c_str(), receiptNumber->c_str());
        return;
    }
    send<int16_t&, int16_t&, Text, Text, Text, Text, Text, Text>(
        name, kind == 0x2D ? &::itemNegative_str : &::itemSale_str, config->devNum, config->rowNum,
        commodity.c_str(), texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str(), texts[4].c_str());
}

void Wrapper::itemSale(const std::string& name, const FormattedAmount& total, char vat, const FormattedAmount& amount,
                       const FormattedAmount& unitPrice, const std::string& unit)
{
    // 0x24 is not tested in itemRequest; the null receipt number and a kind other than 0x2D lead
    // to itemSale_str.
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
    // Minus signs are stripped from the texts, so it is the kind 0x2D that makes the item
    // negative.
    itemRequest("itemNegative", name, total, vat, amount, unitPrice, unit, nullptr, 0x2D);
}

void Wrapper::itemFix(const std::string& name, const FormattedAmount& amount, char vat, const FormattedAmount& total,
                      const FormattedAmount& unitPrice, const std::string& receiptNumber, const std::string& unit)
{
    // With a receipt number and a kind other than 0x28 this reaches itemVoid_str.
    itemRequest("itemFix", name, amount, vat, total, unitPrice, unit, &receiptNumber, 0x25);
}

void Wrapper::subTotalDiscount(std::string& description, const FormattedAmount& value, char vat)
{
    if (description.size() >= 18)
        description.resize(17);
    std::ostringstream line;
    // Same way through a stream as in itemTexts: the minus goes, blanks around the value go, and
    // the VAT letter becomes a text, which the library function expects here. "-5.00" with 'A'
    // gives "5.00" and "A".
    line << withoutMinus(value.text) << ' ' << vat;
    std::istringstream words(line.str());
    std::string valueText;
    std::string vatText;
    words >> valueText >> vatText;
    send<int16_t&, int16_t&, const char*, int, const char*, const char*>("subTotalDiscount", &::subTotalDiscount_str,
                                                                         config->devNum, config->rowNum,
                                                                         description.c_str(), 0, valueText.c_str(),
                                                                         vatText.c_str());
}

void Wrapper::redeemVoucher(const std::string& voucherNumber, double amount, char vat, double price)
{
    // The item name is the fixed "Poukaz"; the voucher's number travels separately as the last
    // argument.
    send<int16_t&, const char*, double, char, double, const char*>("redeemVoucher", &::redeemVoucher, config->devNum,
                                                                   "Poukaz", magnitude(amount), vat, magnitude(price),
                                                                   voucherNumber.c_str());
}

void Wrapper::deductDownPayment(const std::string& title, double amount, char vat, double price)
{
    send<int16_t&, const char*, double, char, double>("deductDownPayment", &::deductDownPayment, config->devNum,
                                                      title.c_str(), magnitude(amount), vat, magnitude(price));
}

void Wrapper::payment(int slot, double total, double paid, int row)
{
    // Keeps the name lookup and the payment together, as in depositRequest.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string name = paymentName(slot - 1);
    // The request wants the row before the slot, the reverse of this method's parameters; both are
    // plain int, so the compiler would not notice a swap.
    send<int16_t&, int, int, double, double, int, const char*>("payment", &::payment, config->devNum, row, slot,
                                                               magnitude(total), magnitude(paid), 0, name.c_str());
}

void Wrapper::printBC(const std::string& text, int width, bool nonFiscal)
{
    // Text before "^b" and after "^k" is not printed when a barcode is found. With a marker absent
    // or misplaced the whole text is printed as an ordinary line, markers included.
    const std::size_t p = text.find("^b");
    const std::size_t q = text.find("^k");
    // A barcode only when both markers are there and the code type and the code lie between them.
    if (p != std::string::npos && q != std::string::npos && p + 2 < text.size() && q >= p + 3) {
        // For "^b2ABC^k" p is 0 and q is 6: the type is '2' - '0' = 2 and the code has 6 - 0 - 3 =
        // 3 characters, "ABC". The test q >= p + 3 above keeps that length from wrapping below
        // zero. The type is a single character.
        const int codeType = text[p + 2] - '0';
        const std::string code = text.substr(p + 3, q - p - 3);
        send<int16_t&, int, const char*>("printBC", &::printBC, config->devNum, codeType, code.c_str());
        return;
    }
    // A line known to be non-fiscal needs no state read, which saves a request to the module.
    if (nonFiscal) {
        printAnnouncementNF(text, width);
        return;
    }
    // Without the lock over both steps another thread could open or close a receipt after the
    // state was read, and the line would go out by the wrong request.
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const int state = getVarWrapper().get<int>("F11", 5);
    // These three receipt states take the fiscal line; any other value, a closed receipt included,
    // takes the non-fiscal one and its width of one less.
    if (state == 4 || state == 10 || state == 34)
        printAnnouncement(text, width);
    else
        printAnnouncementNF(text, width);
}

void Wrapper::paragonEnd()
{
    send<int16_t&, int16_t&, int>("paragonEnd", &::paragonEnd, config->devNum, config->rowNum, 0);
}

// Sends the cancel at once. The tests of the receipt state and of the cancel check belong to
// destroyParagon, so a caller here must already know that the receipt may be cancelled.
void Wrapper::cancelParagon()
{
    send<int16_t&, int16_t&, const char*>("destroyParagon", &::destroyParagon, config->devNum, config->rowNum,
                                          kCancelText);
}

void Wrapper::setPrinterType(int type)
{
    // Start values for types the switch does not name; they equal those of types 7 and 8. Type 10
    // alone changes the format, to 4.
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
    // A copy taken under the lock, so the pointer inside Secret does not depend on the settings'
    // own string while the request runs.
    const std::string password = config->cfgPass;
    send<int16_t&, Secret, int, int>("setPrinterType", &::setPrinterType, config->devNum, Secret{password.c_str()},
                                     code, format);
    // Reached after success, since send throws on failure and the old type then stays. What is
    // stored is the program's type and not the library's code: type 5 sends 45 and stores 5.
    config->printerType = type;
}

void Wrapper::setPCHDU(const std::string& port, uint32_t baud)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Stored before the request, unlike the printer type above, so the settings hold the new port
    // and speed even when the request throws.
    config->port = port;
    config->baud = baud;
    // Port and speed travel as one text, for example "COM3:115200".
    const std::string title = port + ":" + std::to_string(baud);
    send<int16_t&, char, const char*>("setPCHDU", &::setPCHDU, config->devNum, '0', title.c_str());
}

void Wrapper::setClientID(const std::string& number, int type)
{
    send<int16_t&, const char*, int>("setClientID", &::setClientID, config->devNum, number.c_str(), type);
}

void Wrapper::setSellerId(const std::string& id, char type)
{
    // An id of 12 characters or fewer passes whole; substr from position 0 does not throw, even on
    // an empty one.
    const std::string cut = id.substr(0, 12);
    send<int16_t&, const char*, char>("setSellerId", &::setSellerID, config->devNum, cut.c_str(), type);
}

void Wrapper::setV48(bool flag)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string password = config->cfgPass;
    send<int16_t&, Secret, bool>("setV48", &::setV48, config->devNum, Secret{password.c_str()}, flag);
}

// Goes through exec with its corrective steps. For a receipt still under way use
// correctReceiptUnderWay, which sends the same library request without them.
void Wrapper::opravaDokladu(const std::string& errCode)
{
    send<int16_t&, const char*>("opravaDokladu", &::opravaDokladu, config->devNum, errCode.c_str());
}

void Wrapper::correctReceiptUnderWay()
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    // Built by hand because send hands its request to exec, whose handling of a refusal may cancel
    // or repeat. execInner leaves those steps out, and the lock that send would take is taken
    // above.
    Action<int16_t&, const char*> request("opravaDokladu", &::opravaDokladu, config->devNum, "");
    execInner(request);
}

void Wrapper::setInvoiceNumber(const std::string& number)
{
    send<int16_t&, const char*>("setInvoiceNumber", &::setInvoiceNumber, config->devNum, number.c_str());
}

void Wrapper::setLocationGps(double x, double y)
{
    send<int16_t&, double, double>("setLocationGps", &::setLocationGPS, config->devNum, x, y);
}

void Wrapper::setLocationAddress(const std::string& municipality, const std::string& street,
                                 const std::string& number, const std::string& subNumber, const std::string& zip)
{
    // An empty house number, sub-number or postcode is sent as "1"; municipality and street go as
    // given, even when empty.
    const std::string numberText = number.empty() ? "1" : number;
    const std::string subNumberText = subNumber.empty() ? "1" : subNumber;
    const std::string zipText = zip.empty() ? "1" : zip;
    send<int16_t&, const char*, const char*, const char*, const char*, const char*>(
        "setLocationAddress", &::setLocationAddress, config->devNum, municipality.c_str(), street.c_str(),
        numberText.c_str(), subNumberText.c_str(), zipText.c_str());
}

void Wrapper::setLocationOther(const std::string& text)
{
    send<int16_t&, const char*>("setLocationOther", &::setLocationOther, config->devNum, text.c_str());
}

// The text crosses as a zero-terminated string without a length, so a sequence cannot contain a
// zero byte.
void Wrapper::setEscSeq(const std::string& sequence)
{
    send<int16_t&, const char*>("setEscSeq", &::setEscapeSequence, config->devNum, sequence.c_str());
}

void Wrapper::printIssuedParagon(unsigned number, const std::tm& time)
{
    std::ostringstream text;
    // A global locale with digit grouping could write the year as "2,024" and break the fixed
    // layout; the classic locale has no grouping.
    text.imbue(std::locale::classic());
    // Day, month, year, hour, minute, second without separators: 5 March 2024, 14:07:09 gives
    // "05032024140709". tm counts months from 0 and years from 1900, hence the additions. The fill
    // character stays set, but setw holds for one value and must be repeated.
    text << std::setfill('0') << std::setw(2) << time.tm_mday << std::setw(2) << time.tm_mon + 1 << std::setw(4)
         << time.tm_year + 1900 << std::setw(2) << time.tm_hour << std::setw(2) << time.tm_min << std::setw(2)
         << time.tm_sec;
    const std::string stamp = text.str();
    send<int16_t&, unsigned, const char*>("printIssuedParagon", &::printIssuedParagon, config->devNum, number,
                                          stamp.c_str());
}

void Wrapper::printUnsentSFPacket()
{
    send<int16_t&>("printUnsentSFPacket", &::printUnsentSFSpackets, config->devNum);
}

void Wrapper::sendUnsentSFPacket()
{
    send<int16_t&>("sendUnsentSFPacket", &::sendUnsentSFSpacket, config->devNum);
}

void Wrapper::setParameter(bool hasIcDph)
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    const std::string password = config->cfgPass;
    // The last argument is the flag turned round: 0 when there is an IC DPH, 1 when there is none.
    send<int16_t&, Secret, int, int>("setParameter", &::setParameter, config->devNum, Secret{password.c_str()}, 0,
                                     hasIcDph ? 0 : 1);
}

}  // namespace Qorv
