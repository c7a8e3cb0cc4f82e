#include "common/Utilities.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "common/LocalTime.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Regional.h"

namespace {

// True when the low eight bits of a wide character are the code of '0' to '9'.
bool isDigitKey(char16_t c) {
    unsigned low = c & 0xFFu;
    return low >= '0' && low <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One element of a hexadecimal list, read as strtoul with base 16 reads it: white space, a sign,
// an optional "0x", digits; a value too large saturates, a '-' negates modulo 2^64.
uint64_t readHex(const std::string& text) {
    std::string::size_type i = 0;
    while (i < text.size() && isClassicSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexValue(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && hexValue(text[i]) >= 0; ++i) {
        if (value > (UINT64_MAX >> 4))
            overflow = true;
        value = (value << 4) | static_cast<uint64_t>(hexValue(text[i]));
    }
    if (overflow)
        return UINT64_MAX;
    return negative ? ~value + 1 : value;
}

}  // namespace

std::string getAppFolder() {
    return platform::programFolder();
}

std::vector<std::string> listFolderFiles(const char* folder, const std::string& suffix,
                                         const std::string& prefix, platform::LinkRule links) {
    std::vector<std::string> names = platform::listFolder(folder ? folder : "", links);
    if (suffix.empty() && prefix.empty())
        return names;
    std::vector<std::string> kept;
    for (std::string& name : names) {
        if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!suffix.empty() &&
            (name.size() < suffix.size() ||
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0))
            continue;
        kept.push_back(std::move(name));
    }
    return kept;
}

std::string toTildeHex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += '~';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string formatFixed(double value, int16_t decimals) {
    // What a classic-locale stream in fixed notation writes: a negative precision means 6, the
    // digits are exact (as printf's "%.*f" gives them), "nan" and "inf" keep their sign.
    const int precision = decimals < 0 ? 6 : decimals;
    char small[64];
    std::string large;
    char* first = small;
    char* last = small + sizeof small;
    if (precision > 24 || !(std::fabs(value) < 1e30)) {
        large.resize(static_cast<std::size_t>(precision) + 330);  // 309 integer digits at most
        first = large.data();
        last = first + large.size();
    }
    auto res = std::to_chars(first, last, value, std::chars_format::fixed, precision);
    return std::string(first, res.ptr);
}

bool isInCharRanges(const std::string& text, const std::string& ranges) {
    struct Range {
        signed char low;
        signed char high;
    };
    std::vector<Range> bounds;
    bool anyDash = false;
    for (std::string::size_type i = 0; i < ranges.size(); ++i) {
        if (ranges[i] != '-')
            continue;
        anyDash = true;
        // A '-' at either end of the range text has no partner and makes no range.
        if (i > 0 && i + 1 < ranges.size())
            bounds.push_back({static_cast<signed char>(ranges[i - 1]),
                              static_cast<signed char>(ranges[i + 1])});
    }
    if (!anyDash)
        return true;
    for (char c : text) {
        auto s = static_cast<signed char>(c);
        bool held = false;
        for (const Range& r : bounds)
            if (s >= r.low && s <= r.high) {
                held = true;
                break;
            }
        if (!held)
            return false;
    }
    return true;
}

std::string cp852ToAnsi(const std::string& text) {
    return platform::cp852ToCp1250(text);
}

double parseDecimalText(const std::u16string& text) {
    const char16_t separator = static_cast<unsigned char>(platform::decimalSeparator());
    std::u16string kept;
    bool pointSeen = false;
    for (char16_t c : text) {
        if (isDigitKey(c)) {
            kept += c;
        } else if (c == u'.' || c == u',') {
            if (!pointSeen)
                kept += separator;
            pointSeen = true;
        } else if (c == u'-' && kept.empty()) {
            kept += c;
        }
    }
    if (kept.empty())
        return 0;
    // Read back with the same separator; a character that only looks like a digit by its low
    // eight bits makes the text unreadable, so it gives 0 like any other unreadable text.
    std::string narrow;
    for (char16_t c : kept) {
        if (c == separator)
            narrow += '.';
        else if (c == u'-' || (c >= u'0' && c <= u'9'))
            narrow += static_cast<char>(c);
        else
            return 0;
    }
    double value = 0;
    auto res = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    if (res.ec != std::errc() || res.ptr != narrow.data() + narrow.size())
        return 0;
    return value;
}

double parseNumberText(const std::string& text) {
    std::string collected;
    collected.reserve(text.size());
    bool minusSeen = false;
    for (char c : text) {
        if (isDigit(c)) {
            collected += c;
        } else if (c == '.' || c == ',') {
            collected += '.';
        } else if (c == '-' && !minusSeen) {
            collected += c;
            minusSeen = true;
        }
    }
    // Read as a classic-locale stream extracts a double: an optional leading '-', digits and one
    // '.', up to the first character that does not fit; no digit gives 0.
    const char* first = collected.data();
    const char* last = first + collected.size();
    double value = 0;
    auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc())
        return value;
    if (res.ec != std::errc::result_out_of_range)
        return 0;
    // Too large: the stream fails and gives the largest double of the sign, which every range
    // check of a receipt refuses. Too small: the stream gives a zero of the sign.
    const bool negative = *first == '-';
    const char* digits = negative ? first + 1 : first;
    const char* integerEnd = std::find(digits, last, '.');
    const bool belowOne = std::all_of(digits, integerEnd, [](char c) { return c == '0'; });
    const double magnitude = belowOne ? 0.0 : std::numeric_limits<double>::max();
    return negative ? -magnitude : magnitude;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isClassicSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string decimalText(long long value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string keepDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (isDigit(c))
            out += c;
    return out;
}

bool isAllDigits(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

std::optional<int64_t> receiptNumberValue(const std::string& digits) {
    int64_t number = 0;
    if (!isAllDigits(digits)) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

bool acceptDecimalKey(char16_t& key) {
    if (isDigitKey(key))
        return true;
    if (key == u'.' || key == u',') {
        key = static_cast<unsigned char>(platform::decimalSeparator());
        return true;
    }
    return false;
}

bool isEditingKey(uint16_t key) {
    switch (key) {
    case 8:   // backspace
    case 9:   // tab
    case 13:  // enter
    case 37:  // left
    case 39:  // right
    case 45:  // insert
    case 46:  // delete
        return true;
    default:
        return false;
    }
}

std::u16string decimalCommaToPoint(const std::u16string& text) {
    std::u16string out = text;
    std::u16string::size_type comma = out.find(u',');
    if (comma != std::u16string::npos)
        out[comma] = u'.';
    return out;
}

std::string hexListToBytes(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    std::string element;
    while (std::getline(in, element, ','))
        out += static_cast<char>(readHex(element) & 0xFF);
    return out;
}

void appendZeroPadded(std::string& out, long long value, int width) {
    if (value < 0)
        out += '-';
    char buf[24];
    // Digits of the magnitude; the unsigned negation also holds for the smallest value.
    const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                   : static_cast<unsigned long long>(value);
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    out.append(static_cast<std::size_t>(std::max<long>(0, width - (res.ptr - buf))), '0');
    out.append(buf, res.ptr);
}

std::string formatTimeSk(std::time_t time) {
    std::tm t = localTime(time);
    std::string out = "Rok: ";
    appendZeroPadded(out, t.tm_year + 1900, 0);
    out += " Mesiac: ";
    appendZeroPadded(out, t.tm_mon + 1, 0);
    out += " Deň: ";
    appendZeroPadded(out, t.tm_mday, 0);
    out += " Čas: ";
    appendZeroPadded(out, t.tm_hour, 2);
    out += ':';
    appendZeroPadded(out, t.tm_min, 2);
    out += ':';
    appendZeroPadded(out, t.tm_sec, 2);
    return out;
}

std::tm parseIsoDateTime(const std::string& text) {
    std::tm value = localTimeNow();
    if (text.empty())
        return value;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::get_time(&value, "%Y-%m-%dT%H:%M:%S");
    return value;
}
