/*
 * Checks the free helper functions for bytes, numbers, keys, times and folders, mostly with tables
 * of input and expected output. Whatever a helper takes from its surroundings is fixed first:
 * SeparatorGuard sets the regional decimal separator, ZoneGuard the time zone, FixedClock the
 * current time and TempFolder the files. For parseNumberText there is also a second, independent
 * reading, streamNumber, and both must agree to the bit.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <filesystem>
#include <limits>
#include <locale>
#include <sstream>

#include "common/Utilities.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Regional.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestTime.h"

namespace {

// Sets the regional separator for one scope. The destructor passes 0 and not the earlier value, so
// nested guards would not restore the outer separator.
class SeparatorGuard {
public:
    explicit SeparatorGuard(char separator) { platform::setDecimalSeparatorForTests(separator); }
    ~SeparatorGuard() { platform::setDecimalSeparatorForTests(0); }
};

// The receipt number read the slow way: the kept characters written into a classic-locale
// stream and a double extracted from it (out of range the stream fails and gives its largest
// value of the sign; nothing readable gives 0).
double streamNumber(const std::string& text) {
    // Collects the characters that count, with each comma turned into a point: "SUMA: 12,50 EUR"
    // becomes "12.50".
    std::ostringstream kept;
    // Just the first '-' is kept, wherever it stands. "--5" becomes "-5", while "12-3" stays whole
    // and the stream stops at the '-' with 12.
    bool minusSeen = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            kept << c;
        else if (c == '.' || c == ',')
            kept << '.';
        else if (c == '-' && !minusSeen)
            kept << c, minusSeen = true;
    }
    std::istringstream in(kept.str());
    // A new stream takes the global locale, which could bring another decimal point or digit
    // grouping.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    return value;
}

}  // namespace

TEST(Utilities, toTildeHexWritesTwoUpperCaseDigitsPerByte) {
    // The length is given because a plain literal would end at its zero byte.
    EXPECT_EQ(toTildeHex(std::string("\x1B\x70\x00", 3)), "~1B~70~00");
    EXPECT_EQ(toTildeHex("\xFF\x0a"), "~FF~0A");
    EXPECT_EQ(toTildeHex(""), "");
}

TEST(Utilities, hexListToBytesReadsEachElementLikeStrtoul) {
    // Each element gives one byte, the low eight bits of the number read: 0x145 gives 45 and -1
    // gives FF. A number too large for strtoul comes back as its maximum, all ones, so it gives FF
    // too. An element without a readable number gives 00, also an empty one between two commas,
    // but nothing is added after a trailing comma.
    const std::pair<std::string, std::string> cases[] = {
        {"0x1B,0x70,0x01,0x20,0x80,0x1B,0x70,0x00,0x20,0x80",
         std::string("\x1B\x70\x01\x20\x80\x1B\x70\x00\x20\x80", 10)},
        {"0x1B,,0x45", std::string("\x1B\x00\x45", 3)},
        {"0x145", "\x45"},
        {"", ""},
        {"0x1B,", "\x1B"},
        {" 0X1b, 7f ,zz", std::string("\x1B\x7F\x00", 3)},
        {"0x", std::string(1, '\0')},
        {"-1", "\xFF"},
        {"0xFFFFFFFFFFFFFFFFFF01", "\xFF"},
        {"0x1G", "\x01"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(hexListToBytes(in), out) << in;
}

TEST(Utilities, isInCharRangesComparesSignedBytes) {
    struct Case {
        const char* text;
        const char* ranges;
        bool in;
    };
    // As signed bytes \x80 is -128 and \xFF is -1, so the range \xFF-z runs from -1 to 122 and
    // holds 'a', which is 97. The reversed range 9-0 holds nothing. The '-' between two ends is
    // not a member itself, so "AB-12" is refused, and empty text passes.
    const Case cases[] = {
        {"AB12", "0-9a-zA-Z", true},   {"AB-12", "0-9a-zA-Z", false},
        {"", "0-9a-zA-Z", true},       {"anything -\xFF", "abc", true},
        {"Č", "0-9a-zA-Z", false},     {"\x80", "\x80-\xFF", true},
        {"a", "\xFF-z", true},         {"5", "9-0", false},
        {"x", "x-", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isInCharRanges(c.text, c.ranges), c.in) << c.text << " in " << c.ranges;
}

TEST(Utilities, cp852ToAnsiConvertsByteForByte) {
    EXPECT_EQ(cp852ToAnsi("\x9F\x41"), "čA");
    EXPECT_EQ(cp852ToAnsi(""), "");
    // A zero byte inside the text must not end the conversion, so the whole length is compared.
    EXPECT_EQ(cp852ToAnsi(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Utilities, parseDecimalTextUsesTheRegionalSeparator) {
    struct Case {
        char separator;
        std::u16string text;
        double value;
    };
    // Point and comma both count as the decimal separator under either regional setting. The first
    // one stays and later ones are dropped, so "1.234,5" reads as 1.2345. A '-' counts before the
    // first digit and is dropped after it: "x-4y2" gives -42 and "1-2" gives 12.
    const Case cases[] = {
        {',', u"1.234,5", 1.2345},  {'.', u"1.234,5", 1.2345}, {',', u"-12,5", -12.5},
        {'.', u"-12,5", -12.5},     {',', u"1-2", 12},         {',', u"abc", 0},
        {',', u"", 0},              {',', u"-", 0},            {',', u"x-4y2", -42},
        {'.', u",5", 0.5},          {',', u"7,", 7},           {',', u"1 000", 1000},
        // Counts as a digit by its low eight bits, but cannot be read as a number.
        {',', u"1\u0131", 0},
    };
    for (const Case& c : cases) {
        // Built anew in each pass, so each case runs under its own separator.
        SeparatorGuard guard(c.separator);
        EXPECT_DOUBLE_EQ(parseDecimalText(c.text), c.value) << c.separator;
    }
}

TEST(Utilities, parseNumberTextReadsAsFarAsItIsANumber) {
    // Unlike parseDecimalText, the reading stops at a second point or a late '-': "1.2.3" gives
    // 1.2 and "12-3" gives 12. Spaces and letters are dropped beforehand, so "1 234.5" is 1234.5.
    const std::pair<std::string, double> cases[] = {
        {"-1,50", -1.5}, {"1.2.3", 1.2},        {"--5", -5},  {"12-3", 12},
        {"abc", 0},      {"", 0},               {"abc-", 0},  {"x-5", -5},
        {"SUMA: 12,50 EUR", 12.5}, {"1 234.5", 1234.5}, {".5", 0.5}, {"7.", 7},
    };
    SeparatorGuard guard(',');  // receipt numbers never depend on the regional separator
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ(parseNumberText(in), out) << in;
}

// The reading follows a classic-locale stream's extraction of a double to the bit, also where
// the number does not fit a double: too large gives the largest double of its sign, so a range
// check refuses it.
TEST(Utilities, parseNumberTextReadsLikeAStreamAtTheEdges) {
    // A 1 followed by 400 zeros is far above the largest double, about 1.8e308. The same zeros
    // behind a point put the 1 far below the smallest one, about 4.9e-324.
    const std::string zeros(400, '0');
    const double largest = std::numeric_limits<double>::max();
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"-", 0},
        {".", 0},
        {"-.", 0},
        {".-5", 0},               // the '-' after the point ends the number before any digit
        {"-.5", -0.5},
        {"5-", 5},
        {"1..2", 1},
        {"1e5", 15},              // letters are dropped before reading
        {"0001,2500", 1.25},
        {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
        {"9007199254740993", 9007199254740992.0},  // rounds to the nearest double
        {"1" + zeros, largest},   // too large: the stream fails with its largest value
        {"-1" + zeros + ",5", -largest},
        {"x" + zeros + "1" + zeros + "y", largest},
        {std::string(309, '9'), largest},
        {"1" + std::string(308, '0'), 1e308},
        {"0." + zeros + "1", 0.0},  // too small: a zero
        {"0." + std::string(320, '0') + "1", 1e-321},
        {"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589"
         "558632766878171540458953514382464234321326889464182768467546703537516986049910576551282"
         "076245490090389328944075868508455133942304583236903222948165808559332123348274797826204"
         "144723168738177180919299881250404026184124858368",
         std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseNumberText(c.text), c.value) << c.text.substr(0, 40);
        // The line above pins the value and this one the agreement with the stream. Both compare
        // exactly, but 0.0 equals -0.0, so the sign of a zero needs the check further down.
        EXPECT_EQ(parseNumberText(c.text), streamNumber(c.text)) << c.text.substr(0, 40);
    }
    // Zeros keep the sign the stream gives them.
    for (const std::string& text : {std::string("-0"), "-0." + zeros + "1", "0." + zeros + "1"}) {
        EXPECT_EQ(std::signbit(parseNumberText(text)), text[0] == '-') << text.substr(0, 40);
        EXPECT_EQ(std::signbit(streamNumber(text)), text[0] == '-') << text.substr(0, 40);
    }
}

TEST(Utilities, formatFixedUsesTheClassicLocale) {
    // The regional separator is a comma here, yet the texts below must still have a point.
    SeparatorGuard guard(',');
    EXPECT_EQ(formatFixed(-3, 2), "-3.00");
    EXPECT_EQ(formatFixed(48.1234567, 6), "48.123457");
    EXPECT_EQ(formatFixed(12.5, 2), "12.50");
    EXPECT_EQ(formatFixed(1234567.891, 2), "1234567.89");
    EXPECT_EQ(formatFixed(2.5, 0), "2");

    // As a stream in fixed notation: exact digits, ties of the binary value to even, a negative
    // precision meaning 6, the sign kept on a negative zero and on "nan" and "inf".
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        int16_t decimals;
        std::string text;
    };
    const Case cases[] = {
        {0.5, 0, "0"},
        {1.5, 0, "2"},
        {0.125, 2, "0.12"},
        {1.005, 2, "1.00"},  // the double lies below 1.005
        {-0.001, 2, "-0.00"},
        {-0.0, 1, "-0.0"},
        {3.25, -1, "3.250000"},
        {0.1, 30, "0.100000000000000005551115123126"},
        {1e30, 1, "1000000000000000019884624838656.0"},
        {-1e22, 0, "-10000000000000000000000"},
        {std::numeric_limits<double>::denorm_min(), 3, "0.000"},
        {inf, 2, "inf"},
        {-inf, 2, "-inf"},
        {nan, 2, "nan"},
        {-nan, 2, "-nan"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
    // The largest double has 309 digits before the point. With the point and 400 decimals that
    // makes 710 characters, which must all come back.
    const std::string largest = formatFixed(std::numeric_limits<double>::max(), 400);
    EXPECT_EQ(largest.size(), 309u + 1 + 400);
    EXPECT_EQ(largest.substr(0, 20), "17976931348623157081");
}

TEST(Utilities, digitHelpers) {
    EXPECT_TRUE(isDigit('0'));
    EXPECT_TRUE(isDigit('9'));
    EXPECT_FALSE(isDigit('a'));
    // Where char is signed, a byte above 0x7F is negative; it has to count as no digit.
    EXPECT_FALSE(isDigit('\xB9'));
    EXPECT_EQ(keepDigits("SK 12-34 x5"), "12345");
    EXPECT_EQ(keepDigits(""), "");
    EXPECT_TRUE(isAllDigits("0123"));
    // Empty text is refused here, whereas isInCharRanges accepts it.
    EXPECT_FALSE(isAllDigits(""));
    EXPECT_FALSE(isAllDigits("12 3"));
}

TEST(Utilities, appendZeroPaddedFillsTheDigitsAfterTheSign) {
    struct Case {
        long long value;
        int width;
        const char* text;
    };
    // The width counts digits without the sign, so -5 at width 2 becomes "-05", and a longer
    // number is not cut. LLONG_MIN has no positive counterpart in long long, so its digits cannot
    // be had by simply negating it.
    const Case cases[] = {{7, 2, "07"},     {2024, 4, "2024"}, {12345, 2, "12345"},
                          {0, 0, "0"},      {-5, 2, "-05"},    {-120, 2, "-120"},
                          {LLONG_MIN, 0, "-9223372036854775808"}};
    for (const Case& c : cases) {
        // The text already there must survive, since the function appends.
        std::string out = "x";
        appendZeroPadded(out, c.value, c.width);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value << " width " << c.width;
    }
}

TEST(Utilities, decimalKeysAndEditingKeys) {
    {
        SeparatorGuard guard('.');
        // The key is passed by reference: either separator is replaced by the regional one, while
        // a digit or a refused key stays as it was.
        char16_t key = u',';
        EXPECT_TRUE(acceptDecimalKey(key));
        EXPECT_EQ(key, u'.');
    }
    {
        SeparatorGuard guard(',');
        char16_t key = u'.';
        EXPECT_TRUE(acceptDecimalKey(key));
        EXPECT_EQ(key, u',');
        key = u'7';
        EXPECT_TRUE(acceptDecimalKey(key));
        EXPECT_EQ(key, u'7');
        // 0x135 keeps 0x35, the code of '5', in its low eight bits. It is accepted on that ground
        // but handed on whole.
        key = u'\u0135';  // low eight bits are '5'
        EXPECT_TRUE(acceptDecimalKey(key));
        EXPECT_EQ(key, u'\u0135');
        key = u'a';
        EXPECT_FALSE(acceptDecimalKey(key));
        EXPECT_EQ(key, u'a');
        key = u'-';
        EXPECT_FALSE(acceptDecimalKey(key));
    }
    // The loop runs past 255 to show that whole codes are compared: 264 is 256 + 8 and must not
    // pass as 8.
    for (uint16_t key = 0; key < 300; ++key) {
        bool editing = key == 8 || key == 9 || key == 13 || key == 37 || key == 39 || key == 45 ||
                       key == 46;
        EXPECT_EQ(isEditingKey(key), editing) << key;
    }
    // Just the first comma is replaced.
    EXPECT_EQ(decimalCommaToPoint(u"1,2,3"), u"1.2,3");
    EXPECT_EQ(decimalCommaToPoint(u"12"), u"12");
}

TEST(Utilities, formatTimeSkWritesLocalTimeInSlovakWords) {
    ZoneGuard zone("Europe/Bratislava");
    // 08:07:03 UTC is 09:07:03 in Bratislava in winter. Day and month are written without a
    // leading zero, the time parts with two digits.
    EXPECT_EQ(formatTimeSk(utc(2024, 3, 5, 8, 7, 3)), "Rok: 2024 Mesiac: 3 Deň: 5 Čas: 09:07:03");
    EXPECT_EQ(formatTimeSk(utc(2024, 12, 31, 22, 59, 59)),
              "Rok: 2024 Mesiac: 12 Deň: 31 Čas: 23:59:59");
    // Three letters in three bytes: the literals here use one byte per letter, where UTF-8 would
    // need four bytes. The texts above are compared in that encoding.
    EXPECT_EQ(std::string("Deň").size(), 3u);
}

TEST(Utilities, parseIsoDateTimeReadsOverTheCurrentLocalTime) {
    ZoneGuard zone("Europe/Bratislava");
    // The clock stands in summer while the text below names a winter date, so a field kept from
    // the clock can be told from one that was read.
    platform::FixedClock clock(utc(2025, 7, 20, 10, 30, 15));  // 12:30:15 summer time
    std::tm t = parseIsoDateTime("2024-03-05T09:07:03+01:00");
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_hour, 9);
    EXPECT_EQ(t.tm_min, 7);
    EXPECT_EQ(t.tm_sec, 3);
    EXPECT_EQ(t.tm_isdst, 1);  // not read: kept from the current time

    // Nothing can be read from empty input, so the checked fields are those of the fixed clock in
    // local time.
    std::tm now = parseIsoDateTime("");
    EXPECT_EQ(now.tm_year, 125);
    EXPECT_EQ(now.tm_mon, 6);
    EXPECT_EQ(now.tm_mday, 20);
    EXPECT_EQ(now.tm_hour, 12);
    EXPECT_EQ(now.tm_min, 30);
    EXPECT_EQ(now.tm_sec, 15);
}

TEST(Utilities, listFolderFilesFiltersByPrefixAndSuffix) {
    TempFolder dir;
    for (const char* name : {"a.png", "xpng", "a.PNG", "blok1.txt", "xblok", "blok.png"})
        dir.write(name, "x");
    std::filesystem::create_directory(dir.file("sub"));
    using Names = std::vector<std::string>;
    // The suffix is a plain ending without regard to a dot, so "xpng" matches, and case counts, so
    // "a.PNG" does not. When both filters are given, both must hold. The names come back sorted by
    // their bytes.
    EXPECT_EQ(listFolderFiles(dir.path().c_str(), "png", ""), (Names{"a.png", "blok.png", "xpng"}));
    EXPECT_EQ(listFolderFiles(dir.path().c_str(), "", "blok"), (Names{"blok.png", "blok1.txt"}));
    EXPECT_EQ(listFolderFiles(dir.path().c_str(), "png", "blok"), (Names{"blok.png"}));
    // Without filters the folder "sub" and the entries "." and ".." are listed as well, so a
    // caller that wants files alone has to leave them out.
    EXPECT_EQ(listFolderFiles(dir.path().c_str(), "", ""),
              (Names{".", "..", "a.PNG", "a.png", "blok.png", "blok1.txt", "sub", "xblok", "xpng"}));
    // A missing folder gives an empty list, the same as a folder without matches.
    EXPECT_TRUE(listFolderFiles(dir.file("missing").c_str(), "", "").empty());
}

TEST(Utilities, getAppFolderIsTheNormalisedProgramFolder) {
    // On Linux this link leads to the running program, which gives the expected folder without
    // using the tested function.
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(getAppFolder(), exe.parent_path().string());

    // A folder whose name starts with '.' survives.
    platform::setProgramFolderForTests("/home/u/.local/bin");
    EXPECT_EQ(getAppFolder(), "/home/u/.local/bin");
    // Ends the override, as the next check shows. The setting is global, so later tests would
    // otherwise see the made-up folder.
    platform::setProgramFolderForTests("");
    EXPECT_EQ(getAppFolder(), exe.parent_path().string());
}
