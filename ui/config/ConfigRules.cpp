/*
 * Holds the entry tables of two lists and the small text conversions the configuration window
 * applies to typed values. The tables are built on first use and only read afterwards; the
 * functions keep no other state. strToInt and strToUInt share parseWhole, whose exception carries
 * the rejected text. clampResponseTimeout catches that exception and answers with its lower limit
 * instead.
 */
#include "ui/config/ConfigRules.h"

#include <charconv>
#include <limits>

#include "adapter/QorvConfig.h"
#include "common/Utilities.h"
#include "platform/ClassLibraryException.h"

namespace ConfigRules {

const std::map<std::string, int32_t>& printerTypes()
{
    // The map iterates in key order, so the two-digit prefixes fix the order of the list; the
    // codes do not follow it, as "03. TMT88III" with 6 shows.
    static const std::map<std::string, int32_t> table{
        {"01. TMT20", 0},      {"02. TMT88V", 1},     {"03. TMT88III", 6}, {"04. SRP350", 2},
        {"05. SRP350II", 3},   {"06. SRP350III", 8},  {"07. TM_H6000", 4}, {"08. RP320", 7},
        {"09. RP300", 5},      {"10. TSP650", 9},     {"11. SPP310", 10},
    };
    return table;
}

const std::map<std::string, std::string>& qorvCommands()
{
    static const std::map<std::string, std::string> table{
        {"1. (F11) Read status", "F11"},     {"2. (B11) Read CHDU Info", "B11"},
        {"3. (F92) Printer Status", "F92"},  {"4. (E31) Read FM Info", "E31"},
        {"5. (E51) Read cert date", "E51"},  {"6. (B21) Read offline count", "B21"},
        {"7. (B41) Read last receipt", "B41"},
    };
    return table;
}

namespace {

template <typename T>
T parseWhole(const std::string& text)
{
    // Only an optional '-' and digits: no blanks, no '+', nothing after the number.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (std::is_unsigned_v<T> && first != last && *first == '-')
        throw platform::Exception("'" + text + "' is not a valid integer value");
    T value{};
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops quietly at the first character that does not fit, so "12a" gives 12 without
    // an error and only the end test rejects it. 2147483648 fails as int32_t through the range
    // error.
    if (text.empty() || error != std::errc() || end != last)
        throw platform::Exception("'" + text + "' is not a valid integer value");
    return value;
}

}  // namespace

int32_t strToInt(const std::string& text) { return parseWhole<int32_t>(text); }

uint32_t strToUInt(const std::string& text) { return parseWhole<uint32_t>(text); }

std::string inputPrefix(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    const std::string name = path.substr(slash + 1);
    // "in/AB*.txt" has the name "AB*.txt" and gives "AB".
    const auto star = name.rfind('*');
    if (star == std::string::npos)
        return "";
    return name.substr(0, star);
}

std::string folderPart(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string clampResponseTimeout(const std::string& text)
{
    if (text.empty())
        return "2000";
    int32_t value = 0;
    try {
        value = strToInt(text);
    } catch (const platform::Exception&) {
        return "2000";
    }
    // 60000 itself stays; a text in range goes back untouched, so "02500" keeps its zero.
    if (value >= 60001)
        return "60000";
    if (value <= 1999)
        return "2000";
    return text;
}

std::string barcodeText(const std::array<int32_t, 4>& params)
{
    std::array<int32_t, 4> bytes{};
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = params[k] & 0xFF;
    return Qorv::barcodeParamsText(bytes);
}

std::array<int32_t, 4> barcodeParams(const std::string& text)
{
    std::string bytes = hexListToBytes(text);
    // The length is passed because the bytes include a zero, at which a plain literal would end.
    if (bytes.size() != 4)
        bytes = std::string("\x02\x00\x32\x03", 4);
    std::array<int32_t, 4> params{};
    for (std::size_t k = 0; k < params.size(); ++k)
        params[k] = static_cast<signed char>(bytes[k]);
    return params;
}

bool hasControlByte(const std::string& text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control bytes.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

std::string fixedDrawerSequence(int entry)
{
    switch (entry) {
    case 4: return "~1B~70~00~14~96";
    case 5: return "~1B~70~01~14~96";
    case 6: return "~1B~07~14~0A~07";
    case 7: return "~1A";
    default: return "";
    }
}

}  // namespace ConfigRules
