/*
 * Pins down the exact texts and codes of the adapter's errors, and the edge cases of its small
 * text helpers. The error types build their message from the request and the response code, and
 * some add a state or a second code of their own. The helpers turn text into numbers, look up map
 * keys and recognise texts that count as null; their failures are standard exceptions, checked by
 * message as well as by type.
 */
#include <gtest/gtest.h>

#include <string>

#include "adapter/GetVarWrapper.h"
#include "adapter/QorvErrors.h"
#include "adapter/RuntimeTexts.h"

using namespace Qorv;

TEST(AdapterErrors, reportTexts)
{
    const std::string request = "openFM(127.0.0.1:30000)";
    InvalidResponseError plain(request, -10202);
    EXPECT_STREQ(plain.what(), "skarn invalid response code: -10202 on request: openFM(127.0.0.1:30000)");
    EXPECT_EQ(plain.code(), -10202);

    EKasaSpecificError ekasa(request, 150);
    EXPECT_STREQ(ekasa.what(), "skarn invalid response code: 150 on request: openFM(127.0.0.1:30000)");
    EXPECT_EQ(ekasa.code(), 150);

    // The 4 is the receipt state, not the response code: code() stays 52 whatever state is
    // carried, also when read through the base type.
    InvalidStateError state("paragonBegin(1,0,0,1,0,0,0)", 4);
    EXPECT_EQ(std::string(state.what()),
              "PPEK Invalid state: S4\r\nFunction call: paragonBegin(1,0,0,1,0,0,0)\r\n"
              "Which supports only following states:\r\n");
    EXPECT_EQ(state.code(), 52);
    EXPECT_EQ(state.state(), 4);
    const InvalidResponseError& asBase = state;
    EXPECT_EQ(asBase.code(), 52);

    // No code is passed in: the type supplies -10201 itself and puts its own introduction before
    // the usual response text.
    TcpError tcp("repeatParagon(1)");
    EXPECT_EQ(std::string(tcp.what()),
              "ZR7700 is unable to communicate with QORV PPEK\r\nError Details(TCP): "
              "skarn invalid response code: -10201 on request: repeatParagon(1)");
    EXPECT_EQ(tcp.code(), -10201);

    BatError bat("Can't open QORV PPEKK bat");
    EXPECT_STREQ(bat.what(), "Can't open QORV PPEKK bat");

    RangeError range("F11", 5);
    EXPECT_STREQ(range.what(), "Function F11 did not return anything at index 5");

    GetVarWrapper::ConversionError conversion("abc", "int");
    EXPECT_STREQ(conversion.what(), "Cannot convert 'abc' to 'int'");
}

TEST(AdapterErrors, ppekMessages)
{
    // Two codes are kept apart here: 253 is the response code, 17 the detail behind it that
    // selects the message.
    PPEKSpecificError known("setVat(1,*****,A,20,1)", 17);
    const std::string text = known.what();
    EXPECT_EQ(text, "skarn invalid response code: 253 on request: setVat(1,*****,A,20,1)\r\nTranslates to code: 17 - "
                    "neplatná sadzba DPH");
    EXPECT_EQ(std::string(known.what()), text);  // composed again, same text
    EXPECT_EQ(known.code(), 253);
    EXPECT_EQ(known.ppekCode(), 17);

    EXPECT_EQ(ppekMessage(34), ppekMessage(36));
    EXPECT_EQ(ppekMessage(1), "už je vytvorená inštancia s inou databázou");
    EXPECT_EQ(ppekMessage(53), "chyba ukladania config súboru, bol vykonaný rollback");
    // 0 and 54 lie just outside the numbered messages, and 253 is a response code, not a message
    // number; unknown codes get the fallback text instead of an exception.
    for (int code : {0, -1, 54, 253})
        EXPECT_EQ(ppekMessage(code), "There is no message defined for given code") << code;

    // A copy carries every field.
    PPEKSpecificError copy = known;
    EXPECT_EQ(std::string(copy.what()), text);
}

TEST(AdapterErrors, nullTexts)
{
    // The match is exact: case, a leading space or one extra character makes the text an ordinary
    // value.
    for (const char* yes : {"", "null", "0", "X"})
        EXPECT_TRUE(isNullText(yes)) << yes;
    for (const char* no : {"NULL", " null", "00", "x", "Xy"})
        EXPECT_FALSE(isNullText(no)) << no;
}

TEST(AdapterErrors, runtimeTexts)
{
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 121abc" gives 121.
    EXPECT_EQ(stoiText(" 121abc"), 121);
    EXPECT_EQ(stoiText("-7"), -7);
    EXPECT_EQ(stoiText("0x1A", 16), 0x1A);
    // In base 16 the prefix is optional: "12" is read as 18.
    EXPECT_EQ(stoiText("12", 16), 0x12);
    try {
        stoiText("abc");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stoi argument");
    }
    try {
        // One above the largest 32-bit value; the smallest, -2147483648, must still be read.
        stoiText("2147483648");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
    EXPECT_EQ(stoiText("-2147483648"), INT32_MIN);
    EXPECT_DOUBLE_EQ(stodText(" 0.05x"), 0.05);
    EXPECT_THROW(stodText("x"), std::invalid_argument);
    std::map<uint8_t, double> map{{1, 2.0}};
    try {
        // Key 3 is absent, so the lookup must throw and not add an entry, as operator[] would.
        atKey(map, uint8_t{3});
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
    try {
        throwStringTooLong();
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "string too long");
    }
}
