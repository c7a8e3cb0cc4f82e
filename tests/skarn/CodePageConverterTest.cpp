#include "skarn/CodePageConverter.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>
#include <optional>
#include <string>

namespace skarn {
namespace {

// glibc's converter as the oracle: the byte's code-page-852 form, or nothing
// when code page 852 lacks the character.
std::optional<unsigned char> iconvToCp852(unsigned char byte) {
    iconv_t cd = iconv_open("IBM852", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    char in = static_cast<char>(byte);
    char out[8];
    char* inPtr = &in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || outLeft != sizeof out - 1)
        return std::nullopt;
    return static_cast<unsigned char>(out[0]);
}

std::string byteText(int byte) {
    return std::string(1, static_cast<char>(byte));
}

TEST(CodePageConverterTest, TableIsTheStandardMappingBetweenTheTwoCodePages) {
    ASSERT_TRUE(iconvToCp852(0xC8).has_value()) << "glibc lacks IBM852";
    CodePageConverter converter;
    int pairs = 0;
    bool isValue[256] = {};
    for (int byte = 0; byte <= 0xFF; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        unsigned char mapped = converter.forward()[b];
        std::string platformForm = platform::cp1250ToCp852(byteText(byte));
        if (byte < 0x80) {
            EXPECT_EQ(mapped, b);
            continue;
        }
        if (std::optional<unsigned char> oracle = iconvToCp852(b)) {
            // Both code pages have the character: every converter agrees.
            ++pairs;
            isValue[*oracle] = true;
            EXPECT_EQ(mapped, *oracle) << std::hex << byte;
            EXPECT_EQ(static_cast<unsigned char>(platformForm[0]), *oracle) << std::hex << byte;
        } else {
            // Code page 852 lacks it: the byte passes unchanged (the program's
            // own converter puts an ASCII stand-in there instead).
            EXPECT_EQ(mapped, b) << std::hex << byte;
            EXPECT_LT(static_cast<unsigned char>(platformForm[0]), 0x80) << std::hex << byte;
        }
    }
    EXPECT_EQ(pairs, 99);

    // Back: each pair reversed; the upper-half bytes no pair yields (box
    // drawing and the like, 29 of them) pass unchanged.
    int passedBack = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        auto b = static_cast<unsigned char>(byte);
        if (std::optional<unsigned char> oracle = iconvToCp852(b)) {
            EXPECT_EQ(converter.reverse()[*oracle], b) << std::hex << byte;
        }
        if (!isValue[b]) {
            EXPECT_EQ(converter.reverse()[b], b) << std::hex << byte;
            ++passedBack;
        }
    }
    EXPECT_EQ(passedBack, 29);
}

TEST(CodePageConverterTest, ConvertsTextsByteForByte) {
    CodePageConverter converter;
    struct Case {
        std::string text;
        std::string device;
    };
    const Case cases[] = {
        {"\xC8", "\xAC"},          // C with caron
        {"\xE1", "\xA0"},          // a with acute
        {"\x8A", "\xE6"},          // S with caron
        {"abc", "abc"},
        {"", ""},
        {std::string("\xC8\0\xE1", 3), std::string("\xAC\0\xA0", 3)},  // zero bytes pass, length kept
        {"\x8A\x9A\xC8\xE8\xDD\xFD\x8E\x9E", "\xE6\xE7\xAC\x9F\xED\xEC\xA6\xA7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converter.toDevice(c.text), c.device);
        EXPECT_EQ(converter.fromDevice(c.device), c.text);
    }
    EXPECT_EQ(converter.toDevice("\x80"), "\x80");  // euro sign: code page 852 lacks it
    EXPECT_EQ(converter.fromDevice("\xA0\xE6\xB3"), "\xE1\x8A\xB3");  // 0xB3 box drawing stays
}

}  // namespace
}  // namespace skarn
